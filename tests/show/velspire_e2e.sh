#!/usr/bin/env bash
# Runs velspire in a temporary directory holding a copy of the built data/.
#   velspire_e2e.sh MODE VELSPIRE DATA-DIR [DZNINSPECT]
#   plays   — the whole show: the documents pass the inspector, and the show must end
#             normally, no sooner than its main timelines last.
#   missing — scene2.dzn removed: it must stop with exit status 255 and the loader's message.
#   options — the viewing options: help and version, and bad options refused before anything
#             starts.
#   nosound — no audio output device: without options it stops with a plain sentence before
#             the library's error and no ALSA or JACK chatter; --silent plays the show on the
#             system clock (three short documents stand in for the show).
set -u
mode=$1 exe=$2 data=$3 inspect=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$data" "$tmp/data"
cd "$tmp"
fail() { echo "FAIL: $*"; exit 1; }
# Sum of the main timelines' frame counts, as the inspector reads them:
#   "  movies[0] main timeline: 1000 frames, 4321 commands"
show_frames() {
  local total=0 f frames
  for f in data/scene1.dzn data/scene2.dzn data/scene3.dzn; do
    frames=$("$inspect" --brief "$f" | sed -n 's/^  movies\[0\] main timeline: \([0-9]*\) frames.*/\1/p')
    [ -n "$frames" ] || fail "dzninspect gives no main timeline for $f"
    total=$((total + frames))
  done
  echo "$total"
}

le32() {
  local v=$1
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))"
}
# A document of $1 empty frames: the smallest playable document with a longer frame list.
tiny_dzn() {
  local n=$1 i
  printf 'DZN!'
  le32 $((48 + 8 * n))                      # R
  le32 0; le32 0; le32 0; le32 0; le32 24; le32 1  # design: one timeline, listed at 24
  le32 28                                   # movies[0]
  le32 0; le32 48; le32 0; le32 "$n"; le32 0     # the main timeline, its frames at 48
  for ((i = 0; i < n; i++)); do le32 0; le32 0; done
  le32 4; le32 0; le32 16; le32 24; le32 32      # relocation table
}

case "$mode" in
  plays)
    [ -x "$inspect" ] || fail "plays needs the inspector"
    for f in data/scene1.dzn data/scene2.dzn data/scene3.dzn; do
      "$inspect" --brief "$f" >inspect.txt 2>&1 || { cat inspect.txt; fail "$f fails the inspector"; }
    done
    start=$(date +%s%N)
    "$exe" >stdout.txt 2>stderr.txt
    status=$?
    end=$(date +%s%N)
    elapsed=$(( (end - start) / 1000000000 ))
    echo "velspire ran ${elapsed}s, exit status $status"
    [ "$status" -eq 0 ] || { cat stderr.txt; fail "exit status $status"; }
    # The show lasts as long as its three main timelines: numFrames / 25 seconds each.
    min=$(( $(show_frames) / 25 - 2 ))
    [ "$elapsed" -ge "$min" ] || fail "ended after ${elapsed}s, before ${min}s"
    grep -q "fatal error!" stderr.txt && fail "a fatal error was reported"
    echo "PASS"
    ;;
  missing)
    rm data/scene2.dzn
    "$exe" >stdout.txt 2>stderr.txt
    status=$?
    echo "exit status $status"
    cat stderr.txt
    [ "$status" -eq 255 ] || fail "exit status $status, expected 255"
    grep -qF "fatal error!" stderr.txt || fail "no fatal error box"
    grep -qF "size = interfaces.file->loadFileToTemp(dznfile) (file zintra(413)) returned 0x0" stderr.txt \
      || fail "the loader's message is missing"
    echo "PASS"
    ;;
  options)
    "$exe" --help >help.txt 2>&1 || fail "--help: exit status $?"
    for o in --desktop --window; do grep -qF -- "$o" help.txt || fail "--help does not list $o"; done
    "$exe" --version >version.txt 2>&1 || fail "--version: exit status $?"
    grep -qF "Zorvan demo system v0.98" version.txt || fail "--version: $(cat version.txt)"
    # Refused with status 2 and a message naming the fault; no window is opened for them.
    refuse() {
      local expect=$1
      shift
      "$exe" "$@" >stdout.txt 2>stderr.txt
      local status=$?
      [ "$status" -eq 2 ] || fail "velspire $*: exit status $status, expected 2"
      grep -qF -- "$expect" stderr.txt || fail "velspire $*: no '$expect' in: $(cat stderr.txt)"
    }
    refuse "unknown option '--bogus'" --bogus
    refuse "--window takes WxH" --window 800
    refuse "--window takes WxH" --window 8x8
    refuse "--window takes WxH" --window 1280x960x2
    refuse "--window takes WxH" --window 20000x600
    refuse "unknown option '--fast'" --window 800x600 --fast
    echo "PASS"
    ;;
  nosound)
    mkdir home
    printf 'pcm.!default { type hw card 42 }\nctl.!default { type hw card 42 }\n' >home/.asoundrc
    export HOME=$PWD/home
    for k in 1 2 3; do tiny_dzn 25 >"data/scene$k.dzn"; done
    "$exe" >stdout.txt 2>stderr.txt
    status=$?
    echo "without a device: exit status $status"
    cat stderr.txt
    [ "$status" -eq 255 ] || fail "exit status $status, expected 255"
    grep -qF "No audio output device could be opened" stderr.txt || fail "no plain sentence"
    grep -qF "in Pa_OpenDefaultStream(&sStream->paStream,0,2,paInt16,SAMPLE_RATE,0x2000,0,paCallback,sStream)" \
      stderr.txt || fail "the guard's text is missing"
    grep -qE "ALSA lib|jack|Cannot connect" stderr.txt && fail "library chatter on stderr"
    "$exe" --help | grep -qF -- "--silent" || fail "--help does not list --silent"
    start=$(date +%s%N)
    "$exe" --silent >stdout.txt 2>stderr.txt
    status=$?
    elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "--silent: exit status $status after ${elapsed_ms} ms"
    [ "$status" -eq 0 ] || { cat stderr.txt; fail "--silent: exit status $status"; }
    grep -qE "fatal error!|ALSA lib|jack" stderr.txt && { cat stderr.txt; fail "--silent: a fatal error or library chatter"; }
    # Three documents of 25 frames: a second each on the clock.
    [ "$elapsed_ms" -ge 2900 ] || fail "--silent ended after ${elapsed_ms} ms, before the 3 s its documents last"
    echo "PASS"
    ;;
  *) fail "unknown mode $mode" ;;
esac
