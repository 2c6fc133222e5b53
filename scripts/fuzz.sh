#!/usr/bin/env bash
# Runs one fuzz target for a while: scripts/fuzz.sh TARGET SECONDS [RUNS]
# Installs clang and its fuzzer runtime if missing (scripts/setup.sh --fuzz), configures and
# builds the fuzz configuration in build-fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), then runs build-fuzz/fuzz/fuzz_TARGET with one worker on the
# seeds in fuzz/corpus/TARGET, the kept cases in fuzz/regressions/TARGET and the dictionary
# fuzz/dict/TARGET.dict. New inputs go to build-fuzz/corpus/TARGET (not into the repository);
# a crash or a leak is written to build-fuzz/crashes/ and makes the script fail.
# Targets: dzn kyr dv jpeg tga bitmap ogg names.
# With RUNS, a target also stops once it has run that many inputs (whichever comes first).
# `scripts/fuzz.sh all SECONDS` runs every target in turn.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
targets=(dzn kyr dv jpeg tga bitmap ogg names)

usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS [RUNS]   (TARGET: ${targets[*]} or all)" >&2
  exit 2
}
[ $# -eq 2 ] || [ $# -eq 3 ] || usage
target=$1
seconds=$2
runs=${3:-}
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "fuzz: SECONDS must be a whole number above 0, not '$seconds'" >&2; usage; }
if [ -n "$runs" ]; then
  [[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -gt 0 ] || { echo "fuzz: RUNS must be a whole number above 0, not '$runs'" >&2; usage; }
fi
if [ "$target" = all ]; then
  run=("${targets[@]}")
else
  found=""
  for t in "${targets[@]}"; do [ "$t" = "$target" ] && found=1; done
  [ -n "$found" ] || { echo "fuzz: no target '$target'" >&2; usage; }
  run=("$target")
fi

bash scripts/setup.sh --fuzz
if [ ! -f build-fuzz/build.ninja ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVAN_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
fi
programs=()
for t in "${run[@]}"; do programs+=("fuzz_$t"); done
ninja -C build-fuzz -j2 "${programs[@]}"

# Refusals long-jump out of the loaders, so everything a loader holds outside the engine's own
# heap must be given back before its fatal error: an input whose run leaves memory behind is a
# failure (LeakSanitizer), and so is a run that grows past -rss_limit_mb.
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
status=0
for t in "${run[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus" build-fuzz/crashes
  args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -detect_leaks=1 -print_final_stats=1
        -artifact_prefix="$root/build-fuzz/crashes/$t-")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="$root/fuzz/dict/$t.dict")
  [ -n "$runs" ] && args+=(-runs="$runs")
  echo "fuzz: $t for $seconds s${runs:+ or $runs inputs}"
  log=build-fuzz/fuzz-$t.log
  # The kept cases run first with the seeds: in this build a leak on a refusal shows too.
  inputs=("$corpus" "fuzz/corpus/$t")
  [ -d "fuzz/regressions/$t" ] && inputs+=("fuzz/regressions/$t")
  if ! "build-fuzz/fuzz/fuzz_$t" "${args[@]}" "${inputs[@]}" >"$log" 2>&1; then
    status=1
    echo "fuzz: $t FAILED; its report (and the input in build-fuzz/crashes/):" >&2
    grep -av '^#' "$log" | tail -40 >&2
  fi
  # The closing figures: executions, speed, edges reached.
  grep -aE '(DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" | sed "s/^/fuzz: $t: /"
done
exit $status
