#!/usr/bin/env bash
# Installs what is missing, builds the library and the tool, runs `kiv demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DKIV_BUILD_BENCH=OFF
build/tools/kiv demo --out kiv-demo
