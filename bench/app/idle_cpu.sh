#!/usr/bin/env bash
# Start-up time to a shown frame with the bundled example, then the
# program's processor use over 10 s with nothing played, under its own X
# server and a fresh home. Usage: bench/app/idle_cpu.sh [build/bin]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
. "$(dirname "$0")/../support/processor_use.sh"
work=$(mktemp -d)
trap 'kill "$app" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=:$(cat "$work/display")
export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"
# A first run copies the example and resources; the measured start is the next one.
"$bin/cantorello" >/dev/null 2>&1 &
app=$!
for _ in $(seq 300); do xdotool search --name "CantorelloV3 - " >/dev/null 2>&1 && break; sleep 0.02; done
sleep 1
kill "$app"; wait "$app" 2>/dev/null || true
# The first run ends in the set-up wizard: the measured one starts as a
# program set up already, with no MIDI keyboard chosen on purpose.
printf 'initialized=1\n[edit]\nfileName=%s\n[mididevice/midiin]\n0=none\n' "$HOME/CantorelloV3/A_la_claire_fontaine.mxl" \
  >"$XDG_CONFIG_HOME/CantorelloV3/CantorelloV3.conf"

start=$(date +%s%N)
"$bin/cantorello" >/dev/null 2>&1 &
app=$!
until xdotool search --onlyvisible --name "CantorelloV3 - A_la_claire_fontaine" >/dev/null 2>&1; do
  sleep 0.005
done
shown=$(date +%s%N)
echo "start-up to shown frame with the example: $(( (shown - start) / 1000000 )) ms (target: under 1500 ms)"

idle() {  # $1: what is open
  sleep 3
  if xdotool search --name "Midi setting" >/dev/null 2>&1; then
    echo "the set-up wizard is open: the measure would be of a dialog" >&2
    exit 1
  fi
  processor_use "$app" "$1"
}
idle "example score"
kill "$app"; wait "$app" 2>/dev/null || true

# The chord grid of the example: improvisation mode follows the text each pass.
conf=$XDG_CONFIG_HOME/CantorelloV3/CantorelloV3.conf
sed -i "s|^fileName=.*|fileName=$HOME/CantorelloV3/claire_fontaine_chords.txt|" "$conf"
"$bin/cantorello" >/dev/null 2>&1 &
app=$!
until xdotool search --onlyvisible --name "CantorelloV3 - claire_fontaine_chords" >/dev/null 2>&1; do
  sleep 0.02
done
idle "example chord grid"
