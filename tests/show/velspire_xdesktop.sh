#!/usr/bin/env bash
# velspire on an X desktop as a viewer has it: a window manager and a 1280 x 1024 screen
# without a 640 x 480 mode. The program reports that the mode cannot be set; after the box is
# answered the show must cover the screen with the picture filling its width and black bars
# above and below. xdesktop_check answers the box, judges the screen and keeps a screenshot.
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
SDL_VIDEODRIVER=x11 "$exe" >stdout.txt 2>stderr.txt &
vel=$!
pids+=($vel)
"$check" "$shot" 120
status=$?
kill -0 "$vel" 2>/dev/null || { tail -5 stderr.txt; fail "velspire ended early"; }
[ "$status" -eq 0 ] || fail "the screen did not show the letterboxed show (screenshot: $shot)"
echo "PASS (screenshot: $shot)"
