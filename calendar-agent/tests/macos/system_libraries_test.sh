#!/bin/sh
# The agent as built needs nothing outside the system: every library it loads is the
# system's (/usr/lib, /System/Library), except utf8proc where the build linked the shared
# one (scripts/package then ships it beside the programs, and scripts/test-macos checks the
# packaged programs); and it is built for the oldest macOS the build asked for, when it asked
# for one.
# Usage: system_libraries_test.sh <calendar-agent> static|shared [deployment target]
set -u
agent=$1
utf8proc=$2
target=${3:-}
failures=0
echo "branch: utf8proc linked $utf8proc"
libraries=$(otool -L "$agent" | awk '/^\t/ { print $1 }')
[ -n "$libraries" ] || { echo "FAIL: otool -L lists no library"; exit 1; }
for library in $libraries; do
  case $library in
    /usr/lib/* | /System/Library/*) ;;
    */libutf8proc.*dylib)
      if [ "$utf8proc" != shared ]; then
        echo "FAIL: loads $library, though utf8proc was linked statically"
        failures=$((failures + 1))
      fi
      ;;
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
[ "$failures" -eq 0 ] && echo "loads only the libraries allowed (utf8proc $utf8proc):" $libraries
[ "$failures" -eq 0 ]
