#!/bin/sh
# macOS: the binaries as the tarball ships them. Every Mach-O file in it, libraries included,
# runs where the programs run: none asks for a newer macOS than the programs' oldest (dyld
# refuses one that does, so a library built for the build machine's own macOS would stop the
# program that loads it), and each holds every architecture of the build. Each loads nothing
# but the system's libraries and the ones shipped beside it (named by @loader_path), and
# carries a valid signature; the programs are built for exactly the programs' oldest macOS
# and signed with the hardened runtime, the module for its own; the agent's signature holds
# its calendar entitlement and binds its embedded Info.plist; the packaged agent runs. The
# package names every architecture of the build in its "cpu" list and carries the programs
# and the module under each one's tag (a universal build under darwin-arm64 and darwin-x64),
# and where this Mac can run the x86_64 slice (an Intel Mac, or Rosetta 2) the packaged
# programs run as x86_64 too.
# Usage: macos_packaged_binaries_test.sh <tarball> <programs' macOS> <module's macOS>
#          [architectures, e.g. "arm64 x86_64"; by default the agent's]
set -u
tarball=$1
programs_minimum=$2
module_minimum=$3
architectures=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tar -xzf "$tarball" -C "$work" || { echo "FAIL: cannot unpack $tarball"; exit 1; }
package=$work/package

# The oldest macOS that one architecture of a Mach-O file asks for: LC_BUILD_VERSION's
# minos, or the older LC_VERSION_MIN_MACOSX's version; nothing when it names neither.
minimum_of() {  # file architecture
  otool -arch "$2" -l "$1" | awk '
    /cmd LC_BUILD_VERSION/ || /cmd LC_VERSION_MIN_MACOSX/ { found = 1 }
    found && ($1 == "minos" || $1 == "version") { print $2; exit }'
}

# Whether version a is newer than version b, as numbers part by part (13.0 = 13).
newer_than() {  # a b
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, "."); m = split(b, y, ".")
    for (i = 1; i <= 3; i++) {
      if (x[i] + 0 > y[i] + 0) exit 0
      if (x[i] + 0 < y[i] + 0) exit 1
    }
    exit 1 }'
}

check_libraries() {  # binary
  own=$(otool -D "$1" | awk 'NR > 1 { print $1 }')
  for library in $(otool -L "$1" | awk -v own="$own" '/^\t/ && $1 != own { print $1 }'); do
    case $library in
      /usr/lib/* | /System/Library/*) ;;
      @loader_path/*)
        if [ -f "$(dirname "$1")/${library#@loader_path/}" ]; then
          echo "branch: $(basename "$1") loads $library, shipped beside it"
          shipped_beside=yes
        else
          fail "$(basename "$1") loads $library, which is not shipped beside it"
        fi
        ;;
      *) fail "$(basename "$1") loads $library, which is not the system's" ;;
    esac
  done
  codesign --verify --strict "$1" 2>"$work/verify" ||
    fail "$(basename "$1"): the signature does not verify: $(cat "$work/verify")"
}

# Every architecture of the file asks for the given macOS (exactly), or for one no newer.
check_minimum() {  # binary exactly|at-most version
  for arch in $(lipo -archs "$1"); do
    minimum=$(minimum_of "$1" "$arch")
    if [ -z "$minimum" ]; then
      fail "$(basename "$1") ($arch) names no oldest macOS"
    elif [ "$2" = exactly ] && [ "$minimum" != "$3" ]; then
      fail "$(basename "$1") ($arch) is built for macOS $minimum, expected $3"
    elif newer_than "$minimum" "$3"; then
      fail "$(basename "$1") ($arch) is built for macOS $minimum, newer than the programs' $3"
    fi
  done
}

check_architectures() {  # binary
  present=" $(lipo -archs "$1") "
  for arch in $architectures; do
    case $present in
      *" $arch "*) ;;
      *) fail "$(basename "$1") lacks $arch, which the build is for (it holds: $(lipo -archs "$1"))" ;;
    esac
  done
}

# The Mach-O files: whatever lipo can read, wherever it lies in the package.
find "$package" -type f -exec sh -c 'lipo -archs "$1" >/dev/null 2>&1 && echo "$1"' sh {} \; \
  >"$work/machos"
agent=$(grep '/programs/[^/]*/calendar-agent$' "$work/machos" | head -n1)
if [ -z "$architectures" ] && [ -n "$agent" ]; then architectures=$(lipo -archs "$agent"); fi
echo "branch: the build is for: $architectures"

found=0
shipped_beside=no
while IFS= read -r binary; do
  found=$((found + 1))
  name=$(basename "$binary")
  check_libraries "$binary"
  check_architectures "$binary"
  case $name in
    calendar-agent | activity-sensor)
      check_minimum "$binary" exactly "$programs_minimum"
      codesign -dv "$binary" 2>"$work/details"
      grep -q '^CodeDirectory.*flags=.*runtime' "$work/details" ||
        fail "$name is not signed with the hardened runtime: $(cat "$work/details")"
      ;;
    drag-addon.node) check_minimum "$binary" exactly "$module_minimum" ;;
    *)
      echo "branch: $name is shipped as well"
      check_minimum "$binary" at-most "$programs_minimum"
      ;;
  esac
