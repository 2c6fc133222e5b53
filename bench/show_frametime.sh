#!/usr/bin/env bash
# Frame time of the whole show on this machine's OpenGL (Mesa llvmpipe when headless) at
# 640 x 480 and at 1280 x 960, 50 frames per second, through the capture path without writing
# files: median and 99th percentile of each size, and the 99th percentile as a share of a
# 60 Hz frame (16.7 ms; the goal at 640 x 480 is below 1). Then, at 640 x 480, the cost of
# the 3D scene against a baseline measured in the same run: the median frame of scene 2's drop
# (40-56 s, the 3D spire over the whole stage) over that of scene 1's theme (16-32 s, 2D only).
# Usage: bench/show_frametime.sh [build-dir] [sizes...]   (default sizes: 640x480 1280x960)
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(640x480 1280x960)
[ -x "$build/capture" ] || { echo "build $build first (ninja -C $build)" >&2; exit 1; }
for size in "${sizes[@]}"; do
  line=$("$build/capture" --data "$build" --no-write --stats --quiet --fps 50 --size "$size" 2>/dev/null)
  echo "$size: $line"
  p99=$(echo "$line" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')
  awk -v p="$p99" -v s="$size" 'BEGIN { printf "%s: p99 / 16.7 ms budget = %.2f\n", s, p / 16.7 }'
done
median() { sed -n 's/.*median \([0-9.]*\) ms.*/\1/p'; }
base=$("$build/capture" --data "$build" --no-write --stats --quiet --fps 25 --from 16 --to 32 2>/dev/null | median)
drop=$("$build/capture" --data "$build" --no-write --stats --quiet --fps 25 --from 40.1 --to 56 2>/dev/null | median)
awk -v b="$base" -v d="$drop" 'BEGIN { printf "640x480: 3D drop median %.2f ms / 2D theme median %.2f ms = %.2f\n", d, b, d / b }'
