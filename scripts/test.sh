#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once in a
# plain build, under AddressSanitizer and UndefinedBehaviorSanitizer, under
# ThreadSanitizer, then replays and briefly runs the fuzz harnesses.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== build"
scripts/build.sh build
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build (address and undefined-behaviour sanitizers)"
scripts/build.sh build-asan -DKIV_SANITIZE=ON -DKIV_BUILD_BENCH=OFF
echo "== tests (address and undefined-behaviour sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build (thread sanitizer, clang, on a oneTBB built with the sanitizer)"
tbb_tsan=$(scripts/tsan-tbb.sh build-tsan)
CC=clang-14 CXX=clang++-14 scripts/build.sh build-tsan -DKIV_TSAN=ON -DKIV_BUILD_BENCH=OFF -DTBB_DIR="$tbb_tsan/lib/cmake/TBB"
echo "== tests (thread sanitizer)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs"

echo "== fuzz harnesses (corpus replay and a short run each)"
# The committed corpora must replay cleanly; what the short run finds anew
# is reported with its input rather than failing the suite.
FUZZ_FAIL_ON_CRASH=${FUZZ_FAIL_ON_CRASH:-0} FUZZ_PARALLEL=${FUZZ_PARALLEL:-4} scripts/fuzz.sh "${FUZZ_SECONDS:-300}" build-fuzz

# The same tree as a Windows DLL, its suite run under Wine.
scripts/windows-test.sh
