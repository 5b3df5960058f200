#!/bin/bash
# The install rules as a packager and a host meet them, never touching the machine itself:
#   prefix  cmake --install into a temporary prefix; each program and the Node.js module run
#           from there
#   deb     CPack's Debian package, unpacked with dpkg-deb -x into a temporary folder: its
#           control fields, and the unpacked programs and module at work
# Usage: install_test.sh prefix|deb <build-dir>
set -u
mode=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() {  # name expected actual
  checks=$((checks + 1))
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}

tag=$(node -p 'process.platform + "-" + process.arch')
unset COMPANION_NATIVE_BUILD_DIR DISPLAY WAYLAND_DISPLAY
# The private local store, never a calendar service of the session running the test.
export CALENDAR_AGENT_STORE=vdir
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state
mkdir -p "$XDG_STATE_HOME/calendar-agent"
echo full >"$XDG_STATE_HOME/calendar-agent/calendar-access"

# The programs' folder and the module folder under one root (a prefix, or an unpacked .deb).
check_tree() {  # root
  local programs=$1/libexec/companion-native module=$1/lib/node_modules/companion-native
  for program in calendar-agent activity-sensor; do
    [ -x "$programs/$program" ] || fail "$programs/$program is not installed"
  done
  if [ -f "$build/calendar-agent/linux/calendar-agent-eds.so" ]; then
    [ -f "$programs/calendar-agent-eds.so" ] || fail "the EDS store is not beside the agent in $programs"
  fi
  local store
  for store in calendar-agent-akonadi5.so calendar-agent-akonadi6.so; do
    if [ -f "$build/calendar-agent/linux/$store" ]; then
      [ -f "$programs/$store" ] || fail "the Akonadi store ($store) is not beside the agent in $programs"
    fi
  done
  expect_eq "agent from the tree" '{"ok":true,"events":[]}' \
    "$(echo '{"action":"import","daysAhead":1}' | "$programs/calendar-agent")"
  "$programs/activity-sensor" >"$work/sensor.out" 2>"$work/sensor.err"
  expect_eq "sensor without a display: status" 2 "$?"
  expect_eq "sensor without a display: message" \
    "Unable to create macOS event tap. Check Accessibility permission." "$(cat "$work/sensor.err")"
  [ -f "$module/prebuilds/$tag/drag-addon.node" ] || fail "the module has no prebuilds/$tag/drag-addon.node"
  for file in LICENSE THIRD-PARTY-NOTICES CHANGELOG.md README.md; do
    [ -s "$module/$file" ] || fail "the module folder has no $file"
  done
  grep -q '^==== utf8proc: the Debian package ' "$module/THIRD-PARTY-NOTICES" ||
    fail "THIRD-PARTY-NOTICES has no utf8proc licence from its Debian package"
  expect_eq "programs link" "$(realpath "$programs")" "$(realpath "$module/programs/$tag")"
  expect_eq "package.json os and cpu" "linux x64" \
    "$(node -p "const p = require('$module/package.json'); p.os + ' ' + p.cpu")"
  # The client finds the programs relative to itself, and the module without npm's packages.
  local output
  output=$(cd "$work" && node -e "
    const { calendar, drag } = require('$module');
    calendar.exportEvent({ title: 'From the tree', startDateMs: Date.now() + 3600e3 })
      .then(() => calendar.importEvents({ daysAhead: 2 }))
      .then((events) => console.log(events.map((e) => e.title).join(','), drag.install()));
  " 2>&1)
  expect_eq "client from the tree" "From the tree true" "$output"
  # The doctor finds the same programs and module; without a display the sensor is unusable.
  output=$(cd "$work" && "$module/bin/companion-native.js" doctor --json)
  expect_eq "doctor without a display: status" 1 "$?"
  expect_eq "doctor without a display: the parts" "vdir true x11 false" \
    "$(node -e 'const r = JSON.parse(process.argv[1]); console.log(r.calendar.backend, r.calendar.usable, r.sensor.backend, r.sensor.usable)' "$output")"
  rm -rf "$XDG_DATA_HOME"
  # No sanitizer runtime and no test build in what is shipped.
  if find "$1" -type f \( -name '*fake*' -o -name '*test*' \) | grep -q .; then
    fail "test files installed: $(find "$1" -type f \( -name '*fake*' -o -name '*test*' \))"
  fi
  for file in "$programs"/* "$module/prebuilds/$tag"/*; do
    readelf -d "$file" | grep -q 'NEEDED.*lib[at]san\|NEEDED.*libubsan' && fail "$file links a sanitizer runtime"
  done
}

case $mode in
prefix)
  cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "cmake --install failed"
  check_tree "$work/prefix"
  # Installing again over the same prefix replaces the link instead of failing.
  cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "a second cmake --install failed"
  expect_eq "programs link after a second install" "$(realpath "$work/prefix/libexec/companion-native")" \
    "$(realpath "$work/prefix/lib/node_modules/companion-native/programs/$tag")"
  ;;
deb)
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
  version=$(node -p "require('$(cd "$(dirname "$0")/.." && pwd)/package.json').version")
  deb=$(ls "$work"/out/companion-native_*.deb 2>/dev/null)
  eds_deb=$(ls "$work"/out/companion-native-eds_*.deb 2>/dev/null)
  akonadi_deb=$(ls "$work"/out/companion-native-akonadi_*.deb 2>/dev/null)
  expected=1 recommends="zenity | kdialog"
  if [ -f "$build/calendar-agent/linux/calendar-agent-eds.so" ]; then
    expected=$((expected + 1)) recommends+=", companion-native-eds"
  fi
  # The Akonadi package carries the module of the build's KDE Frameworks release, and names
  # that release's libraries.
  akonadi_module="" akonadi_libraries=""
  if [ -f "$build/calendar-agent/linux/calendar-agent-akonadi5.so" ]; then
    akonadi_module=calendar-agent-akonadi5.so
    akonadi_libraries="libkf5akonadicore5abi2 libkf5calendarcore5abi2 libqt5core5a libqt5dbus5"
  elif [ -f "$build/calendar-agent/linux/calendar-agent-akonadi6.so" ]; then
    akonadi_module=calendar-agent-akonadi6.so
    akonadi_libraries="libkpim6akonadicore6 libkf6calendarcore6 libqt6core6t64 libqt6dbus6"
  fi
  if [ -n "$akonadi_module" ]; then
    expected=$((expected + 1)) recommends+=", companion-native-akonadi"
  fi
  count=$(ls "$work"/out/*.deb 2>/dev/null | wc -l)
  if [ ! -f "$deb" ] || [ "$count" -ne "$expected" ]; then
    cat "$work/cpack.log"
    echo "FAIL: expected $expected .deb files, got $count"
    exit 1
  fi
  expect_eq "Package" companion-native "$(dpkg-deb -f "$deb" Package)"
  expect_eq "Version" "$version" "$(dpkg-deb -f "$deb" Version)"
  expect_eq "Architecture" "$(dpkg --print-architecture)" "$(dpkg-deb -f "$deb" Architecture)"
  depends=$(dpkg-deb -f "$deb" Depends)
  # Found by shlibdeps from the binaries: the C library, libical and libdbus for the agent,
  # Xlib and XInput for the sensor and the module; never EDS's libraries, which only the store
  # needs, nor libstdc++ and utf8proc, which are linked in.
  # Debian 13 renamed the packages of libraries whose ABI moved to a 64-bit time_t (libical3t64
  # for Debian 12's libical3): either release's name will do, the soname is the same.
  names=$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/ //g')
  for library in libc6 libical3/libical3t64 libdbus-1-3 libx11-6 libxi6 libxrandr2; do
    found=false
    for name in ${library//\// }; do
      grep -qxF "$name" <<<"$names" && found=true
    done
    $found || fail "Depends lacks $library: $depends"
  done
  grep -q 'libstdc++\|libutf8proc' <<<"$depends" && fail "Depends names a library that is linked in: $depends"
  grep -q 'libecal\|libedataserver\|libglib' <<<"$depends" && fail "Depends names EDS's libraries: $depends"
  grep -qi 'qt\|akonadi\|kf5\|kf6\|kpim' <<<"$depends" && fail "Depends names Qt's or KDE PIM's libraries: $depends"
  dpkg-deb -x "$deb" "$work/root"
  expect_eq "Recommends" "$recommends" "$(dpkg-deb -f "$deb" Recommends)"
  if [ -f "$akonadi_deb" ]; then
    expect_eq "Akonadi package" companion-native-akonadi "$(dpkg-deb -f "$akonadi_deb" Package)"
    akonadi_depends=$(dpkg-deb -f "$akonadi_deb" Depends)
    grep -qF "companion-native (= $version)" <<<"$akonadi_depends" ||
      fail "the Akonadi package does not depend on its programs: $akonadi_depends"
    for library in $akonadi_libraries; do
      grep -qF "$library" <<<"$akonadi_depends" || fail "the Akonadi package's Depends lacks $library: $akonadi_depends"
    done
    expect_eq "Akonadi package contents" "./usr/libexec/companion-native/$akonadi_module" \
      "$(dpkg-deb -c "$akonadi_deb" | awk '$1 !~ /^d/ { print $6 }')"
    dpkg-deb -x "$akonadi_deb" "$work/root"
  fi
  if [ -f "$eds_deb" ]; then
    expect_eq "EDS package" companion-native-eds "$(dpkg-deb -f "$eds_deb" Package)"
    eds_depends=$(dpkg-deb -f "$eds_deb" Depends)
    grep -qF "companion-native (= $version)" <<<"$eds_depends" || fail "the EDS package does not depend on its programs: $eds_depends"
    grep -qF 'libecal-2.0-3 | libecal-2.0-2' <<<"$eds_depends" ||
      fail "the EDS package's Depends lacks libecal of either release: $eds_depends"
    expect_eq "EDS package contents" "./usr/libexec/companion-native/calendar-agent-eds.so" \
      "$(dpkg-deb -c "$eds_deb" | awk '$1 !~ /^d/ { print $6 }')"
    dpkg-deb -x "$eds_deb" "$work/root"
  fi
  check_tree "$work/root/usr"
  ;;
*)
  echo "usage: install_test.sh prefix|deb <build-dir>" >&2
  exit 64
  ;;
esac

echo "$checks checks, $failures failures"
[ "$failures" -eq 0 ]
