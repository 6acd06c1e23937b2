#!/usr/bin/env bash
# Installs the Debian packages one of the Makefile's commands needs:
#   install-deps.sh run     what `make run` needs: the build and the file choosers
#   install-deps.sh test    what `make test` needs: the build and the tests' tools
#   install-deps.sh fuzz    what `make fuzz` needs: the build and clang
#   install-deps.sh bench   what the benchmarks (-DZK_BENCH=ON, bench/) need
# With no argument it installs every group. (LuaJIT and LÖVE are installed by
# the comparison scripts that use them.)
# Idempotent: packages already present are left alone, and the package lists
# are refreshed only when something is missing. As root it asks nothing;
# otherwise it goes through sudo.
set -euo pipefail

# Every build: the compiler and the libraries the runner, the demo builder and
# the developer tools link. The GL driver (Mesa) draws where no other is installed.
BUILD=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libsdl2-dev libx11-dev libxrandr-dev libepoxy-dev libgl1-mesa-dri
  glslang-dev glslang-tools libspirv-cross-c-shared-dev spirv-tools
  zlib1g-dev libpng-dev libjpeg-dev libgif-dev libjson-c-dev libfreetype-dev libfontconfig-dev
  libbox2d-dev libopenal-dev libalut-dev libvorbisidec-dev libogg-dev libmpg123-dev libzip-dev
  libcurl4-openssl-dev libffi-dev
)

# Playing: the desktop's file chooser for a game's open and save dialogs, and
# for the game file when none is named.
RUN=(zenity)

# The tone writer (tools/tonegen) that the tests, the fuzz seeds and the
# benchmarks make their sound files with: the Vorbis and mp3 encoders.
TONES=(libvorbis-dev libmp3lame-dev)

# The tests: GoogleTest; the X server the window tests start for themselves,
# with its fonts (so the dialogs open on it as on a desktop), the X clients
# that find the dialogs (xwininfo, xprop) and press their buttons (xdotool),
# the window managers (evilwm, openbox) the full-screen tests run the game
# under, xrandr that splits their screen into monitors and changes its size,
# xwd that reads it back,
# the file chooser the dialog tests stop and kill (zenity); the font
# the text tests draw with; the file systems the save tests mount (as root),
# and the ACL tools they give saves an ACL with; strace, whose fault injection
# kills a run before a chosen system call; groff, which renders the manual
# page for its test; ip, which gives the broadcast test's network of its own a
# link and a route; libfuse3's headers for the slow and hung disk the start
# tests mount.
TEST=(
  libgtest-dev libgmock-dev libx11-dev
  xvfb xauth xfonts-base x11-utils x11-xserver-utils x11-apps xdotool evilwm openbox zenity
  fonts-dejavu-core groff-base
  exfat-fuse exfatprogs ntfs-3g fusefat dosfstools xfsprogs btrfs-progs acl strace iproute2
  libfuse3-dev
  "${TONES[@]}"
)

# The fuzz targets: clang with libFuzzer and the sanitizers' run-time.
FUZZ=(clang llvm libclang-rt-dev "${TONES[@]}")

# The benchmarks: Google Benchmark, GoogleTest (the game-playing benchmarks
# use its support code) and Lua 5.4 for bench/compare_lua.py.
BENCH=(libbenchmark-dev libgtest-dev python3 lua5.4 "${TONES[@]}")

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then groups=(run test fuzz bench); fi

PACKAGES=("${BUILD[@]}")
for g in "${groups[@]}"; do
  case $g in
    run) PACKAGES+=("${RUN[@]}") ;;
    test) PACKAGES+=("${TEST[@]}") ;;
    fuzz) PACKAGES+=("${FUZZ[@]}") ;;
    bench) PACKAGES+=("${BENCH[@]}") ;;
    *)
      echo "install-deps: unknown group '$g' (run, test, fuzz or bench)" >&2
      exit 2
      ;;
  esac
done

# One query for them all (a query per package took seconds on a desktop):
# dpkg-query lists each package it knows, its state first ("ii" installed,
# "hi" installed and held, a third letter for an error such as a half-made
# install); one it has never heard of it leaves out.
declare -A have=()
while read -r state name; do
  case $state in ?i) have[$name]=1 ;; esac
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)

missing=()
for p in "${PACKAGES[@]}"; do
  if [ -z "${have[$p]:-}" ]; then
    have[$p]=1 # each named once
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
