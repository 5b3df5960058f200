#!/bin/bash
# scripts/check-desktop-policy on small binaries made here: one that keeps to the policy, and
# ones that break each rule the builder's own libraries make easy to break.
# Usage: desktop_policy_test.sh <C compiler> <C++ compiler>
set -u
cc=$1
cxx=$2
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-desktop-policy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run_check() {  # folder: sets out, rc
  out=$("$check" "$1" 2>&1)
  rc=$?
}

mkdir -p "$work/good" "$work/bad"
printf '#include <stdio.h>\nint main(void) { puts("ok"); return 0; }\n' >"$work/good.c"
"$cc" "$work/good.c" -o "$work/good/plain" || fail "the compiler could not build a plain program"
run_check "$work/good"
[ "$rc" -eq 0 ] || fail "a plain program breaches the policy: $out"
grep -q '^plain (' <<<"$out" || fail "the report does not name the file: $out"
grep -q 'needed: libc.so.6' <<<"$out" || fail "the report does not list the needed libraries: $out"

# hypot has a GLIBC_2.35 version on newer glibc; utf8proc's soname differs between releases.
cat >"$work/bad.c" <<'SOURCE'
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <utf8proc.h>
int main(int argc, char** argv) {
  (void)argv;
  printf("%f %s\n", hypot(argc, 2.0), utf8proc_version());
  return 0;
}
SOURCE
"$cc" "$work/bad.c" -o "$work/bad/breaks" -lm -lutf8proc || fail "the compiler could not build the breaching program"
run_check "$work/bad"
[ "$rc" -eq 1 ] || fail "a breaching program passes: $out"
grep -q 'BREACH: breaks: needs libutf8proc.so.[0-9]*; utf8proc must be linked statically' <<<"$out" ||
  fail "the shared utf8proc is not named: $out"
if ldd --version 2>&1 | head -n1 | grep -qE '2\.(3[5-9]|[4-9][0-9])'; then
  grep -q 'BREACH: breaks: hypot needs GLIBC_2.35' <<<"$out" || fail "hypot@GLIBC_2.35 is not named: $out"
fi

# A C++ program linked as the shipped ones are: libstdc++ inside, with the stand-in for
# arc4random, which std::random_device reaches by that name. It keeps to the policy and runs.
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work/shipped"
cat >"$work/random.cpp" <<'SOURCE'
#include <iostream>
#include <random>
#include <stdexcept>
int main() {
  std::random_device device("arc4random");
  unsigned seen = 0;
  for (int i = 0; i < 8; ++i) seen |= device();
  std::cout << (seen != 0 ? "random" : "zeros") << std::endl;
  return 0;
}
SOURCE
"$cc" -c "$here/glibc_compat.c" -o "$work/glibc_compat.o" &&
  "$cxx" -std=c++20 "$work/random.cpp" "$work/glibc_compat.o" -static-libstdc++ -o "$work/shipped/random" ||
  fail "the compilers could not build the C++ program"
run_check "$work/shipped"
# Only a release as old as the one the files ship from (Debian 12, glibc 2.36) can keep to
# the policy this way: a newer one's libstdc++.a names newer C library symbols (C23's strtol,
# GLIBC_2.38), which the check must name. scripts/package builds there in a Debian 12 root.
if ldd --version 2>&1 | head -n1 | grep -qE '2\.(3[7-9]|[4-9][0-9])'; then
  [ "$rc" -eq 1 ] || fail "a program linked on a release newer than Debian 12 passes: $out"
  grep -qE 'BREACH: random: .* needs GLIBC_2\.(3[5-9]|[4-9][0-9])' <<<"$out" ||
    fail "the newer C library symbol is not named: $out"
else
  [ "$rc" -eq 0 ] || fail "a program linked as the shipped ones breaches the policy: $out"
fi
expect_random=$("$work/shipped/random" 2>&1)
[ "$expect_random" == random ] || fail "std::random_device through the stand-in: $expect_random"

