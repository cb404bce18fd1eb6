#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: in a plain
# build (each test in its own process, then all in one process, in order and
# shuffled), in a Release build, under AddressSanitizer and
# UndefinedBehaviorSanitizer, under ThreadSanitizer, then replays and briefly
# runs the fuzz harnesses, and last runs the Windows build under Wine.
# Warnings are errors in every one of these builds (KIV_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}

echo "== build"
scripts/build.sh build -DKIV_WERROR=ON
echo "== tests"
# The recordings past 4 GiB run when the temporary folder has room for all
# of them at once, as ctest may run them (each writes about 4 GiB).
tmp=${TMPDIR:-/tmp}
free_gib=$(( $(df -Pk "$tmp" | awk 'NR == 2 { print $4 }') / 1048576 ))
if (( free_gib >= 16 )); then
  export KIV_LARGE_TESTS=1
else
  echo "large-recording tests skipped: $free_gib GiB free in $tmp, 16 needed"
fi
ctest --test-dir build --output-on-failure -j "$jobs"
unset KIV_LARGE_TESTS

# ctest gives each test a process of its own; the suite must also pass as one
# process, in file order and shuffled (set KIV_SHUFFLE_SEED to the printed
# seed to repeat an order).
echo "== tests in one process, then shuffled"
build/tests/kiv_tests --gtest_brief=1
seed=${KIV_SHUFFLE_SEED:-$(( RANDOM % 99999 + 1 ))}
echo "shuffled with seed $seed"
build/tests/kiv_tests --gtest_brief=1 --gtest_shuffle --gtest_random_seed="$seed"

# The build type users make (-O3, no assertions): the optimiser's deeper
# analysis warns where -O2 does not, and vectorises loops that must still
# give exactly the results of the plain build. The whole tree is built; the
# plain suite is enough to run on it, the sanitizer stages cover the rest.
echo "== build (Release)"
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DKIV_WERROR=ON
echo "== tests (Release)"
ctest --test-dir build-release --output-on-failure -j "$jobs"

echo "== build (address and undefined-behaviour sanitizers)"
scripts/build.sh build-asan -DKIV_SANITIZE=ON -DKIV_BUILD_BENCH=OFF -DKIV_WERROR=ON
echo "== tests (address and undefined-behaviour sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build (thread sanitizer, clang, on a oneTBB built with the sanitizer)"
tbb_tsan=$(scripts/tsan-tbb.sh build-tsan)
CC=clang-14 CXX=clang++-14 scripts/build.sh build-tsan -DKIV_TSAN=ON -DKIV_BUILD_BENCH=OFF -DKIV_WERROR=ON -DTBB_DIR="$tbb_tsan/lib/cmake/TBB"
echo "== tests (thread sanitizer)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs"

echo "== fuzz harnesses (corpus replay and a short run each)"
# The committed corpora must replay cleanly, and a crash, leak, timeout or
# out-of-memory that the short run finds fails the suite; the report names
# the saved input and prints it.
FUZZ_PARALLEL=${FUZZ_PARALLEL:-4} scripts/fuzz.sh "${FUZZ_SECONDS:-300}" build-fuzz

# The same tree as a Windows DLL, its suite run under Wine.
scripts/windows-test.sh
