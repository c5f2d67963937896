#!/usr/bin/env bash
# Installs every Debian package that Cantorello's build, tests and run need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config ninja-build ccache clang libclang-rt-14-dev
  # libraries the program links
  libwxgtk3.2-dev libpugixml-dev liblua5.4-dev lua5.4 librtmidi-dev libasound2-dev
  libjack-jackd2-dev libfluidsynth-dev libserialport-dev libzip-dev zlib1g-dev libcurl4-openssl-dev
  # the offline help page, made from docs/playing.md at build time
  python3-markdown
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  # real components the tests drive
  jackd2 fluidsynth timgm6mb-soundfont socat sox xvfb xauth imagemagick xdotool
  # engraving
  lilypond python3
  # the Debian package (CPack's DEB generator, dpkg-shlibdeps) and its checks
  dpkg-dev file desktop-file-utils shared-mime-info man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime scheduling; answer no without a prompt.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: installed ${#missing[@]} packages"