# The EDS module may name GLib, never EDS's libraries; other files may name neither.
printf 'int answer(void) { return 42; }\n' >"$work/module.c"
mkdir -p "$work/eds"
"$cc" -shared -fPIC "$work/module.c" -o "$work/eds/calendar-agent-eds.so" -Wl,--no-as-needed -lglib-2.0 ||
  fail "the compiler could not build the module"
cp "$work/eds/calendar-agent-eds.so" "$work/eds/other.so"
run_check "$work/eds"
grep -q 'BREACH: calendar-agent-eds.so' <<<"$out" && fail "GLib is refused to the EDS module: $out"
grep -q 'BREACH: other.so: needs libglib-2.0.so.0' <<<"$out" || fail "GLib is allowed to other files: $out"

# Each Akonadi module may name Qt of its own KDE Frameworks release, and no other file may.
if "$cc" -shared -fPIC "$work/module.c" -o "$work/qt5.so" -Wl,--no-as-needed -l:libQt5Core.so.5 2>/dev/null; then
  mkdir -p "$work/akonadi"
  for name in calendar-agent-akonadi5.so calendar-agent-akonadi6.so other.so; do
    cp "$work/qt5.so" "$work/akonadi/$name"
  done
  run_check "$work/akonadi"
  grep -q 'BREACH: calendar-agent-akonadi5.so' <<<"$out" && fail "Qt 5 is refused to the KF5 module: $out"
  grep -q 'BREACH: calendar-agent-akonadi6.so: needs libQt5Core.so.5' <<<"$out" ||
    fail "Qt 5 is allowed to the KF6 module: $out"
  grep -q 'BREACH: other.so: needs libQt5Core.so.5' <<<"$out" || fail "Qt 5 is allowed to other files: $out"
else
  echo "skipped: the Akonadi modules' allowances (no libQt5Core.so.5 to link)"
fi

# Each file lies in the folder of the machine it is built for, and names only that
# machine's loader.
case $(readelf -h "$work/good/plain" | sed -nE 's/^[[:space:]]*Machine:[[:space:]]+//p') in
AArch64) own=arm64 other=x64 ;;
*) own=x64 other=arm64 ;;
esac
mkdir -p "$work/package/programs/linux-$own" "$work/package/prebuilds/linux-$other" "$work/package/programs/linux-riscv64"
cp "$work/good/plain" "$work/package/programs/linux-$own/"
cp "$work/good/plain" "$work/package/prebuilds/linux-$other/moved"
cp "$work/good/plain" "$work/package/programs/linux-riscv64/unknown"
run_check "$work/package"
[ "$rc" -eq 1 ] || fail "files in the wrong architecture's folder pass: $out"
grep -q "BREACH: programs/linux-$own/plain" <<<"$out" && fail "a file in its own architecture's folder breaches: $out"
grep -q "BREACH: prebuilds/linux-$other/moved: built for .*, but it lies in the folder of linux-$other" <<<"$out" ||
  fail "a file in the other architecture's folder is not named: $out"
grep -q "BREACH: programs/linux-riscv64/unknown: linux-riscv64 is no architecture" <<<"$out" ||
  fail "a folder of an unknown architecture is not named: $out"
printf 'int main(void) { return 0; }\n' >"$work/loader.c"
mkdir -p "$work/loader/programs/linux-$own"
other_loader=ld-linux-aarch64.so.1
[[ $own == arm64 ]] && other_loader=ld-linux-x86-64.so.2
# The other machine's loader, named as a needed library of this machine's program.
if printf 'int other_loader_symbol(void) { return 0; }\n' >"$work/stub.c" &&
  "$cc" -shared -fPIC "$work/stub.c" -o "$work/$other_loader" "-Wl,-soname,$other_loader" &&
  "$cc" "$work/loader.c" -o "$work/loader/programs/linux-$own/names-other-loader" -Wl,--no-as-needed "$work/$other_loader"; then
  run_check "$work/loader"
  grep -q "BREACH: programs/linux-$own/names-other-loader: needs $other_loader" <<<"$out" ||
    fail "the other machine's loader is allowed: $out"
else
  fail "the compiler could not build the program that names the other loader"
fi

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "passed"
