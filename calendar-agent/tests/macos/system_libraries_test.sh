#!/bin/sh
# The agent as built needs nothing outside the system: every library it loads is the
# system's (/usr/lib, /System/Library), utf8proc being linked into it; and it is built for
# the oldest macOS the build asked for, when it asked for one. The packaged programs are
# checked by scripts/test-macos.
# Usage: system_libraries_test.sh <calendar-agent> [deployment target]
set -u
agent=$1
target=${2:-}
failures=0
libraries=$(otool -L "$agent" | awk '/^\t/ { print $1 }')
[ -n "$libraries" ] || { echo "FAIL: otool -L lists no library"; exit 1; }
for library in $libraries; do
  case $library in
    /usr/lib/* | /System/Library/*) ;;
    *) echo "FAIL: loads $library, which is not the system's"; failures=$((failures + 1)) ;;
  esac
done
if [ -n "$target" ]; then
  minimum=$(otool -l "$agent" | awk '/cmd LC_BUILD_VERSION/ { found = 1 }
    found && $1 == "minos" { print $2; exit }')
  if [ "$minimum" != "$target" ]; then
    echo "FAIL: built for macOS $minimum and later, expected $target"
    failures=$((failures + 1))
  fi
fi
[ "$failures" -eq 0 ] && echo "loads only the system's libraries:" $libraries
[ "$failures" -eq 0 ]
