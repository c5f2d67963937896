#!/usr/bin/env bash
# Draws the pictures of the set-up wizard's pages (data/wizard_*.jpg, 400 x
# 220) with ImageMagick: a keyboard for the MIDI inputs, a sound module for
# the outputs, a loudspeaker, a spotlight, a score, a chord grid, a computer
# keyboard. Run it again after changing a drawing; the pictures are kept in
# the sources, so a build does not need it.
set -eu
out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/data"}
W=400
H=220
font=DejaVu-Sans
bold=DejaVu-Sans-Bold

# A picture: a soft background, the drawing (MVG on standard input), a caption.
picture() {
  local name=$1 caption=$2 top=$3 bottom=$4 ink=${5:-'#2b3a55'}
  local drawing
  drawing=$(cat)
  convert -size ${W}x${H} "gradient:${top}-${bottom}" \
    -stroke none -draw "$drawing" \
    -font "$bold" -pointsize 22 -fill "$ink" -gravity southwest \
    -annotate +14+10 "$caption" \
    -strip -quality 85 -sampling-factor 4:2:0 "$out/wizard_$name.jpg"
}

# Five staff lines from x1 to x2 with the top line at y, 12 pixels apart.
staff() {
  local x1=$1 x2=$2 y=$3
  for i in 0 1 2 3 4; do
    echo "stroke '#333333' stroke-width 2 line $x1,$((y + i * 12)) $x2,$((y + i * 12))"
  done
}

# A quarter note whose head is centred at x,y.
note() {
  local x=$1 y=$2 colour=${3:-'#222222'}
  echo "stroke none fill '$colour' ellipse $x,$y 8,6 0,360"
  echo "stroke '$colour' stroke-width 2 line $((x + 7)),$y $((x + 7)),$((y - 38))"
}

# A piano keyboard of `n` white keys from x,y.
keyboard() {
  local x=$1 y=$2 n=$3 kw=22 kh=90
  for ((k = 0; k < n; k++)); do
    echo "stroke '#444444' stroke-width 1 fill white rectangle $((x + k * kw)),$y $((x + k * kw + kw)),$((y + kh))"
  done
  for ((k = 0; k < n - 1; k++)); do
    case $((k % 7)) in 2 | 6) continue ;; esac
    echo "stroke none fill '#1a1a1a' rectangle $((x + k * kw + 15)),$y $((x + k * kw + 29)),$((y + 56))"
  done
}

welcome() {
  {
    echo "stroke none font '$bold' font-size 40 fill '#2b3a55' text 92,50 'Cantorello'"
    staff 30 370 100
    note 120 124
    note 160 118
    note 200 112
    note 240 106 '#c0392b'
    note 280 112
    note 320 124
  } | picture welcome "Welcome" '#fdf6e3' '#e8eef8'
}

midi_in() {
  {
    keyboard 20 40 11
    echo "stroke '#555555' stroke-width 5 fill none bezier 262,70 310,40 330,150 352,118"
    echo "stroke '#333333' stroke-width 2 fill '#dddddd' circle 360,110 360,86"
    # The five pins of a DIN plug, on the upper half of a circle.
    for pin in 348,110 352,102 360,98 368,102 372,110; do
      echo "stroke none fill '#333333' circle $pin ${pin%,*},$((${pin#*,} + 3))"
    done
  } | picture midi_in "MIDI in: your keyboard" '#eef7ee' '#ffffff'
}

midi_out() {
  {
    echo "stroke '#333333' stroke-width 2 fill '#cfd8e3' roundrectangle 24,40 150,130 8,8"
    echo "stroke none fill '#2b3a55' rectangle 34,50 140,116"
    echo "stroke '#333333' stroke-width 2 fill '#aab4c0' rectangle 70,130 104,146"
    echo "stroke '#555555' stroke-width 5 fill none bezier 150,90 200,40 220,150 250,100"
    echo "stroke '#333333' stroke-width 2 fill '#3d3d3d' roundrectangle 250,66 382,136 6,6"
    for x in 268 296 324; do
      echo "stroke '#bbbbbb' stroke-width 2 fill '#777777' circle $x,88 $((x + 8)),88"
    done
    echo "stroke none fill '#27ae60' rectangle 348,82 370,94"
    echo "stroke '#888888' stroke-width 1 fill '#222222' rectangle 262,108 372,126"
  } | picture midi_out "MIDI out: a sound module" '#f3eefa' '#ffffff'
}

