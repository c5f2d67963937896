#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for
# SECONDS (default 60), seeded with the MusicXML corpus.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
corpus=${CANTORELLO_CORPUS:-$(pwd)/../shared/corpus}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCANTORELLO_FUZZ=ON -DCANTORELLO_GUI=OFF -DCANTORELLO_WERROR=ON >/dev/null
cmake --build build-fuzz --target musicxml_load_fuzz

# New inputs go to a working folder; the shared corpus is only read.
work=build-fuzz/fuzz-corpus/load_score
mkdir -p "$work" build-fuzz/fuzz-artifacts
seeds=()
[ -d "$corpus" ] && seeds+=("$corpus")
ASAN_OPTIONS=detect_leaks=1 build-fuzz/bin/musicxml_load_fuzz \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=200000 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/fuzz-artifacts/ \
  "$work" "${seeds[@]}"
