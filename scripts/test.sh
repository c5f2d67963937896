#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Cantorello and runs every test:
#   1. the release build and all CTest tests;
#   2. a sanitizer (ASan+UBSan) build running the unit, window and engine
#      tests (the window tests under their own X servers);
#   3. a ThreadSanitizer build running the engine, device and input-queue
#      tests;
#   4. the bounded fuzz runs, when clang is there.
# After step 1 the Debian package is made from the release build and checked
# unpacked into a temporary root (tests/packaging).
# A skipped test is a failure in CI (CI=true, as .ci/run sets it); elsewhere
# skips are allowed and listed at the end. The one skip CI allows is a test
# that needs the MusicXML corpus in a checkout without its folder (the set-up
# cannot install it): the summary lists each one as "corpus absent". Only the tests labelled "timing"
# (they time real MIDI or sound on a shared machine) get a second try when
# they fail, and every second try is listed at the end.
# CANTORELLO_JOBS sets the parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CANTORELLO_JOBS:-$(nproc)}

scripts/setup-debian.sh

# The compiler cache makes a run after another (CI on a fresh checkout of
# the same place) build in a fraction of the time; CMake takes the launcher
# from the environment when it configures a new build folder.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi

summary_dir=$(mktemp -d "${TMPDIR:-/tmp}/cantorello-test.XXXXXX")
export CANTORELLO_SKIP_LOG="$summary_dir/skipped"
retries="$summary_dir/retries"
notes="$summary_dir/notes"
: >"$CANTORELLO_SKIP_LOG"
: >"$retries"
: >"$notes"
started=$SECONDS

summary() {
  local status=$?
  echo
  echo "=== test summary ($(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s)"
  if [ -s "$retries" ]; then
    echo "second tries of timing tests (a flake to look at, even when it passed):"
    sed 's/^/  /' "$retries"
  else
    echo "no second tries"
  fi
  tests/support/skip-summary.sh "$CANTORELLO_SKIP_LOG"
  [ -s "$notes" ] && cat "$notes"
  rm -rf "$summary_dir"
  [ "$status" -eq 0 ] && echo "all tests passed" || echo "FAILED (status $status)"
  exit "$status"
}
trap summary EXIT

# ctest in build dir $1 with the remaining arguments. A failed test that is
# labelled "timing" is run once more, and the retry is noted; any other
# failure fails the run.
run_ctest() {
  local dir=$1
  shift
  if ctest --test-dir "$dir" --output-on-failure "$@"; then return 0; fi
  local failed_log="$dir/Testing/Temporary/LastTestsFailed.log"
  [ -s "$failed_log" ] || return 1
  local timing
  timing=$(ctest --test-dir "$dir" -N -L timing | sed -n 's/^ *Test *#[0-9]*: *//p')
  local name again=()
  while IFS=: read -r _ name; do
    if ! grep -qx "$name" <<<"$timing"; then
      echo "$name failed and is not a timing test: no second try" >&2
      return 1
    fi
    again+=("$name")
  done <"$failed_log"
  for name in "${again[@]}"; do
    if ctest --test-dir "$dir" --output-on-failure -R "^${name}\$"; then
      echo "$dir: $name failed, passed on its second try" >>"$retries"
    else
      echo "$dir: $name failed twice" >>"$retries"
      return 1
    fi
  done
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCANTORELLO_WERROR=ON
cmake --build build -j "$jobs"
# Tests that time real MIDI and sound (label engine: JACK servers, the score
# follower's milliseconds) run one at a time after the others, so that the
# LilyPond and window tests do not take the processor from under them.
run_ctest build -j "$jobs" -LE engine
run_ctest build -j 1 -L engine

# The Debian package made from that build, unpacked into a temporary root:
# the installed programs engrave, play and start on the example from there.
CANTORELLO_JOBS=$jobs scripts/package.sh
tests/packaging/installed_package_test.sh build/package/cantorello_*.deb

# ASan+UBSan, the windows included: the frame, its input queue and the views
# run sanitized under their own X servers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCANTORELLO_SANITIZE=ON -DCANTORELLO_WERROR=ON \
  -DCANTORELLO_BENCH=OFF
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
run_ctest build-asan -j "$jobs" -L 'unit|window' -LE engine
run_ctest build-asan -j 1 -L engine
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# ThreadSanitizer where the threads are: the engine and its devices (JACK
# MIDI and audio, FluidSynth, DMX), the program's binding to it, its MIDI
# input queue and the whole road from a JACK keyboard to a JACK output.
tsan_tests='rondel_host_test|rondel_devices_logic_test|rondel_devices_synth_test|rondel_devices_dmx_test|engine_binding_test|devices_test|app_logic_test|rondel_devices_midi_test|rondel_devices_engine_test|devices_jack_test'
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTORELLO_TSAN=ON -DCANTORELLO_GUI=OFF \
  -DCANTORELLO_WERROR=ON -DCANTORELLO_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target cantorello_data ${tsan_tests//|/ }
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
run_ctest build-tsan -j 1 -R "^($tsan_tests)\$"
unset TSAN_OPTIONS

if [ -x scripts/fuzz.sh ] && command -v clang++ >/dev/null; then
  scripts/fuzz.sh 60
fi
