#!/usr/bin/env bash
# Builds oneTBB from Debian's onetbb source with ThreadSanitizer, once per
# build tree (kept in DIR/deps/tbb-tsan), and prints its install prefix:
#   scripts/tsan-tbb.sh DIR
# The thread-sanitizer build links it in place of Debian's libtbb, which is
# not instrumented: the sanitizer then sees the pool's own synchronisation
# and reports no races that are none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)
jobs=${JOBS:-$(nproc)}
deps=$dir/deps/tbb-tsan
prefix=$deps/install

if [ ! -e "$prefix/.done" ]; then
  echo "== oneTBB with ThreadSanitizer (Debian source of onetbb)" >&2
  rm -rf "$deps"
  mkdir -p "$deps"
  src=$("$root/scripts/debian-source.sh" onetbb "$deps/src")
  log=$deps/build.log
  {
    CC=clang-14 CXX=clang++-14 cmake -S "$src" -B "$deps/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DTBB_SANITIZE=thread \
      -DTBB_TEST=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON &&
      cmake --build "$deps/build" -j "$jobs" &&
      cmake --install "$deps/build"
  } >"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
  touch "$prefix/.done"
fi
echo "$prefix"
