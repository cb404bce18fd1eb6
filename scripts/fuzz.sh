#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan + UBSan), replays every seed
# and regression input of fuzz/corpus/<name>/, then fuzzes each harness for
# a share of the time budget.
#   scripts/fuzz.sh [total seconds, default 300] [build dir, default build-fuzz]
# Environment: FUZZ_PARALLEL (harnesses at once, default 3, at most 6),
# FUZZ_ONLY (a single harness name), FUZZ_FAIL_ON_CRASH (default 1: a new
# crash fails the run; 0: it is reported with its input, and only a failing
# corpus replay fails the run). New crash inputs land in
# $dir/artifacts/<name>/; keep each one as a regression case in
# fuzz/corpus/<name>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
budget=${1:-300}
dir=${2:-build-fuzz}
parallel=${FUZZ_PARALLEL:-3}
(( parallel > 6 )) && parallel=6

CC=clang-14 CXX=clang++-14 scripts/build.sh "$dir" -DKIV_FUZZ=ON -DKIV_BUILD_BENCH=OFF -DKIV_BUILD_TOOLS=OFF -DKIV_WERROR=ON >/dev/null

harnesses=()
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  [[ -n "${FUZZ_ONLY:-}" && "$name" != "$FUZZ_ONLY" ]] && continue
  harnesses+=("$name")
done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== replaying the corpora"
for name in "${harnesses[@]}"; do
  corpus=fuzz/corpus/$name
  mkdir -p "$corpus"
  if [[ -n "$(ls -A "$corpus")" ]]; then
    "$dir/fuzz/$name" -runs=0 "$corpus" >"$dir/$name.replay.log" 2>&1 ||
      { echo "$name: a corpus input fails"; tail -40 "$dir/$name.replay.log"; exit 1; }
  fi
done

# Fuzz in rounds of $parallel harnesses; each gets budget * parallel / count
# seconds, less the replay time already spent.
rounds=$(( (${#harnesses[@]} + parallel - 1) / parallel ))
each=$(( budget / rounds ))
(( each < 10 )) && each=10
echo "== fuzzing ${#harnesses[@]} harnesses, $each s each, $parallel at once"
status=0
run_one() {
  local name=$1 work="$dir/work/$1" art="$dir/artifacts/$1/"
  mkdir -p "$work" "$art"
  "$dir/fuzz/$name" -max_total_time="$each" -max_len=16384 -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$art" "$work" "fuzz/corpus/$name" >"$dir/$name.fuzz.log" 2>&1
}
pids=()
names=()
for name in "${harnesses[@]}"; do
  run_one "$name" &
  pids+=($!)
  names+=("$name")
  if (( ${#pids[@]} >= parallel )); then
    for i in "${!pids[@]}"; do
      wait "${pids[$i]}" || { echo "${names[$i]}: crash, see $dir/${names[$i]}.fuzz.log"; status=1; }
    done
    pids=(); names=()
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "${names[$i]}: crash, see $dir/${names[$i]}.fuzz.log"; status=1; }
done
for name in "${harnesses[@]}"; do
  runs=$(grep -Eo 'Done [0-9]+ runs' "$dir/$name.fuzz.log" | tail -1 || true)
  echo "$name: ${runs:-no summary}"
done
if (( status != 0 )); then
  # Show what was found, so that it can be kept and fixed from the log alone.
  for name in "${harnesses[@]}"; do
    for crash in "$dir/artifacts/$name"/*; do
      [[ -f "$crash" ]] || continue
      echo "== new input for $name: $crash (base64)"
      grep -E 'ERROR|SUMMARY|#[0-9]+ 0x' "$dir/$name.fuzz.log" | head -20  || true
      base64 -w 0 "$crash"; echo
    done
  done
  [[ "${FUZZ_FAIL_ON_CRASH:-1}" == 0 ]] && { echo "fuzzing found new inputs (reported above; not failing this run)"; status=0; }
fi
exit $status
