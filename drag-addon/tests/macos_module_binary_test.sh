#!/bin/sh
# The module as built loads on the oldest macOS it is made for, and needs nothing outside
# the system: every library it names is the system's. The packaged module is checked by
# scripts/test-macos.
# Usage: macos_module_binary_test.sh <drag-addon.node> <oldest macOS>
set -u
module=$1
target=$2
failures=0
minimum=$(otool -l "$module" | awk '/cmd LC_BUILD_VERSION/ { found = 1 }
  found && $1 == "minos" { print $2; exit }')
echo "branch: the module's load commands say macOS ${minimum:-(none)} and later"
if [ "$minimum" != "$target" ]; then
  echo "FAIL: built for macOS ${minimum:-(no LC_BUILD_VERSION)} and later, expected $target"
  failures=$((failures + 1))
fi
for library in $(otool -L "$module" | awk '/^\t/ { print $1 }'); do
  case $library in
    /usr/lib/* | /System/Library/*) ;;
    *) echo "FAIL: names $library, which is not the system's"; failures=$((failures + 1)) ;;
  esac
done
[ "$failures" -eq 0 ] && echo "built for macOS $minimum and later, system libraries only"
[ "$failures" -eq 0 ]
