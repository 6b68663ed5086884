#!/usr/bin/env bash
# Fuzzes the parsers for real with clang's libFuzzer under AddressSanitizer + UBSan.
#
#   fuzz/run.sh [target|all] [seconds]     default: all targets, 60 seconds each
#
# Builds the fuzz targets in build/libfuzzer (the player's too), then runs each named target for
# the given time over a copy of its seed corpus (build/libfuzzer/corpus/<target>, which keeps
# what earlier runs found), so the seeds in the tree stay as they are. Up to MORIVA_JOBS
# targets (default 4) run at once, at low priority; each one's log is
# build/libfuzzer/logs/<target>.log. Crashes, leaks, timeouts and out-of-memory inputs land in
# fuzz/findings/<target>/. Exits non-zero when a target found something.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-all}
seconds=${2:-60}
jobs=${MORIVA_JOBS:-4}
# Not build/fuzz: that is where the main build keeps its fuzz/ folder, whose seed replay
# tests would vanish from its CTest list once this build took the place over.
build="$root/build/libfuzzer"

cmake -S "$root" -B "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMORIVA_FUZZ=ON -DMORIVA_SANITIZE=address,undefined \
  -DMORIVA_WITH_PLAYER=ON -DMORIVA_WITH_TESTS=OFF -DMORIVA_WITH_BENCH=OFF >/dev/null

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

# Per-input time limits: a whole conversion of a few kilobytes has no business taking long.
timeout_of() {
  case $1 in
    conversion) echo 5 ;;
    *) echo 10 ;;
  esac
}

fuzz_one() {
  local name=$1
  local corpus="$build/corpus/$name"
  local findings="$root/fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$corpus/"
  # A target's known leaks in the libraries it drives: fuzz/<target>.lsan.
  local suppressions=""
  [ -f "$root/fuzz/$name.lsan" ] && suppressions="suppressions=$root/fuzz/$name.lsan"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=$suppressions \
    nice -n 10 "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout="$(timeout_of "$name")" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    >"$build/logs/$name.log" 2>&1
}

mkdir -p "$build/logs"
echo "== ${#targets[@]} targets for $seconds s each, $jobs at once"
declare -A running=()
status=0
finish_one() {
  # Waits for any running target and reports it.
  local pid
  wait -n -p pid "${!running[@]}" && result=0 || result=$?
  local name=${running[$pid]}
  unset "running[$pid]"
  local stats
  stats=$(grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$build/logs/$name.log" |
          grep -E 'stat::|DONE' | tr '\n' ' ')
  if [ "$result" -eq 0 ]; then
    echo "fuzz_$name: ok $stats"
  else
    echo "fuzz_$name: FOUND SOMETHING (see $build/logs/$name.log, fuzz/findings/$name/) $stats"
    status=1
  fi
}
for name in "${targets[@]}"; do
  while [ "${#running[@]}" -ge "$jobs" ]; do finish_one; done
  fuzz_one "$name" &
  running[$!]=$name
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done
exit $status
