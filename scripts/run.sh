#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Cantorello and starts it on the
# bundled example. Without a display it says so and does the headless part.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
bin=build/bin
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/cantorello" ]; then
  exec "$bin/cantorello"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the headless part instead."
fi
if [ -x "$bin/cantoscore" ] && "$bin/cantoscore" --help 2>&1 | grep -q engrave; then
  out=$(mktemp -d)
  "$bin/cantoscore" engrave "$bin/example/A_la_claire_fontaine.mxl" --out "$out" --size 1000x1400
  echo "Pages of the example are in $out"
elif [ -x "$bin/cantocmd" ]; then
  cd "$bin" && exec ./cantocmd cantocmd.lua
fi
