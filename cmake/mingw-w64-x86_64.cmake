# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain
# (POSIX threads model: std::thread needs it).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Libraries built for Windows (libtiff, oneTBB, GoogleTest) are found under
# CMAKE_PREFIX_PATH; nothing is taken from the build machine's own
# libraries or headers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KIV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KIV_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${KIV_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

# Search the target's sysroot and the prefixes given in CMAKE_PREFIX_PATH
# for libraries, headers and packages; run programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KIV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefixes named in CMAKE_PREFIX_PATH are absolute paths of Windows
# libraries on the build machine: let the searches see them as they are.
if(CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()
