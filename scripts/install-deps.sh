#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need
# (but LuaJIT and LÖVE, which only the comparison scripts that use them install).
# Idempotent: packages already present are left alone, and the package lists
# are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  clang llvm libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libepoxy-dev libx11-dev
  glslang-dev glslang-tools libspirv-cross-c-shared-dev spirv-cross spirv-tools
  zlib1g-dev libpng-dev libjpeg-dev libgif-dev libjson-c-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libbox2d-dev libopenal-dev libalut-dev libvorbisidec-dev libogg-dev libmpg123-dev libzip-dev
  libvorbis-dev libmp3lame-dev
  libcurl4-openssl-dev libffi-dev
  xvfb xauth mesa-utils libgl1-mesa-dri
  # The X server's fonts, so the runner's dialogs open on it as on a desktop,
  # and the X clients the tests find and answer those dialogs with.
  xfonts-base x11-utils xdotool
  lua5.4
  exfat-fuse exfatprogs ntfs-3g
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
