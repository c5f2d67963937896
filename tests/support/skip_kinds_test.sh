#!/usr/bin/env bash
# What a test program exits with and logs for each kind of skip, in CI and
# elsewhere, and what the run's summary says of them.
#   skip_kinds_test.sh PROGRAM SKIP_SUMMARY
set -uo pipefail
program=$1
summary=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/cantorello-skip-kinds.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
failures=0

# filter | corpus folder | CI | exit code | kinds logged (sorted, comma-separated)
cases=(
  "NeedsTheCorpus|$work/none|true|0|corpus absent"
  "NeedsTheCorpus|$work/none||77|corpus absent"
  "NeedsTheCorpus|$work/corpus|true|0|"
  "NeedsAComponent|$work/none|true|1|skipped"
  "NeedsAComponent|$work/none||77|skipped"
  "NeedsTheCorpus:Skips.NeedsAComponent|$work/none|true|1|corpus absent,skipped"
  "SaysCorpusAbsentWrongly|$work/corpus|true|1|skipped"
)
for row in "${cases[@]}"; do
  IFS='|' read -r filter corpus ci want_rc want_kinds <<<"$row"
  log="$work/log"
  : >"$log"
  CI=$ci CANTORELLO_CORPUS=$corpus CANTORELLO_SKIP_LOG=$log \
    "$program" --gtest_filter="Skips.$filter" >"$work/out" 2>&1
  rc=$?
  kinds=$(cut -f1 "$log" | sort | paste -sd, -)
  if [ "$rc" != "$want_rc" ] || [ "$kinds" != "$want_kinds" ]; then
    echo "FAIL Skips.$filter corpus=$corpus CI=$ci: exit $rc (want $want_rc), logged '$kinds' (want '$want_kinds')"
    cat "$work/out"
    failures=$((failures + 1))
  fi
done

# The summary of a run whose log holds one skip of each kind.
: >"$work/log"
CI=true CANTORELLO_CORPUS="$work/none" CANTORELLO_SKIP_LOG="$work/log" \
  "$program" --gtest_filter='Skips.NeedsTheCorpus:Skips.NeedsAComponent' >/dev/null 2>&1
said=$(CI=true "$summary" "$work/log")
for want in "skipped tests (each one failed the run):" "Skips.NeedsAComponent: the component is not installed" \
    "CORPUS ABSENT: 1 test(s) did not run" "corpus absent: " "Skips.NeedsTheCorpus: no folder $work/none"; do
  if ! grep -qF -- "$want" <<<"$said"; then
    echo "FAIL summary lacks '$want':"
    echo "$said"
    failures=$((failures + 1))
  fi
done
if grep -q 'corpus absent: .*NeedsAComponent' <<<"$said"; then
  echo "FAIL the component's skip is listed as corpus absent:"
  echo "$said"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "all skip kinds as expected"
exit $((failures > 0))