done <"$work/machos"
[ "$shipped_beside" = yes ] || echo "branch: no library is shipped beside the binaries"
[ "$found" -ge 3 ] || fail "the tarball holds $found Mach-O files, expected the two programs and the module"

# Node.js's name for an architecture, as in the package's tags and "cpu" list.
node_arch() {
  case $1 in x86_64) echo x64 ;; *) echo "$1" ;; esac
}

cpu=$(node -p "require(process.argv[1]).cpu.join(' ')" "$package/package.json" 2>&1) ||
  fail "package.json cannot be read: $cpu"
for arch in $architectures; do
  tag=darwin-$(node_arch "$arch")
  case " $cpu " in
    *" $(node_arch "$arch") "*) ;;
    *) fail "package.json's cpu list [$cpu] lacks $(node_arch "$arch"), which the build is for" ;;
  esac
  for file in programs/$tag/calendar-agent programs/$tag/activity-sensor prebuilds/$tag/drag-addon.node; do
    [ -f "$package/$file" ] || fail "the package lacks $file, which an $arch Mac looks for"
  done
done
echo "branch: the package names cpu [$cpu]"

# Both packaged programs, run under the given prefix (empty, or "arch -x86_64"): the agent
# answers a request it cannot read, and the probe, which asks nobody, names its backend.
run_programs() {  # label tag [prefix...]
  label=$1
  programs=$package/programs/$2
  shift 2
  response=$(printf 'not json' | "$@" "$programs/calendar-agent" 2>"$work/agent-stderr")
  case $response in
    *'"error":"invalid input"'*) ;;
    *) fail "the packaged agent ($label) did not answer: [$response] $(head -c 500 "$work/agent-stderr")" ;;
  esac
  "$@" "$programs/activity-sensor" --probe </dev/null >"$work/probe-stdout" 2>"$work/probe-stderr"
  probe_status=$?
  if [ "$probe_status" -gt 2 ] || ! grep -q '^{"backend":"cgeventtap"' "$work/probe-stderr"; then
    fail "the packaged sensor's probe ($label) ended with $probe_status: $(head -c 500 "$work/probe-stderr")"
  fi
}

if [ -n "$agent" ]; then
  codesign -d --entitlements - "$agent" >"$work/entitlements" 2>/dev/null
  # Older codesign prints the property list, newer a summary of it; either names the key
  # and its value.
  grep -A2 'com.apple.security.personal-information.calendars' "$work/entitlements" |
    grep -Eqi 'true' || fail "the agent's entitlements lack the calendars entitlement set to true: $(cat "$work/entitlements")"
  codesign -dv "$agent" 2>"$work/details"
  grep -q '^Info.plist entries=' "$work/details" ||
    fail "the agent's signature does not bind its Info.plist: $(grep Info.plist "$work/details")"
  # Load under the hardened runtime with whatever is shipped beside them, and answer.
  native=$(uname -m)
  run_programs "$native" "darwin-$(node_arch "$native")"
  case " $architectures " in
    *" x86_64 "*)
      if [ "$native" = x86_64 ]; then
        echo "branch: this Mac is x86_64: the native run was the x86_64 slice"
      elif arch -x86_64 /usr/bin/true 2>/dev/null; then
        echo "branch: running the x86_64 slice under Rosetta 2"
        run_programs "x86_64 under Rosetta 2" darwin-x64 arch -x86_64
      else
        echo "skipped: the x86_64 slice was not run: Rosetta 2 is not installed" \
          "(softwareupdate --install-rosetta --agree-to-license)"
      fi
      ;;
  esac
else
  fail "the tarball holds no calendar-agent"
fi

[ "$failures" -eq 0 ] && echo "the $found packaged Mach-O files run on macOS $programs_minimum" \
  "($architectures), load only the system's and their own folder's libraries and are signed"
[ "$failures" -eq 0 ]
