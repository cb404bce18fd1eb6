#!/usr/bin/env bash
# Fetches and unpacks the source of a Debian package into DIR, and prints the
# unpacked source tree:
#   scripts/debian-source.sh PACKAGE DIR
# apt-get source needs the archive's source index: when the system has no
# deb-src entry, entries that mirror the deb entries of Debian's own archive
# (not third-party ones) are added. The newest source version is tried
# first; a mirror that lacks it (security updates are often not mirrored as
# sources) falls back to the next. Runs apt-get as root, through sudo
# otherwise.
set -euo pipefail
package=$1
dir=$2

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

src_list=/etc/apt/sources.list.d/kiv-deb-src.sources
if [ ! -e "$src_list" ] && ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -e /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: copy each stanza whose URI is Debian's archive, as deb-src.
    awk 'BEGIN{RS=""; ORS="\n\n"} /URIs:[^\n]*debian/ { sub(/Types: *deb/, "Types: deb-src"); print }' \
      /etc/apt/sources.list.d/debian.sources | $sudo tee "$src_list" >/dev/null
  else
    grep -hE '^deb [^#]*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      | $sudo tee /etc/apt/sources.list.d/kiv-deb-src.list >/dev/null
  fi
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
fi
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed"; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends dpkg-dev >&2
fi

mkdir -p "$dir"
(
  cd "$dir"
  for v in "" $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
    if apt-get source -qq ${v:+"$package=$v"} >/dev/null 2>&1; then exit 0; fi
    find . -mindepth 1 -delete
  done
  echo "apt-get source $package failed" >&2
  exit 1
)
find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
