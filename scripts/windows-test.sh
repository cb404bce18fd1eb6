#!/usr/bin/env bash
# Builds kiv.dll, the tool and the test suite for Windows with MinGW-w64
# (scripts/windows-build.sh, which installs what is missing) and runs the
# whole CTest suite of that build under Wine, headless.
#   scripts/windows-test.sh [DIR]        (DIR: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
jobs=${JOBS:-$(nproc)}
start=$SECONDS

echo "== build (Windows, MinGW-w64)"
scripts/windows-build.sh "$dir" -DKIV_WERROR=ON
echo "windows build took $((SECONDS - start)) s"

# The Wine server and the host bridge that the test run starts are ended
# when it is over.
trap 'scripts/windows-run.sh --stop "$dir"' EXIT
echo "== tests (Windows build under Wine)"
# A test that fails is run once more before the stage fails: under load,
# Wine now and then ends a program at its start with no output at all (the
# first failure is still printed). A test that fails twice fails the stage.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --repeat until-pass:2
