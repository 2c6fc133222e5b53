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
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A display number nobody uses.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
  n=$((n + 1))
  [ "$n" -lt 200 ] || fail "no free X display number"
done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$n" ] || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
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
  "$check" $checks "$picture" 120
  local status=$?
  kill -0 "$vel" 2>/dev/null || { tail -5 stderr.txt; fail "velspire $options ended early"; }
  kill "$vel"
  wait "$vel" 2>/dev/null
  [ "$status" -eq 0 ] || fail "velspire $options: the screen did not show the letterboxed show ($picture)"
  echo "velspire $options: letterboxed ($picture)"
}
watch "$shot" "" ""
watch "${shot%.png}-desktop.png" "--desktop" "--no-box"
# A window the viewer makes wide, then tall, while the show plays.
watch "${shot%.png}-wide.png" "--window 800x600" "--resize 1000x400"
watch "${shot%.png}-tall.png" "--window 800x600" "--resize 500x700"
echo "PASS"
