#!/usr/bin/env bash
# Time from the start of the player to the first wait of a story whose first message is
# N characters long (English words), for each N given; and whether the window still
# closes at once then. Usage: bench/firstwait.sh <player> <stage> [N ...]
# Runs under the current DISPLAY (use xvfb-run). A run that takes more than LIMIT seconds
# (default 150) is reported as such and ended.
set -u
player=$1 stage=$2
shift 2
limit=${LIMIT:-150}
for n in "${@:-1600 6400 12800 100000}"; do
  dir=$(mktemp -d)
  cp -r "$stage"/. "$dir"/
  python3 - "$n" > "$dir/long.lua" <<'PY'
import sys
n = int(sys.argv[1])
words = "the quick brown fox jumps over the lazy dog while three friends are together ".split()
text, i = "", 0
while len(text) < n:
    text += words[i % len(words)] + " "
    i += 1
print('message("%s")\nwait()' % text[:n])
PY
  start=$(date +%s.%N)
  (cd "$dir" && MORIVA_TRACE=1 exec "$player" long.lua > out.txt 2> err.txt) &
  pid=$!
  result="over ${limit} s"
  while kill -0 $pid 2>/dev/null; do
    if grep -q '^wait ' "$dir/out.txt" 2>/dev/null; then
      result=$(python3 -c "print('%.3f s' % ($(date +%s.%N) - $start))")
      break
    fi
    if python3 -c "import sys; sys.exit(0 if $(date +%s.%N) - $start > $limit else 1)"; then break; fi
    sleep 0.01
  done
  # The close request: how long the player takes to end after it.
  closeStart=$(date +%s.%N)
  kill -TERM $pid 2>/dev/null
  for _ in $(seq 1 500); do kill -0 $pid 2>/dev/null || break; sleep 0.01; done
  if kill -0 $pid 2>/dev/null; then closed="still running 5 s after SIGTERM"; kill -KILL $pid; else
    closed=$(python3 -c "print('ended %.2f s after SIGTERM' % ($(date +%s.%N) - $closeStart))"); fi
  wait $pid 2>/dev/null
  echo "$n characters: first wait $result; $closed"
  rm -rf "$dir"
done
