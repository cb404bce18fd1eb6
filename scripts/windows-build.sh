#!/usr/bin/env bash
# Cross-builds kiv.dll, its import library, the kiv tool and the test suite
# for 64-bit Windows with MinGW-w64:
#   scripts/windows-build.sh [DIR [cmake options...]]     (DIR: build-win)
# Installs the Debian packages it needs (scripts/windows-deps.sh), then
# builds the Windows libraries the library and its tests link, once per
# build tree (DIR/deps, kept across rebuilds):
#   - libtiff 4 from Debian's source package of tiff, with no external codec
#     (the TIFF writer uses none and PackBits is built in);
#   - oneTBB from Debian's source package of onetbb, as the DLL libtbb12.dll
#     that ships beside kiv.dll (the runtime alone: no tests, no tbbmalloc);
#   - GoogleTest from the sources of Debian's googletest package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-win}
[ $# -gt 0 ] && shift
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake

"$root/scripts/windows-deps.sh"

deps=$dir/deps
prefix=$deps/install
mkdir -p "$deps"

# Each built with the same toolchain and flags, static unless told otherwise.
dep_cmake() {  # dep_cmake SOURCE BUILD [options...]
  local src=$1 bld=$2
  shift 2
  cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$bld.log" 2>&1 \
    || { tail -40 "$bld.log"; exit 1; }
  cmake --build "$bld" -j "$jobs" >>"$bld.log" 2>&1 || { tail -40 "$bld.log"; exit 1; }
  cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -40 "$bld.log"; exit 1; }
}

if [ ! -e "$prefix/.tiff-done" ]; then
  echo "== libtiff for Windows (Debian source of tiff)"
  rm -rf "$deps/tiff-src" "$deps/tiff-build"
  src=$("$root/scripts/debian-source.sh" tiff "$deps/tiff-src")
  dep_cmake "$src" "$deps/tiff-build" \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dzlib=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF \
    -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dtiff-opengl=OFF -Dwin32-io=ON
  touch "$prefix/.tiff-done"
fi

if [ ! -e "$prefix/.tbb-done" ]; then
  echo "== oneTBB for Windows (Debian source of onetbb)"
  rm -rf "$deps/tbb-src" "$deps/tbb-build"
  src=$("$root/scripts/debian-source.sh" onetbb "$deps/tbb-src")
  # oneTBB is meant to be one DLL per process, so that every module of an
  # application shares its thread pool: libtbb12.dll, oneTBB's own name for
  # a MinGW build. It links the compiler's runtime statically, as kiv.dll
  # does, and so needs only system DLLs. Its warnings are not errors here
  # (TBB_STRICT), and no build machine's hwloc is looked for.
  dep_cmake "$src" "$deps/tbb-build" -DBUILD_SHARED_LIBS=ON -DCMAKE_SHARED_LINKER_FLAGS=-static \
    -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF \
    -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON
  # It ships as it is: without the static runtime's symbols (1 MB to 0.4).
  x86_64-w64-mingw32-strip "$prefix/bin/libtbb12.dll"
  touch "$prefix/.tbb-done"
fi

if [ ! -e "$prefix/.gtest-done" ]; then
  echo "== GoogleTest for Windows (/usr/src/googletest)"
  rm -rf "$deps/gtest-build"
  dep_cmake /usr/src/googletest "$deps/gtest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  touch "$prefix/.gtest-done"
fi

# The command-line tool's header-only libraries are the build machine's
# Debian packages. Their own package files name /usr/include, which would
# put the build machine's C headers before MinGW's: give the Windows build
# the library headers alone, behind package files of the same names.
for pkg in CLI11:CLI nlohmann_json:nlohmann; do
  name=${pkg%%:*} hdr=${pkg#*:}
  mkdir -p "$prefix/include" "$prefix/lib/cmake/$name"
  ln -sfn "/usr/include/$hdr" "$prefix/include/$hdr"
  cat >"$prefix/lib/cmake/$name/${name}Config.cmake" <<CONFIG
if(NOT TARGET $name::$name)
  add_library($name::$name INTERFACE IMPORTED)
  set_target_properties($name::$name PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$prefix/include")
endif()
CONFIG
done

echo "== kiv for Windows"
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
  -DKIV_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
