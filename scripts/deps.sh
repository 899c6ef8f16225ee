#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the game need.
# Idempotent: packages already present are left alone, and the package lists
# are refreshed only when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config make python3 lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libsdl2-dev
  libjson-c-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libbz2-dev
  libffi-dev
  libbox2d-dev
  libcurl4-openssl-dev libssl-dev
  libzip-dev unzip
  libvorbisidec-dev libogg-dev libvorbis-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libfreetype-dev fonts-dejavu-core
  libimgui-dev
  clang libclang-rt-14-dev
  libepoxy-dev libx11-dev
  xvfb xauth x11-apps x11-utils libgl1-mesa-dri libegl1 libegl-mesa0
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
