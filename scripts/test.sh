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
# Tests that time real MIDI and sound (label engine: JACK servers, the score
# follower's milliseconds) run one at a time after the others, so that the
# LilyPond and window tests do not take the processor from under them; a
# shared machine can still delay one, so each gets a second try.
ctest --test-dir build --output-on-failure -j "$jobs" -LE engine
ctest --test-dir build --output-on-failure -j 1 -L engine --repeat until-pass:2

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCANTORELLO_SANITIZE=ON -DCANTORELLO_GUI=OFF
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit
ctest --test-dir build-asan --output-on-failure -j 1 -L engine --repeat until-pass:2

if [ -x scripts/fuzz.sh ] && command -v clang++ >/dev/null; then
  scripts/fuzz.sh 60
fi
