#!/usr/bin/env bash
# Checks the Debian package as a user's machine gets it:
#   tests/packaging/installed_package_test.sh PACKAGE.deb
# The package is unpacked into a temporary root (dpkg -x: the files as
# dpkg -i puts them, without touching this machine's own root); its
# declared dependencies, its desktop files, and its programs run from there:
# cantoscore engraves and plays the example from the installed data folder,
# cantocmd opens its installed script, and cantorello starts under its own X
# server with a fresh home and copies the installed example into it.
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/cantorello-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
failures=0
failed_before=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Says a group of checks passed, when none of it failed.
pass() {
  if [ "$failures" -eq "$failed_before" ]; then echo "ok: $*"; fi
  failed_before=$failures
}

dpkg -x "$deb" "$root"
data=$root/usr/share/cantorello

# What the package declares it needs: the programs it starts, the sound font
# it links, and the libraries dpkg-shlibdeps found in the programs.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in lilypond python3 timgm6mb-soundfont libwxgtk3.2 libfluidsynth3 liblua5.4 librtmidi libzip libcurl; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
pass "Depends: $depends"

# The programs on the PATH, the engine library beside them, and the whole of
# data/ in the data folder.
for program in cantorello cantoscore cantocmd; do
  [ -x "$root/usr/bin/$program" ] || fail "no usr/bin/$program"
done
[ -n "$(find "$root/usr/lib" -name librondel.so)" ] || fail "no librondel.so below usr/lib"
missing=$(cd "$source_dir/data" && find . -type f | while read -r f; do [ -f "$data/$f" ] || echo "$f"; done)
[ -z "$missing" ] || fail "data files missing from the package: $missing"
[ -s "$data/docs/playing.html" ] || fail "no help page docs/playing.html in the data folder"
for font in default_piano.sf2 guitare.sf2; do
  [ -s "$data/ressources/$font" ] || fail "ressources/$font does not lead to the sound font"
done
pass "programs, engine library and data folder"

# The desktop entry, its icons and file types, the manual pages.
desktop-file-validate "$root/usr/share/applications/cantorello.desktop" || fail "desktop-file-validate"
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/cantorello.png
  [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] || fail "icon $icon"
done
mkdir -p "$work/mime/packages"
cp "$root/usr/share/mime/packages/cantorello.xml" "$work/mime/packages/"
XDG_DATA_DIRS=$work update-mime-database "$work/mime" || fail "update-mime-database"
grep -qx 'application/vnd.recordare.musicxml:\*\.mxl' "$work/mime/globs" || fail "*.mxl type"
grep -qx 'application/vnd.recordare.musicxml+xml:\*\.musicxml' "$work/mime/globs" || fail "*.musicxml type"
grep -q '^ score-partwise application/vnd.recordare.musicxml+xml$' "$work/mime/XMLnamespaces" ||
  fail "MusicXML .xml files (root element score-partwise)"
for type in $(sed -n 's/^MimeType=//p' "$root/usr/share/applications/cantorello.desktop" | tr ';' ' '); do
  grep -q "^$type\$" "$work/mime/types" || fail "the desktop entry's $type is not defined"
done
for program in cantorello cantoscore cantocmd; do
  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || { fail "no manual page for $program"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
done
pass "desktop entry, icons, file types, manual pages"

# cantoscore from the installed root: the example engraved through LilyPond
# with the installed template, and played by the installed script.
example=$data/example/A_la_claire_fontaine.mxl
if out=$("$root/usr/bin/cantoscore" engrave "$example" --out "$work/pages" --size 1200x900 2>&1) &&
  grep -q '^pages: [1-9]' <<<"$out" && [ -s "$work/pages/cantorello_out-1.png" ]; then
  pass "installed cantoscore engraved the example: $(grep '^pages:' <<<"$out")"
else
  fail "installed cantoscore engrave: $out"
fi
presses=8
for ((k = 0; k < presses; ++k)); do
  printf '%d\t9\t0\t%d\t90\n%d\t8\t0\t%d\t0\n' $((k * 250)) $((60 + k)) $((k * 250 + 200)) $((60 + k))
done >"$work/keys.tsv"
if out=$("$root/usr/bin/cantoscore" play "$example" --keys "$work/keys.tsv" --midi "$work/played.mid" \
  --soundfont "$data/ressources/default_piano.sf2" 2>&1); then
  notes=$(python3 "$here/count_note_ons.py" "$work/played.mid")
  [ "$notes" -ge "$presses" ] || fail "installed cantoscore play: $notes note-ons for $presses presses"
  fluidsynth -ni -q -F "$work/played.wav" -r 44100 "$data/ressources/default_piano.sf2" "$work/played.mid" \
    >/dev/null 2>&1
  rms=$(sox "$work/played.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
  # Silence renders as zeros; the example's presses are quiet, but well above.
  awk -v r="$rms" 'BEGIN { exit !(r > 0.0003) }' || fail "the played example is silent (RMS $rms)"
  pass "installed cantoscore played the example: $notes note-ons, RMS $rms"
else
  fail "installed cantoscore play: $out"
fi

# cantocmd in a folder of its own: the installed default script.
mkdir "$work/console"
out=$(cd "$work/console" && printf 'help\nexit\n' | timeout 60 "$root/usr/bin/cantocmd" 2>&1) || true
if grep -q 'Return code rondel_open =OK' <<<"$out" && grep -q 'panic' <<<"$out"; then
  pass "installed cantocmd runs its installed script"
else
  fail "installed cantocmd: $out"
fi

# cantorello with a fresh home: the first start copies the installed
# examples and resources into the user folder and opens its window.
home=$work/home
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/.config "$here/../support/with-xvfb.sh" bash -c '
  "$1" & pid=$!
  for _ in $(seq 1 60); do
    sleep 0.5
    kill -0 $pid 2>/dev/null || break
    [ -f "$HOME/CantorelloV3/A_la_claire_fontaine.mxl" ] && xdotool search --name CantorelloV3 >/dev/null && break
  done
  status=0
  kill -0 $pid 2>/dev/null || status=1
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  exit $status' _ "$root/usr/bin/cantorello" >"$work/window.log" 2>&1 || fail "installed cantorello ended: $(cat "$work/window.log")"
for f in A_la_claire_fontaine.mxl fairy_chords.png ressources/gm.txt ressources/default_piano.sf2; do
  [ -s "$home/CantorelloV3/$f" ] || fail "the first start did not copy $f"
done
pass "installed cantorello started with a fresh home"

if [ "$failures" -ne 0 ]; then
  echo "installed package: $failures failures" >&2
  exit 1
fi
echo "installed package: all checks passed"
