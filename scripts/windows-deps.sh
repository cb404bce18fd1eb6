#!/usr/bin/env bash
# Installs the Debian packages the Windows build and its tests need, when any
# is missing: the MinGW-w64 cross compiler (POSIX threads model, which brings
# OpenMP's libgomp), Wine to run the tests, GoogleTest's sources, and what
# `apt-get source tiff` needs (a deb-src line for Debian's archive, dpkg-dev).
# Runs apt-get as root, through sudo otherwise.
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

# apt-get source needs the archive's source index: add deb-src entries that
# mirror the deb entries of Debian's own archive (not third-party ones).
src_list=/etc/apt/sources.list.d/kiv-deb-src.sources
need_update=0
if [ ! -e "$src_list" ] && ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -e /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: copy each stanza whose URI is Debian's archive, as deb-src.
    awk 'BEGIN{RS=""; ORS="\n\n"} /URIs:[^\n]*debian/ { sub(/Types: *deb/, "Types: deb-src"); print }' \
      /etc/apt/sources.list.d/debian.sources | $sudo tee "$src_list" >/dev/null
  else
    grep -hE '^deb [^#]*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      | $sudo tee /etc/apt/sources.list.d/kiv-deb-src.list >/dev/null
  fi
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
