#!/usr/bin/env bash
# Installs the Debian packages the build, the tool and the tests need, when
# any is missing. Runs apt-get as root, through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libtiff-dev libtiff-tools libtbb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  python3 python3-pil ffmpeg
  python3-numpy python3-pytest python3-tifffile python3-setuptools python3-pip python3-venv
  python3-dask python3-distributed python3-mypy
  clang-14 libclang-rt-14-dev dpkg-dev
  libopencv-dev
  libcpp-httplib-dev libturbojpeg0-dev libpng-dev
  chromium nodejs
)
# Debian's npm, unless the installed Node.js brings its own.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests' puppeteer-core, at the versions of the committed lock.
browser_tests="$(dirname "$0")/../tests/browser"
if [ ! -d "$browser_tests/node_modules" ]; then
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
