#!/usr/bin/env bash
# Installs the Debian packages the Windows build and its tests need, when any
# is missing: the MinGW-w64 cross compiler (POSIX threads model), Wine to run
# the tests, GoogleTest's sources, and dpkg-dev for `apt-get source` of tiff
# and onetbb (scripts/debian-source.sh). Runs apt-get as root, through sudo
# otherwise.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev
  wine wine64
  googletest
  dpkg-dev cmake
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
