#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the normal build, then the
# tests marked for it again under AddressSanitizer and UndefinedBehaviorSanitizer, then every
# fuzz target for a short while.
# Runs headless: no display and no sound card are needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVAN_WERROR=ON >/dev/null
ninja -C build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVAN_SANITIZE=ON -DZORVAN_WERROR=ON >/dev/null
asan_tests=$(cd build-asan && ctest -N -L asan | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ -n "$asan_tests" ]; then
  # shellcheck disable=SC2086
  ninja -C build-asan -j"$jobs" $asan_tests
  (cd build-asan && ctest --output-on-failure -L asan -j"$jobs")
fi

# Every fuzz target briefly (clang, libFuzzer, sanitizers; build-fuzz/): a crash fails the run.
bash scripts/fuzz.sh all 20
