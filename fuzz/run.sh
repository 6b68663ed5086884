#!/usr/bin/env bash
# Fuzzes the parsers for real with clang's libFuzzer under AddressSanitizer + UBSan.
#
#   fuzz/run.sh [target|all] [seconds]     default: all targets, 60 seconds each
#
# Builds the fuzz targets in build/libfuzzer, then runs each named target for the given time
# over a copy of its seed corpus (build/libfuzzer/corpus/<target>, which keeps what earlier runs
# found), so the seeds in the tree stay as they are. Crashes, leaks, timeouts and
# out-of-memory inputs land in fuzz/findings/<target>/. Exits non-zero when a target found
# something.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-all}
seconds=${2:-60}
jobs=${MORIVA_JOBS:-8}
# Not build/fuzz: that is where the main build keeps its fuzz/ folder, whose seed replay
# tests would vanish from its CTest list once this build took the place over.
build="$root/build/libfuzzer"

cmake -S "$root" -B "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMORIVA_FUZZ=ON -DMORIVA_SANITIZE=address,undefined \
  -DMORIVA_WITH_PLAYER=OFF -DMORIVA_WITH_TESTS=OFF -DMORIVA_WITH_BENCH=OFF >/dev/null

if [ "$target" = all ]; then
  targets=()
  for source in "$root"/fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    [ "$name" = replay ] || targets+=("$name")
  done
else
  [ -f "$root/fuzz/$target.cpp" ] || { echo "no fuzz target '$target' (fuzz/$target.cpp)" >&2; exit 2; }
  targets=("$target")
fi

cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

status=0
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  findings="$root/fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$corpus/"
  echo "== fuzz_$name for $seconds s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" || status=1
done
exit $status
