#!/usr/bin/env bash
# One fuzz target run long, for the record: four workers, the corpus kept in
# the fuzz build tree between runs (seeded from tests/fuzz/seeds/TARGET),
# crashes saved beside it.
#   scripts/fuzz-long.sh TARGET HOURS [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz-long.sh TARGET HOURS [WORKERS]}
hours=${2:?usage: fuzz-long.sh TARGET HOURS [WORKERS]}
workers=${3:-4}
seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
build=build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DPEL_SANITIZE=ON -DPEL_FUZZ=ON -DPEL_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target"
corpus=$build/corpus/$target
crashes=$build/crashes/$target
mkdir -p "$corpus" "$crashes"
[ -d "tests/fuzz/seeds/$target" ] && cp -rn "tests/fuzz/seeds/$target/." "$corpus/"
echo "fuzz_$target: $workers workers for $hours h; corpus $corpus, crashes $crashes"
ASAN_OPTIONS=detect_leaks=1 "./$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
  -workers="$workers" -jobs="$workers" -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 \
  -artifact_prefix="$crashes/" "$corpus" 2>&1 | tee "$build/fuzz-$target.log" | grep -E "DONE|Done|stat::|ERROR|crash" || true
echo "log: $build/fuzz-$target.log"
