#!/usr/bin/env bash
# The program's own processor use with nothing played (its threads, the
# engraving worker's too, not LilyPond's), over 10 s while LilyPond engraves
# a long score not yet engraved (the corpus' Gounod) and over 10 s once its
# pages are there, under its own X server and a fresh home.
# Usage: bench/views/background_idle.sh [build/bin] [corpus folder]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
. "$(dirname "$0")/../support/processor_use.sh"
corpus=$(cd "${2:-${CANTORELLO_CORPUS:-$(dirname "$0")/../../../shared/corpus}}" && pwd)
work=$(mktemp -d)
app=""
xvfb=""
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$work/display") HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"

# The settings of a program set up already (no MIDI keyboard chosen on
# purpose, so no set-up wizard), opening the Gounod.
user=$HOME/CantorelloV3
mkdir -p "$user" "$XDG_CONFIG_HOME/CantorelloV3"
cp "$corpus/CharlesGounod_Meditation.xml" "$user/"
printf 'initialized=1\n[edit]\nfileName=%s\n[main]\nwidth=1200\nheight=900\n[mididevice/midiin]\n0=none\n' \
  "$user/CharlesGounod_Meditation.xml" \
  >"$XDG_CONFIG_HOME/CantorelloV3/CantorelloV3.conf"
"$bin/cantorello" >/dev/null 2>&1 &
app=$!
log=$user/ressources/tmp/cantorello_log.txt

# The full layout has placed its notes once its positions are read (the
# opening measures' lines come marked as such).
placed() { grep -v "opening measures" "$log" 2>/dev/null | grep -q "Read Lilypond index positions"; }
# The engraving of the opening measures comes first; then the full layout
# runs for twenty seconds or so.
sleep 8
if xdotool search --name "Midi setting" >/dev/null 2>&1; then
  echo "the set-up wizard is open: the measure would be of a dialog" >&2
  exit 1
fi
if placed || ! grep -q "newLayout file" "$log" 2>/dev/null; then
  echo "LilyPond is not engraving the Gounod: nothing to measure" >&2
  exit 1
fi
processor_use "$app" "while LilyPond engraves the Gounod"
placed && echo "(the full layout came during the measure)"
for _ in $(seq 600); do placed && break; sleep 1; done
sleep 3
processor_use "$app" "once its pages are there"