audio() {
  {
    echo "stroke '#333333' stroke-width 2 fill '#555555' rectangle 110,80 150,140"
    echo "stroke '#333333' stroke-width 2 fill '#777777' polygon 150,80 200,40 200,180 150,140"
    # Sound waves: arcs of 90 degrees around the cone's mouth, drawn as
    # short lines (this ImageMagick strokes the last stretch of a polyline
    # thin).
    for r in 30 55 80; do
      awk -v r=$r 'BEGIN {
        for (a = -45; a < 45; a += 5) {
          x1 = 200 + r * cos(a * 3.14159 / 180); y1 = 110 + r * sin(a * 3.14159 / 180)
          x2 = 200 + r * cos((a + 5) * 3.14159 / 180); y2 = 110 + r * sin((a + 5) * 3.14159 / 180)
          printf "stroke \x27#2980b9\x27 stroke-width 4 stroke-linecap round line %d,%d %d,%d\n", x1, y1, x2, y2
        } }'
    done
  } | picture audio "Audio output" '#eaf4fb' '#ffffff'
}

dmx() {
  {
    echo "stroke none fill '#fff3b0' fill-opacity 0.8 polygon 140,70 172,58 330,190 90,190"
    echo "stroke none fill '#b0e0ff' fill-opacity 0.6 polygon 262,70 290,82 370,190 200,190"
    echo "stroke '#222222' stroke-width 2 fill '#333333' fill-opacity 1 polygon 120,40 170,20 182,56 132,76"
    echo "stroke '#222222' stroke-width 2 fill '#333333' polygon 250,50 296,60 290,92 244,82"
    echo "stroke '#444444' stroke-width 4 line 60,24 340,24"
  } | picture dmx "DMX lights" '#1f2633' '#3a4356' '#f4f4f4'
}

playscore() {
  {
    staff 20 380 30
    local x=60
    for y in 66 60 54 60 66 72 66 60; do
      if [ "$x" = 180 ]; then
        note $x $y '#c0392b'
        echo "stroke none fill '#c0392b' rectangle $((x - 10)),98 $((x + 16)),104"
      else
        note $x $y
      fi
      x=$((x + 40))
    done
    keyboard 122 124 7
  } | picture playscore "" '#fdf6e3' '#ffffff'
}

improvise() {
  {
    local chords=(C Am F G7 C Am7 Dm7 G7)
    for i in 0 1 2 3 4 5 6 7; do
      local col=$((i % 4)) row=$((i / 4))
      local x=$((30 + col * 86)) y=$((28 + row * 70))
      local fill='#ffffff'
      [ "$i" = 2 ] && fill='#ffe08a'
      echo "stroke '#2b3a55' stroke-width 2 fill '$fill' rectangle $x,$y $((x + 80)),$((y + 60))"
      echo "stroke none fill '#2b3a55' font '$bold' font-size 24 text $((x + 14)),$((y + 40)) '${chords[$i]}'"
    done
  } | picture improvise "" '#eef7ee' '#ffffff'
}

pckeyboard() {
  {
    local rows=("1234567890" "QWERTYUIOP" "ASDFGHJKL;" "ZXCVBNM,./")
    for r in 0 1 2 3; do
      local line=${rows[$r]}
      for ((k = 0; k < 10; k++)); do
        local x=$((24 + r * 12 + k * 33)) y=$((20 + r * 40))
        echo "stroke '#555555' stroke-width 1 fill '#f4f4f4' roundrectangle $x,$y $((x + 29)),$((y + 34)) 4,4"
        echo "stroke none fill '#333333' font '$font' font-size 14 text $((x + 9)),$((y + 22)) '${line:$k:1}'"
      done
    done
  } | picture pckeyboard "" '#eaf4fb' '#ffffff'
}

end() {
  {
    echo "stroke '#27ae60' stroke-width 8 fill none circle 200,96 200,30"
    echo "stroke '#27ae60' stroke-width 12 fill none polyline 166,98 192,124 238,70"
  } | picture end "Ready to play" '#fdf6e3' '#e8eef8'
}

mkdir -p "$out"
welcome
midi_in
midi_out
audio
dmx
playscore
improvise
pckeyboard
end
