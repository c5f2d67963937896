#!/usr/bin/env bash
# Start-up time to a shown frame with the bundled example, then the
# program's processor use over 10 s with nothing played, under its own X
# server and a fresh home. Usage: bench/app/idle_cpu.sh [build/bin]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
work=$(mktemp -d)
trap 'kill "$app" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"
# A first run copies the example and resources; the measured start is the next one.
"$bin/cantorello" >/dev/null 2>&1 &
app=$!
for _ in $(seq 300); do xdotool search --name "CantorelloV3 - " >/dev/null 2>&1 && break; sleep 0.02; done
sleep 1
kill "$app"; wait "$app" 2>/dev/null || true

start=$(date +%s%N)
"$bin/cantorello" >/dev/null 2>&1 &
app=$!
until xdotool search --onlyvisible --name "CantorelloV3 - A_la_claire_fontaine" >/dev/null 2>&1; do
  sleep 0.005
done
shown=$(date +%s%N)
echo "start-up to shown frame with the example: $(( (shown - start) / 1000000 )) ms (target: under 1500 ms)"

sleep 3
ticks=$(getconf CLK_TCK)
read -r u1 s1 < <(awk '{print $14, $15}' "/proc/$app/stat")
t1=$(date +%s%N)
sleep 10
read -r u2 s2 < <(awk '{print $14, $15}' "/proc/$app/stat")
t2=$(date +%s%N)
awk -v d=$(( u2 + s2 - u1 - s1 )) -v hz="$ticks" -v ns=$(( t2 - t1 )) \
  'BEGIN { printf "idle processor use: %.2f %% of one core over %.1f s (target: at most 2 %%)\n", 100 * d / hz / (ns / 1e9), ns / 1e9 }'
