#!/usr/bin/env bash
# The skips of a test run, for its summary, from the skip log the test
# programs append to (CANTORELLO_SKIP_LOG, one line per skip:
# "KIND<tab>what: why", tests/support/test_main.cpp): first the ordinary skips
# (each one a failure in CI), then, loudly, the tests that did not run because
# the checkout has no corpus folder.
#   tests/support/skip-summary.sh LOG
set -euo pipefail
log=$1
skipped=$(awk -F '\t' '$1 == "skipped" { print "  " $2 }' "$log")
absent=$(awk -F '\t' '$1 == "corpus absent" { print "  corpus absent: " $2 }' "$log")
if [ -n "$skipped" ]; then
  echo "skipped tests$([ "${CI:-}" = true ] && echo ' (each one failed the run)'):"
  echo "$skipped"
else
  echo "no skipped tests"
fi
if [ -n "$absent" ]; then
  echo "CORPUS ABSENT: $(wc -l <<<"$absent") test(s) did not run, this checkout has no corpus folder" \
    "(../shared/corpus, or give one with CANTORELLO_CORPUS); not a failure:"
  echo "$absent"
fi
