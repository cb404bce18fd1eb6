#!/usr/bin/env bash
# The Windows form of the package test: installs a Windows build tree into a
# temporary prefix, checks what a Windows application gets (kiv.dll and
# oneTBB's libtbb12.dll beside it, with only system DLLs beneath them, the
# KIV_ names exported undecorated, the import library kiv.lib, kiv.def,
# kiv.h, the tool), then builds a small C consumer against the installed
# tree through find_package(kiv) and through pkg-config and runs both, and
# the installed tool, under Wine.
# Usage: windows-package-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
triple=x86_64-w64-mingw32
work=$(mktemp -d "$build/wine/tmp/kiv-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
run() { "$build/wine-run" "$@"; }

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/kiv.h bin/kiv.dll bin/libtbb12.dll bin/kiv.exe lib/kiv.lib lib/kiv.def; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done

# What kiv.dll imports: DLLs that come with Windows, and oneTBB's DLL, which
# ships beside it and itself imports only system DLLs. No compiler runtime
# (libgcc, libstdc++, winpthreads) is needed by either.
imports_of() { $triple-objdump -p "$1" | awk '/DLL Name:/ {print $3}'; }
runtime_dll='^lib|gcc|stdc|pthread|gomp'
echo "== kiv.dll imports only system DLLs and libtbb12.dll"
imports=$(imports_of "$prefix/bin/kiv.dll")
echo "$imports" | sed 's/^/  /'
echo "$imports" | grep -qx 'libtbb12.dll' || { echo "kiv.dll does not run on libtbb12.dll"; exit 1; }
if echo "$imports" | grep -vx 'libtbb12.dll' | grep -qiE "$runtime_dll"; then
  echo "kiv.dll needs a compiler runtime DLL"; exit 1
fi
echo "== libtbb12.dll imports only system DLLs"
tbb_imports=$(imports_of "$prefix/bin/libtbb12.dll")
echo "$tbb_imports" | sed 's/^/  /'
if [ -z "$tbb_imports" ] || echo "$tbb_imports" | grep -qiE "$runtime_dll"; then
  echo "libtbb12.dll needs a compiler runtime DLL"; exit 1
fi

echo "== exports: the KIV_ names of kiv.h, undecorated"
declared=$(grep -oE 'KIV_CALL +KIV_[A-Za-z0-9_]+' "$src/include/kiv.h" | awk '{print $2}' | sort -u)
exported=$($triple-objdump -p "$prefix/bin/kiv.dll" |
  awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' | sort -u)
[ -n "$exported" ] || { echo "no exports found"; exit 1; }
stray=$(comm -13 <(echo "$declared") <(echo "$exported"))
[ -z "$stray" ] || { echo "exported but not a KIV_ export of kiv.h:"; echo "$stray"; exit 1; }
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
[ -z "$missing" ] || { echo "declared in kiv.h but not exported:"; echo "$missing"; exit 1; }
def=$(awk 'NR>1 {print $1}' "$prefix/lib/kiv.def" | sort -u)
[ "$def" = "$exported" ] || { echo "kiv.def does not list the exports"; exit 1; }
echo "  $(echo "$exported" | wc -l) exports"

echo "== installed tool"
run "$prefix/bin/kiv.exe" --help >/dev/null

echo "== consumer through find_package(kiv)"
cmake -S "$src/tests/package_consumer" -B "$work/cmake-build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
cmake --build "$work/cmake-build" >/dev/null
cp "$prefix/bin/kiv.dll" "$prefix/bin/libtbb12.dll" "$work/cmake-build/"
run "$work/cmake-build/consumer.exe"

echo "== consumer through pkg-config"
pcdir=$(dirname "$(find "$prefix" -name kiv.pc | head -1)")
mkdir -p "$work/pc"
# shellcheck disable=SC2046
$triple-gcc-posix -std=c11 -Wall -Werror -static -o "$work/pc/consumer.exe" "$src/tests/package_consumer/consumer.c" \
  $(PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir pkg-config --cflags --libs kiv)
cp "$prefix/bin/kiv.dll" "$prefix/bin/libtbb12.dll" "$work/pc/"
run "$work/pc/consumer.exe"
echo "package test passed"
