#!/usr/bin/env bash
# Installs the Debian 12 packages the engine, its tools and its tests need.
# Only what is missing is installed; a machine that has everything is left alone.
# `setup.sh --fuzz` installs what the fuzz build needs instead.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  libogg-dev libvorbis-dev
  libjpeg62-turbo-dev zlib1g-dev
  libavcodec-dev libavformat-dev libswscale-dev libpostproc-dev
  libassimp-dev assimp-testmodels
  nlohmann-json3-dev libpng-dev libfreetype-dev fonts-dejavu-core
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libzydis-dev libsdl2-ttf-dev binutils xvfb xauth
  openbox libx11-dev
  wine wine64 libwine gcc-mingw-w64-x86-64-win32
)

# Only for the fuzz build (scripts/fuzz.sh, which passes --fuzz): clang and its fuzzer and
# sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES=("${FUZZ_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
