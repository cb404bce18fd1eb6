#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan + UBSan), replays every seed
# and regression input of fuzz/corpus/<name>/, then fuzzes each harness for
# a share of the time budget.
#   scripts/fuzz.sh [total seconds, default 300] [build dir, default build-fuzz]
# Environment: FUZZ_PARALLEL (harnesses at once, default 3, at most 6),
# FUZZ_ONLY (a single harness name), FUZZ_MERGE (1: after a run without
# finds, merge into fuzz/corpus/<name>/ the inputs of the run that add
# coverage, libFuzzer's -merge=1, and print the coverage before and after;
# this is how the committed corpora grow, from long runs).
# A corpus input that fails, and any crash, leak, timeout or out-of-memory
# that the run finds, fails the script. Each find is saved in
# $dir/artifacts/<name>/; the report names that file and prints it (base64),
# so that it can be kept in fuzz/corpus/<name>/ with its fix.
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
replay_start=$SECONDS
for name in "${harnesses[@]}"; do
  corpus=fuzz/corpus/$name
  mkdir -p "$corpus"
  if [[ -n "$(ls -A "$corpus")" ]]; then
    rm -rf "$dir/replay/$name" && mkdir -p "$dir/replay/$name"
    "$dir/fuzz/$name" -runs=0 -artifact_prefix="$dir/replay/$name/" "$corpus" >"$dir/$name.replay.log" 2>&1 || {
      echo "$name: a corpus input fails"
      tail -40 "$dir/$name.replay.log"
      for input in "$dir/replay/$name"/*; do
        [[ -f "$input" ]] && echo "-- the input: $corpus/$(sha1sum "$input" | cut -c1-40)"
      done
      exit 1
    }
  fi
done

# Fuzz in rounds of $parallel harnesses; each gets budget * parallel / count
# seconds, less the replay time already spent.
rounds=$(( (${#harnesses[@]} + parallel - 1) / parallel ))
each=$(( (budget - (SECONDS - replay_start)) / rounds ))
(( each < 10 )) && each=10
echo "== fuzzing ${#harnesses[@]} harnesses, $each s each, $parallel at once"
failed=()
run_one() {
  local name=$1 work="$dir/work/$1" art="$dir/artifacts/$1/"
  rm -rf "$art"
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
      wait "${pids[$i]}" || failed+=("${names[$i]}")
    done
    pids=(); names=()
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done
for name in "${harnesses[@]}"; do
  runs=$(grep -Eo 'Done [0-9]+ runs' "$dir/$name.fuzz.log" | tail -1 || true)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$dir/$name.fuzz.log" | tail -1 || true)
  echo "$name: ${runs:-no summary}${cov:+, $cov}"
done
# What was found, so that it can be kept and fixed from this log alone.
for name in "${failed[@]}"; do
  log=$dir/$name.fuzz.log
  echo "== $name found a failing input (log: $log)"
  grep -E 'ERROR|SUMMARY|runtime error|#[0-9]+ 0x' "$log" | head -30 || true
  found=0
  for input in "$dir/artifacts/$name"/*; do
    [[ -f "$input" ]] || continue
    found=1
    echo "-- input saved to $input ($(basename "$input" | cut -d- -f1), $(stat -c %s "$input") bytes), base64:"
    base64 -w 0 "$input"; echo
    echo "-- keep it as fuzz/corpus/$name/$(sha1sum "$input" | cut -c1-40) with its fix"
  done
  (( found )) || { echo "-- no input was saved; the end of the log:"; tail -40 "$log"; }
done
(( ${#failed[@]} == 0 )) || exit 1

coverage() {  # coverage LOG: the edges and features of the corpus replayed
  local c
  c=$(grep -Eo 'INITED cov: [0-9]+ ft: [0-9]+' "$1" 2>/dev/null | tail -1 | cut -d' ' -f2-) || true
  echo "${c:-no corpus}"
}
if [[ "${FUZZ_MERGE:-0}" == 1 ]]; then
  echo "== merging new coverage into fuzz/corpus"
  for name in "${harnesses[@]}"; do
    corpus=fuzz/corpus/$name
    before=$(ls "$corpus" | wc -l)
    "$dir/fuzz/$name" -merge=1 -max_len=16384 -timeout=30 -rss_limit_mb=4096 "$corpus" "$dir/work/$name" \
      >"$dir/$name.merge.log" 2>&1 || { echo "$name: merge failed, see $dir/$name.merge.log"; exit 1; }
    "$dir/fuzz/$name" -runs=0 "$corpus" >"$dir/$name.replay-after.log" 2>&1
    echo "$name: $(coverage "$dir/$name.replay.log") -> $(coverage "$dir/$name.replay-after.log"), files $before -> $(ls "$corpus" | wc -l)"
  done
fi
