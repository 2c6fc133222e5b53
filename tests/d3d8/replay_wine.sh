#!/bin/sh
# Records the Direct3D scenes of the back-end tests through our runtime, replays the stream
# natively and, as a Windows program, against Wine's Direct3D 8 (Mesa llvmpipe under Xvfb, a
# prefix made for this run), and compares the frames. Exit 77 (skipped) without Wine.
# usage: replay_wine.sh BUILD_DIR MEAN_LIMIT
set -eu
B=$1
LIMIT=$2
T=$(mktemp -d)
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT
mkdir "$T/native" "$T/wine"
ZORVAN_D3D8_RECORD="$T/stream.d3d8" "$B/tests/d3d8/test_d3d8" \
  --gtest_filter='CompareWithOpenGL.*:D3DBackEnd.QuadBlendingAndANullTexture:D3DBackEnd.EveryNodeFlagsStateIsRestored' >/dev/null
# A few moments of the show through renderer 16, when the build has made its data.
if [ -x "$B/capture" ] && [ -f "$B/data/scene1.dzn" ]; then
  mkdir "$T/show" "$T/shownative" "$T/showwine"
  (cd "$B" && ZORVAN_D3D8_RECORD="$T/show.d3d8" ./capture --renderer 16 --from 20 --to 60 --fps 0.1 \
     --out "$T/show" --no-audio -q)
fi
for s in stream show; do
  [ -f "$T/$s.d3d8" ] || continue
  out="$T/native"; [ "$s" = show ] && out="$T/shownative"
  "$B/d3d8replay" "$T/$s.d3d8" "$out" 2>"$T/native.log"
  cat "$T/native.log"
  grep -q ", 0 results differ" "$T/native.log"
done

if ! command -v wine >/dev/null || ! command -v xvfb-run >/dev/null || [ ! -f "$B/d3d8replay-win64.exe" ]; then
  echo "no Wine, Xvfb or MinGW build: the Wine replay is skipped"
  exit 77
fi
export WINEPREFIX="$T/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LIBGL_ALWAYS_SOFTWARE=1
# The prefix is made on the same display the replay uses: the desktop process wineboot starts
# serves the later programs, and without a display Wine's Direct3D finds no OpenGL.
xvfb-run -a -s "-screen 0 1024x768x24" sh -c \
  'wineboot -i >/dev/null 2>&1; wine "$0" "Z:$1/stream.d3d8" "Z:$1/wine";
   if [ -f "$1/show.d3d8" ]; then wine "$0" "Z:$1/show.d3d8" "Z:$1/showwine"; fi' "$B/d3d8replay-win64.exe" "$T" \
  2>"$T/wine.log" || true
grep -v "^X connection" "$T/wine.log" || true
wineserver -k 2>/dev/null || true
"$B/d3d8replay" --compare "$T/native" "$T/wine" "$LIMIT"
if [ -f "$T/show.d3d8" ]; then
  "$B/d3d8replay" --compare "$T/shownative" "$T/showwine" "$LIMIT"
fi
