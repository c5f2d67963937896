#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs them one
# after the other, sharing SECONDS (default 60) equally:
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# Targets: musicxml_load_fuzz (any bytes as a score), description_compile_fuzz
# (a score description compiled with small corpus scores), file_list_fuzz (a
# list of files), chord_grid_fuzz (a chord grid read by the improvisation
# script). Seeds: the MusicXML corpus and tests/fuzz/seeds/<target>; new
# inputs go to build-fuzz/fuzz-corpus/<target>, findings to
# build-fuzz/fuzz-artifacts/<target>-*. FUZZ_NO_BUILD=1 runs what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
all=(musicxml_load_fuzz description_compile_fuzz file_list_fuzz chord_grid_fuzz)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
corpus=${CANTORELLO_CORPUS:-$(pwd)/../shared/corpus}
export CANTORELLO_CORPUS="$corpus"
# description_compile_fuzz compiles corpus scores: without the corpus folder
# it does not run, and says so (in the test run's skip log too).
if [ ! -d "$corpus" ]; then
  kept=()
  for target in "${targets[@]}"; do
    if [ "$target" = description_compile_fuzz ]; then
      echo "corpus absent: $target does not run (no folder $corpus)" >&2
      if [ -n "${CANTORELLO_SKIP_LOG:-}" ]; then
        printf 'corpus absent\tscripts/fuzz.sh: %s: no folder %s\n' "$target" "$corpus" >>"$CANTORELLO_SKIP_LOG"
      fi
    else
      kept+=("$target")
    fi
  done
  targets=("${kept[@]}")
  [ ${#targets[@]} -eq 0 ] && exit 0
fi

if [ "${FUZZ_NO_BUILD:-}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCANTORELLO_FUZZ=ON -DCANTORELLO_GUI=OFF -DCANTORELLO_WERROR=ON >/dev/null
  cmake --build build-fuzz --target "${targets[@]}"
fi

each=$(( seconds / ${#targets[@]} ))
[ "$each" -lt 1 ] && each=1
mkdir -p build-fuzz/fuzz-artifacts
status=0
for target in "${targets[@]}"; do
  # New inputs go to a working folder; the shared corpus and the seeds are
  # only read.
  work=build-fuzz/fuzz-corpus/$target
  mkdir -p "$work"
  seeds=()
  [ -d "tests/fuzz/seeds/$target" ] && seeds+=("tests/fuzz/seeds/$target")
  [ "$target" = musicxml_load_fuzz ] && [ -d "$corpus" ] && seeds+=("$corpus")
  echo "== $target for $each s"
  if ! ASAN_OPTIONS=detect_leaks=1 "build-fuzz/bin/$target" \
      -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 -max_len=200000 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz-artifacts/$target-" \
      "$work" "${seeds[@]}"; then
    echo "$target found a fault: see build-fuzz/fuzz-artifacts/$target-*" >&2
    status=1
  fi
done
exit "$status"
