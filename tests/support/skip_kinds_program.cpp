// A test program of the three skips the test main tells apart, run by
// skip_kinds_test.sh with a choice of --gtest_filter and environment.
#include <gtest/gtest.h>

#include "support/corpus.h"

TEST(Skips, NeedsTheCorpus) {
    SKIP_WITHOUT_CORPUS() << " (a score of it)";
    SUCCEED();
}

TEST(Skips, NeedsAComponent) { GTEST_SKIP() << "the component is not installed"; }

// Says the corpus is absent when it is not: an ordinary skip.
TEST(Skips, SaysCorpusAbsentWrongly) { GTEST_SKIP() << cantorello::testing::corpusAbsentMark << "wrongly"; }
