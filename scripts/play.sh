#!/usr/bin/env bash
# Sets up the machine, builds the engine and the show's data, and plays VELSPIRE.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
if [ ! -x build/velspire ]; then
  echo "play: the show cannot play yet: the velspire program was not built." >&2
  exit 1
fi
for f in scene1.dzn scene2.dzn scene3.dzn velspire.ogg; do
  if [ ! -f "build/data/$f" ]; then
    echo "play: the show cannot play yet: build/data/$f is missing." >&2
    exit 1
  fi
done
cd build
exec ./velspire
