#!/usr/bin/env bash
# Frame time of the whole show on this machine's OpenGL (Mesa llvmpipe when headless) at
# 640 x 480 and 50 frames per second, through the capture path without writing files:
# median and 99th percentile, and the 99th percentile as a share of a 60 Hz frame (16.7 ms).
# Usage: bench/show_frametime.sh [build-dir]
set -euo pipefail
build=${1:-build}
[ -x "$build/capture" ] || { echo "build $build first (ninja -C $build)" >&2; exit 1; }
line=$("$build/capture" --data "$build" --no-write --stats --quiet --fps 50 --size 640x480 2>/dev/null)
echo "$line"
p99=$(echo "$line" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')
awk -v p="$p99" 'BEGIN { printf "p99 / 16.7 ms budget = %.2f (goal: below 1)\n", p / 16.7 }'
