#!/usr/bin/env bash
# cantoscore engrave-list on the corpus at 1000x800, into an empty cache:
# the wall time of the list engraved N scores at a time against the same
# list engraved one score at a time (the sum of one-at-a-time runs), and
# their ratio. Each run gets its own copy of the scores (the engraving
# writes a description beside each) and its own cache folder.
# Usage: bench/views/engrave_list.sh [build/bin] [corpus folder] [N, default: the processors]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
corpus=$(cd "${2:-${CANTORELLO_CORPUS:-$(dirname "$0")/../../../shared/corpus}}" && pwd)
jobs=${3:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The list of every score of the corpus, as a performer's list names them.
list_of() {  # $1: folder
  mkdir -p "$1"
  printf 'list of files CantorelloV3\r\n' >"$1/set.txt"
  find "$corpus" -maxdepth 1 -type f \( -name '*.xml' -o -name '*.mxl' -o -name '*.musicxml' \) -print0 |
    sort -z | while IFS= read -r -d '' score; do
      cp "$score" "$1/"
      printf '%s\r\n' "$(basename "$score")" >>"$1/set.txt"
    done
}

run() {  # $1: name, $2: jobs; prints the wall time in seconds
  list_of "$work/$1"
  local start end
  start=$(date +%s%N)
  "$bin/cantoscore" engrave-list "$work/$1/set.txt" --size 1000x800 --jobs "$2" --out "$work/$1-cache" \
    >"$work/$1.out" 2>&1 || true
  end=$(date +%s%N)
  awk -v ns=$(( end - start )) 'BEGIN { printf "%.1f", ns / 1e9 }'
}

one=$(run one 1)
many=$(run many "$jobs")
scores=$(( $(wc -l <"$work/one/set.txt") - 1 ))
prepared() { grep -c '^ok ' "$work/$1.out" || true; }
failed() { grep '^failed ' "$work/$1.out" || true; }
echo "engrave-list of $scores corpus scores at 1000x800, empty cache:"
echo "  one at a time: $one s ($(prepared one) prepared)"
echo "  $jobs at a time: $many s ($(prepared many) prepared)"
# No schedule beats the longest score alone, nor the sum shared by N.
longest=$(grep -o 'engraved in [0-9.]* s' "$work/one.out" | awk '$3 > m { m = $3 } END { print m + 0 }')
awk -v a="$many" -v b="$one" -v j="$jobs" -v l="$longest" \
  'BEGIN { best = (l > b / j ? l : b / j) / b
           printf "  wall time against the sum of one-at-a-time runs: %.2f (%d at a time; the best schedule %.2f: ", a / b, j, best
           printf "the longest score alone takes %.1f s, 1/%d of the sum %.1f s)\n", l, j, b / j }'
if [ -n "$(failed many)" ]; then
  echo "  not prepared:"
  failed many | sed 's/^/    /'
fi
