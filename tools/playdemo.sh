#!/usr/bin/env bash
# playdemo.sh <player> <xwindow> <screens dir>
#
# Plays the test scenario through once on the current DISPLAY with scripted input, as a
# user would with the mouse: every wait, option 0 of the choice, a save at the right-hand
# position, the restart, and a load of that save from the chooser. Run it in the player's
# working directory (build/stage). Screenshots and the player's output go to the screens
# directory. Returns once the player has ended (it closes the window at the end).
set -uo pipefail

player=$1
xwindow=$2
screens=$3
mkdir -p "$screens"
rm -f "$screens"/*.png "$screens"/player.out "$screens"/player.err
rm -rf save

MORIVA_TRACE=1 "$player" >"$screens/player.out" 2>"$screens/player.err" &
pid=$!

fail() {
  echo "playdemo: $*" >&2
  echo "--- player output" >&2
  cat "$screens/player.out" "$screens/player.err" >&2
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 1
}

# await <line>: waits until the player has printed the trace line (up to 30 s).
await() {
  for _ in $(seq 1 600); do
    grep -qxF -- "$1" "$screens/player.out" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the player ended before \"$1\""
    sleep 0.05
  done
  fail "no \"$1\""
}

# SDL replaces its first window while it sets the video mode: look once the script runs.
await "wait _0 テスト開始"
window=""
for _ in $(seq 1 200); do
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the player ended before it opened its window"
  sleep 0.05
done
[ -n "$window" ] || fail "no window"
xdotool windowfocus --sync "$window" 2>/dev/null

# Pixels of the 800 x 600 window.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
next() { click 400 30; }  # above the message area, away from every button
shot() { sleep "${2:-0.1}"; "$xwindow" shot "$window" "$screens/$1.png" || fail "no screenshot $1"; }

shot 01-start; next
await 'choice _1 "test0.png" "test1.png" null'; shot 03-choice; click 400 135
await "wait 0_0 モデルの設定、左"; shot 05-left 0.5; next
await "wait 0_1 中央"; shot 06-centre 0.3; next
await "wait 0_2 右"; shot 07-right 0.3
click 80 465  # save
await "banner save/_0000にsaveしました"; next
await "wait 0_3 跳ぶ"; shot 08-jump 0.25; next
await "wait 0_4 playEffect"; shot 09-effect 0.15; next
await "wait 0_5 visibleItem"; shot 10-item 0.3; next
await "wait 0_6 playMorph"; shot 11-morph 1; next
await "wait 0_7 stopMorph"; shot 12-stopmorph 0.3; next
await "wait 0_8 テスト終了"; shot 14-end; next
await "wait _0 テスト開始"
click 80 525  # load
shot 15-chooser 0.5
click 400 60  # the newest save, in the first slot
await "banner loadしました"; shot 16-loaded 0.2

"$xwindow" close "$window"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the player ended with status $status"
echo "playdemo: walked through the scenario; screenshots in $screens"
