#!/usr/bin/env bash
# Regenerates the fuzz seed corpora in fuzz/corpus/<target>/ with the demo system's own tools
# (dznc, kyrc, dvenc, soundtrack and fuzzseeds from the normal build in build/): small files,
# so that the targets run fast and the repository stays small. The kept crash cases in
# fuzz/regressions/ are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVAN_WERROR=ON >/dev/null
fi
ninja -C build -j2 dznc kyrc dvenc soundtrack fuzzseeds

work=$(mktemp -d /tmp/zorvan-seeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{jpeg,tga,bitmap,png}
build/fuzz/fuzzseeds "$work"

corpus=fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"/{dzn,kyr,dv,jpeg,tga,bitmap,ogg,names}
cp "$work"/jpeg/* "$corpus/jpeg/"
cp "$work"/tga/* "$corpus/tga/"
cp "$work"/bitmap/* "$corpus/bitmap/"

# DZN documents: every bitmap kind, shapes, a sprite with a tween, a removal.
cp "$work"/png/*.png "$work/"
cat >"$work/doc.json" <<'JSON'
{
  "frames": 12,
  "bitmaps": {
    "icons": "icons.png",
    "photo": {"file": "photo.png", "kind": "jpeg", "quality": 30},
    "glow": {"file": "glow.png", "kind": "jpeg-alpha", "quality": 30},
    "flat": {"file": "glow.png"}
  },
  "shapes": {
    "panel": {"bitmap": "icons", "rect": [2, 2, 10, 6]},
    "tile": {"bitmap": "photo", "rect": [0, 0, 16, 16], "fill": {"x": 2, "y": 2, "scale": 2}}
  },
  "sprites": {
    "spinner": {"frames": 4, "timeline": [
      {"frame": 0, "place": {"depth": 0, "shape": "tile", "pivot": [8, 8], "x": 8, "y": 8}},
      {"frame": 0, "tween": {"depth": 0, "duration": 3, "to": {"rotation": 90}}}
    ]}
  },
  "timeline": [
    {"frame": 0, "place": {"depth": 1, "shape": "panel"}},
    {"frame": 0, "place": {"depth": 2, "bitmap": "glow", "x": 20, "y": 10, "alpha": 0.5, "tint": "#ff8000"}},
    {"frame": 1, "place": {"depth": 3, "sprite": "spinner", "name": "spin1", "x": 30, "y": 15, "scale": 0.5}},
    {"frame": 2, "place": {"depth": 4, "bitmap": "flat", "x": 5, "y": 5}},
    {"frame": 8, "remove": {"depth": 2}}
  ]
}
JSON
cat >"$work/tiny.json" <<'JSON'
{"frames": 3, "bitmaps": {"icons": "icons.png"},
 "timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "icons", "x": 1, "y": 1}}]}
JSON
build/tools/dznc/dznc -q -o "$corpus/dzn/doc.dzn" "$work/doc.json"
build/tools/dznc/dznc -q -o "$corpus/dzn/tiny.dzn" "$work/tiny.json"

# 3D scenes: primitives, a hierarchy with tracks, a camera with tracks, lights.
cat >"$work/scene.json" <<'JSON'
{
  "materials": {"plain": {"diffuse": "#ff8000", "ambient": [0.1, 0.2, 0.3]}},
  "nodes": [
    {"name": "group", "position": [1, 2, 3], "pivot": [0.5, 0, 0], "scale": 2,
     "tracks": {"rotation": [{"frame": 0, "value": 0}, {"frame": 20, "value": {"axis": [1, 0, 1], "degrees": 90}}]},
     "children": [{"name": "box", "mesh": {"primitive": "cube"}, "material": "plain", "flags": ["transparent"]}]},
    {"name": "floor", "mesh": {"primitive": "plane"},
     "tracks": {"position": {"type": "linear", "keys": [{"frame": 0, "value": [0, 0, 0]}, {"frame": 10, "value": [0, 0, 1]}]}}},
    {"name": "cam", "camera": {"position": [0, -10, 0], "target": [0, 0, 0]},
     "tracks": {"position": [{"frame": 0, "value": [0, -10, 0]}, {"frame": 30, "value": [3, -8, 2]}]}},
    {"name": "top", "camera": {"position": [0, 0, 10], "target": [0, 0, 0], "fov": 60}},
    {"name": "lamp", "light": {"position": [4, 5, 6]}}
  ]
}
JSON
build/tools/kyrc/kyrc -q -o "$corpus/kyr/scene.kyr" "$work/scene.json"

# DV videos: two procedural sources, a few frames each, small pictures.
build/tools/dvenc/dvenc -p rings -n 4 -k 2 -s 32x24 "$corpus/dv/rings.dv" >/dev/null
build/tools/dvenc/dvenc -p bars -n 3 -q 20 -s 16x16 "$corpus/dv/bars.dv" >/dev/null

# Ogg Vorbis: one short bar of the show's synthesizer.
cat >"$work/tiny.score" <<'SCORE'
title seed
tempo 240
meter 4
steps 4
seed 1
tail 0
instrument kick wave=kick gain=0.8
instrument bell wave=triangle attack=0.002 decay=0.2 sustain=0 release=0.1 gain=0.3 pan=-0.2
pattern k 1
  X . . . x . . . X . . . x . . .
pattern b 1
  C5 . E5 . G5 . . . C5 . E5 . G5 . . .
section only 1
  kick k
  bell b
SCORE
build/tools/soundtrack/soundtrack --quality -0.1 "$work/tiny.score" "$corpus/ogg/tiny.ogg" >/dev/null

# Surface instance names, as a document's sprites carry them.
printf '%s' 'video(intro.dv,128)' >"$corpus/names/video"
printf '%s' 'scene(ship.kyr,cam,0,128)' >"$corpus/names/scene"
printf '%s' 'scene(city.kyr,top camera,4294967295,64)' >"$corpus/names/scene-wrap"

du -sh "$corpus"/* | sed 's/^/fuzz-corpus: /'
