#!/usr/bin/env bash
# Installs a build tree into a temporary prefix, then builds and runs a small
# C consumer against the installed tree twice: through find_package(kiv) and
# through pkg-config. Also runs the installed tool.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR [extra C flags...]
set -euo pipefail
build=$1
src=$2
shift 2
cflags="$*"
work=$(mktemp -d "${TMPDIR:-/tmp}/kiv-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/kiv.h bin/kiv; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
lib=$(find "$prefix" -name 'libkiv.so.*.*.*' | head -1)
[ -n "$lib" ] || { echo "missing after install: libkiv.so.X.Y.Z"; exit 1; }
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
echo "installed $lib, SONAME $soname"
[[ $soname == libkiv.so.[0-9]* ]] || { echo "unexpected SONAME: $soname"; exit 1; }
[ -e "$(dirname "$lib")/$soname" ] || { echo "missing link $soname"; exit 1; }
[ -e "$(dirname "$lib")/libkiv.so" ] || { echo "missing link libkiv.so"; exit 1; }

echo "== installed tool"
"$prefix/bin/kiv" --help >/dev/null

echo "== consumer through find_package(kiv)"
cc=${CC:-cc}
cmake -S "$src/tests/package_consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

echo "== consumer through pkg-config"
pcdir=$(dirname "$(find "$prefix" -name kiv.pc | head -1)")
export PKG_CONFIG_PATH=$pcdir
pkg-config --exists --print-errors kiv
libdir=$(pkg-config --variable=libdir kiv)
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Werror $cflags -o "$work/consumer-pc" "$src/tests/package_consumer/consumer.c" \
  $(pkg-config --cflags --libs kiv) -Wl,-rpath,"$libdir"
"$work/consumer-pc"
echo "== the README's C example, built against the installed tree"
awk '/<!-- example -->/ {armed=1; next} armed && /^```c/ {inside=1; next} inside && /^```/ {exit} inside {print}' \
  "$src/README.md" > "$work/example.c"
[ -s "$work/example.c" ] || { echo "no C example in README.md"; exit 1; }
"$cc" -std=c11 -Wall -Werror $cflags -o "$work/example" "$work/example.c" \
  $(pkg-config --cflags --libs kiv) -Wl,-rpath,"$libdir"
mkdir -p "$work/run"
(cd "$work/run" && "$work/example")
[ -s "$work/run/rec.mraw" ] && [ -s "$work/run/frame42.bmp" ] || { echo "the example wrote no files"; exit 1; }
echo "package test passed"
