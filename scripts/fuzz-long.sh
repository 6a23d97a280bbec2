#!/usr/bin/env bash
# One fuzz target run long, for the record: four workers, the corpus kept in
# the fuzz build tree between runs (seeded from tests/fuzz/seeds/TARGET and
# the seeds the build writes), crashes saved beside it.
#   scripts/fuzz-long.sh TARGET HOURS [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz-long.sh TARGET HOURS [WORKERS]}
hours=${2:?usage: fuzz-long.sh TARGET HOURS [WORKERS]}
workers=${3:-4}
seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
build=build-fuzz
# Optimised (the fuzzer runs two to four times as many inputs) and with the
# sanitizers, as the CI fuzz step builds it.
cmake -S . -B "$build" -DPEL_SANITIZE=ON -DPEL_FUZZ=ON -DPEL_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 4 --target "fuzz_$target"
corpus=$build/corpus/$target
crashes=$build/crashes/$target
mkdir -p "$corpus" "$crashes"
for seeds in "tests/fuzz/seeds/$target" "$build/tests/fuzz/seeds/$target"; do
  if [ -d "$seeds" ]; then cp -rn "$seeds/." "$corpus/"; fi
done
log=$build/fuzz-$target.log
echo "fuzz_$target: $workers workers for $hours h; corpus $corpus, crashes $crashes, log $log"
# One process that forks the workers: its log counts the executions of all
# of them ("#N ... exec/s"), and the first crash, leak or timeout ends it.
status=0
ASAN_OPTIONS=detect_leaks=1 "./$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
  -fork="$workers" -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 \
  -artifact_prefix="$PWD/$crashes/" "$corpus" >"$log" 2>&1 || status=$?
grep -E "INITED|^#[0-9]+: cov|DONE|Done|stat::|crash-|leak-|timeout-|ERROR" "$log" | tail -n 12 || true
echo "fuzz_$target ended with status $status (log: $log)"
exit "$status"
