#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: first the unit
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the threaded tests under
# ThreadSanitizer, then the whole suite of the main build (the GL and window tests under
# Xvfb), ending with CTest's summary. Exits non-zero when anything fails.
source "$(dirname "$0")/cmake/setup.sh"
cd "$MORIVA_ROOT"
moriva_install_packages

start=$(date +%s)
status=0
run_ctest() {
  # run_ctest <build dir> [ctest options...]; GL and window tests need a display.
  local dir=$1
  shift
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
    ctest --test-dir "$dir" --output-on-failure -j "$MORIVA_JOBS" "$@" || status=1
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
moriva_build build/asan -DMORIVA_SANITIZE=address,undefined -DMORIVA_WITH_BENCH=OFF -DMORIVA_WITH_PLAYER=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build/asan -L unit

if compgen -G "zek/*.cpp" >/dev/null; then
  echo "== ThreadSanitizer build"
  moriva_build build/tsan -DMORIVA_SANITIZE=thread -DMORIVA_WITH_BENCH=OFF
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$MORIVA_ROOT/tests/tsan.supp" \
    run_ctest build/tsan -L threads
fi

echo "== Main build"
moriva_build build
run_ctest build

echo "test.sh: $(( $(date +%s) - start )) s, $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
