#!/usr/bin/env bash
# playdemo.sh <player> <xwindow> <screens dir>
#
# Plays both story scripts through once on the current DISPLAY with scripted input, as a
# user would with the mouse. test.lua: every wait, option 0 of the choice, a save at the
# right-hand position, the restart, and a load of that save from the chooser. sample.lua:
# both branches of its choice, a save in the second branch and its load. Run it in the
# player's working directory (build/stage). Screenshots (test-*.png, sample-*.png) and the
# player's output (<story>.out, <story>.err) go to the screens directory. Returns once the
# player has ended each time (it closes the window at the end).
set -uo pipefail

player=$1
xwindow=$2
screens=$3
mkdir -p "$screens"
rm -f "$screens"/*.png "$screens"/*.out "$screens"/*.err

fail() {
  echo "playdemo: $*" >&2
  echo "--- player output" >&2
  cat "$out" "$err" >&2
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 1
}

# launch <story> <first trace line>: starts the player on the script and finds its window.
launch() {
  story=$1
  out="$screens/$story.out"
  err="$screens/$story.err"
  rm -rf save
  MORIVA_TRACE=1 "$player" "$story.lua" >"$out" 2>"$err" &
  pid=$!
  # SDL replaces its first window while it sets the video mode: look once the script runs.
  await "$2"
  window=""
  for _ in $(seq 1 200); do
    window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the player ended before it opened its window"
    sleep 0.05
  done
  [ -n "$window" ] || fail "no window"
  xdotool windowfocus --sync "$window" 2>/dev/null
}

# await <line> [n]: waits until the player has printed the trace line n times (up to 30 s).
await() {
  for _ in $(seq 1 600); do
    [ "$(grep -cxF -- "$1" "$out")" -ge "${2:-1}" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the player ended before \"$1\""
    sleep 0.05
  done
  fail "no \"$1\""
}

# finish: closes the window; the player must end with status 0.
finish() {
  "$xwindow" close "$window"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "the player ended with status $status"
}

# Pixels of the 800 x 600 window.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
next() { click 400 30; }  # above the message area, away from every button
# save and load open their pages; slot 0 is the upper left one.
save() { click 80 465; await "screen save"; shot "$1" 0.3; click 200 130; }
load() { click 80 525; await "screen load"; shot "$1" 0.3; click 200 130; }
escape() { xdotool key --window "$window" Escape; }
shot() { sleep "${2:-0.1}"; "$xwindow" shot "$window" "$screens/$story-$1.png" || fail "no screenshot $story-$1"; }

launch test "wait _0 テスト開始"
shot 01-start; next
await 'choice _1 "test0.png" "test1.png" null'; shot 03-choice; click 400 135
await "wait 0_0 モデルの設定、左"; shot 05-left 0.5; next
await "wait 0_1 中央"; shot 06-centre 0.3; next
await "wait 0_2 右"; shot 07-right 0.3
save 07-save-page
await "banner save/_0000にsaveしました"; escape; next
await "wait 0_3 跳ぶ"; shot 08-jump 0.25; next
await "wait 0_4 playEffect"; shot 09-effect 0.15; next
await "wait 0_5 visibleItem"; shot 10-item 0.3; next
await "wait 0_6 playMorph"; shot 11-morph 1; next
await "wait 0_7 stopMorph"; shot 12-stopmorph 0.3; next
await "wait 0_8 テスト終了"; shot 14-end; next
await "wait _0 テスト開始" 2
load 15-load-page
await "banner loadしました"; shot 16-loaded 0.2
finish

# The two options of the sample's choice: the upper and the lower button.
sun() { click 640 165; }
stars() { click 640 285; }
question='choice _3 Stay in the sun Wait for the stars'

launch sample "title"
shot 00-title 0.5; click 400 248  # start
await "wait _0 A sunny morning on the hill."; shot 01-morning; next
await "page _1 1/3"; shot 02-long-page1 0.2; next
await "page _1 2/3"; shot 02-long-page2 0.2; next
await "page _1 3/3"; shot 02-long-page3 0.2; next
await "wait _2 Someone comes up the path."; shot 02-path 0.5; next
await "$question"; shot 03-choice 0.5; sun
await 'wait 0_0 Then I need my hat.'; shot 04-sun-hat 0.5; next
await "wait 0_1 She jumps for joy."; shot 05-sun-jump 0.3; next
await 'wait 0_2 See you tomorrow!'; shot 06-sun-goodbye 0.3; next
await "wait 0_3 The end."; shot 07-sun-end; next
await "title" 2; sleep 0.3; click 400 248
await "wait _0 A sunny morning on the hill." 2; next
await "page _1 1/3" 2; next; await "page _1 2/3" 2; next; await "page _1 3/3" 2; next
await "wait _2 Someone comes up the path." 2; next
await "$question" 2; stars
await "wait 1_0 The sun goes down and the stars come out."; shot 08-stars 0.5; next
await "wait 1_1 A spark flies up into the night."; shot 09-stars-spark 0.15
save 09-save-page
await "banner save/_0000にsaveしました"; escape; next
await 'wait 1_2 See you tomorrow!'; shot 10-stars-goodbye 0.3; next
await "wait 1_3 The end."; next
await "title" 3; shot 10-title-again 0.3
click 400 344; await "screen load"; shot 11-load-page 0.3; click 200 130  # the title's load
await "banner loadしました"; shot 12-loaded 0.2
finish

echo "playdemo: walked through test.lua and sample.lua; screenshots in $screens"
