#!/bin/sh
# macOS: the binaries as the tarball ships them. Each loads nothing but the system's
# libraries and the ones shipped beside it (named by @loader_path), and carries a valid
# signature; the programs are built for the programs' oldest macOS and signed with the
# hardened runtime, the module is built for its own; the agent's signature holds its
# calendar entitlement and binds its embedded Info.plist; the packaged agent runs.
# Usage: macos_packaged_binaries_test.sh <tarball> <programs' macOS> <module's macOS>
set -u
tarball=$1
programs_minimum=$2
module_minimum=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tar -xzf "$tarball" -C "$work" || { echo "FAIL: cannot unpack $tarball"; exit 1; }
package=$work/package

minimum_of() {
  otool -l "$1" | awk '/cmd LC_BUILD_VERSION/ { found = 1 } found && $1 == "minos" { print $2; exit }'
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

found=0
shipped_beside=no
for binary in "$package"/programs/*/* "$package"/prebuilds/*/*; do
  [ -f "$binary" ] || continue
  found=$((found + 1))
  name=$(basename "$binary")
  check_libraries "$binary"
  case $name in
    calendar-agent | activity-sensor)
      [ "$(minimum_of "$binary")" = "$programs_minimum" ] ||
        fail "$name is built for macOS $(minimum_of "$binary"), expected $programs_minimum"
      codesign -dv "$binary" 2>"$work/details"
      grep -q '^CodeDirectory.*flags=.*runtime' "$work/details" ||
        fail "$name is not signed with the hardened runtime: $(cat "$work/details")"
      ;;
    drag-addon.node)
      [ "$(minimum_of "$binary")" = "$module_minimum" ] ||
        fail "$name is built for macOS $(minimum_of "$binary"), expected $module_minimum"
      ;;
  esac
done
[ "$shipped_beside" = yes ] || echo "branch: no library is shipped beside the binaries (utf8proc linked statically)"
[ "$found" -ge 3 ] || fail "the tarball holds $found binaries, expected the two programs and the module"

agent=$(ls "$package"/programs/*/calendar-agent 2>/dev/null | head -n1)
if [ -n "$agent" ]; then
  codesign -d --entitlements - "$agent" >"$work/entitlements" 2>/dev/null
  # Older codesign prints the property list, newer a summary of it; either names the key
  # and its value.
  grep -A2 'com.apple.security.personal-information.calendars' "$work/entitlements" |
    grep -Eqi 'true' || fail "the agent's entitlements lack the calendars entitlement set to true: $(cat "$work/entitlements")"
  codesign -dv "$agent" 2>"$work/details"
  grep -q '^Info.plist entries=' "$work/details" ||
    fail "the agent's signature does not bind its Info.plist: $(grep Info.plist "$work/details")"
  # Loads under the hardened runtime with whatever is shipped beside it, and answers.
  response=$(printf 'not json' | "$agent" 2>"$work/agent-stderr")
  case $response in
    *'"error":"invalid input"'*) ;;
    *) fail "the packaged agent did not answer: [$response] $(head -c 500 "$work/agent-stderr")" ;;
  esac
else
  fail "the tarball holds no calendar-agent"
fi

[ "$failures" -eq 0 ] && echo "the $found packaged binaries load only the system's and their own folder's libraries and are signed"
[ "$failures" -eq 0 ]
