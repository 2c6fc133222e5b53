#!/usr/bin/env bash
# velspire on an X desktop as a viewer has it: a window manager and a 1280 x 1024 screen
# without a 640 x 480 mode. Without options the program reports that the mode cannot be set;
# after the box is answered the show must cover the screen with the picture filling its width
# and black bars above and below. With --desktop the same, without any box. With --window the
# window is resized while the show plays, and keeps the letterbox in its new shape. xdesktop_check
# answers the box, judges the screen and keeps a screenshot of each run.
#   velspire_xdesktop.sh VELSPIRE XDESKTOP_CHECK DATA SCREENSHOT.png
set -u
exe=$1 check=$2 data=$3 shot=$4
tmp=$(mktemp -d)
pids=()
# Asks a process to end, then makes it: a velspire waiting on its message box does not end on
# SIGTERM (the box's own process keeps it waiting), and nothing here may hang.
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  for p in "${pids[@]}"; do stop "$p"; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The server picks a display number nobody uses and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
n=""
for _ in $(seq 100); do
  n=$(tr -dc '0-9' <"$tmp/display")
  [ -n "$n" ] && break
  sleep 0.1
done
[ -n "$n" ] || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$n"
openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)
sleep 1

cp -r "$data" "$tmp/data"
cd "$tmp"
# One run of velspire with the given options, judged by xdesktop_check with its own.
watch() {
  local picture=$1 options=$2 checks=$3
  SDL_VIDEODRIVER=x11 "$exe" $options >stdout.txt 2>stderr.txt &
  local vel=$!
  pids+=($vel)
  "$check" $checks "$picture" 60
  local status=$?
  kill -0 "$vel" 2>/dev/null || { tail -5 stderr.txt; fail "velspire $options ended early"; }
  stop "$vel"
  [ "$status" -eq 0 ] || fail "velspire $options: the screen did not show the letterboxed show ($picture)"
  echo "velspire $options: letterboxed ($picture)"
}
watch "$shot" "" ""
watch "${shot%.png}-desktop.png" "--desktop" "--no-box"
# A window the viewer makes wide, then tall, while the show plays.
watch "${shot%.png}-wide.png" "--window 800x600" "--resize 1000x400"
watch "${shot%.png}-tall.png" "--window 800x600" "--resize 500x700"
echo "PASS"
