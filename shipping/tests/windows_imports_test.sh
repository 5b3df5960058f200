#!/bin/bash
# scripts/check-windows-imports on small programs made here with the mingw-w64 compiler: one
# linked as the shipped files are (everything static but Windows's DLLs) passes, one with the
# compiler's shared runtimes breaches; then the shipped files of this build themselves.
# Usage: windows_imports_test.sh <C++ compiler> <file shipped by this build>...
set -u
cxx=$1
shift
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-windows-imports
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf '#include <iostream>\n#include <thread>\nint main() { std::thread t([] { std::cout << "ok\\n"; }); t.join(); }\n' >"$work/main.cpp"
mkdir -p "$work/static" "$work/shared" "$work/shipped"
"$cxx" -std=c++20 -static "$work/main.cpp" -o "$work/static/static.exe" || fail "the compiler could not build a static program"
"$cxx" -std=c++20 "$work/main.cpp" -o "$work/shared/shared.exe" || fail "the compiler could not build a shared program"

out=$("$check" "$work/static" 2>&1) || fail "a program with its runtimes linked in breaches: $out"
grep -q '^static.exe: .*KERNEL32.dll' <<<"$out" || fail "the report does not list the DLLs: $out"

out=$("$check" "$work/shared" 2>&1) && fail "a program that needs libstdc++-6.dll passes: $out"
grep -q 'BREACH: shared.exe needs libstdc++-6.dll' <<<"$out" || fail "the breach does not name libstdc++-6.dll: $out"

out=$("$check" "$work/shipped" 2>&1) && fail "a folder without Windows files passes: $out"

for file in "$@"; do cp "$file" "$work/shipped/"; done
if (($#)); then
  out=$("$check" "$work/shipped" 2>&1) || fail "the shipped files breach: $out"
  echo "$out"
fi

((failures == 0)) || exit 1
echo "windows imports: all checks passed"
