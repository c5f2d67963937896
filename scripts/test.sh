#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Cantorello and runs every test:
#   1. the release build and all CTest tests;
#   2. a sanitizer (ASan+UBSan) build running the engine, console and unit tests;
#   3. the bounded fuzz runs, when clang is there.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup-debian.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCANTORELLO_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCANTORELLO_SANITIZE=ON -DCANTORELLO_GUI=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|engine'

if [ -x scripts/fuzz.sh ] && command -v clang++ >/dev/null; then
  scripts/fuzz.sh 60
fi
