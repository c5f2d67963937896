// LilyPond's converter accepts every score the writer writes, as the
// engraving pipeline feeds it the performed score in the same layout.

#include <gtest/gtest.h>

#include "corpus.h"
#include "musicxmlread.h"
#include "musicxmlwrite.h"
#include "process.h"

using namespace musicxml;

// Each score goes the whole way: read, normalised, written to the scratch folder, then given to
// the converter.
TEST(Musicxml2ly, AcceptsEveryWrittenCorpusScore) {
    if (!on_path("musicxml2ly")) GTEST_SKIP() << "musicxml2ly is not installed";
    SKIP_WITHOUT_CORPUS();
    auto files = corpus_scores();
    if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    scratch_dir scratch;

    struct job {
        std::filesystem::path source, written;
    };
    std::vector<job> jobs;
    for (const auto& file : files) {
        load_result r = load_score(file.string());
        // A file the reader gives no score for is skipped, so this test judges only what the
        // writer puts out.
        if (!r.score) continue;
        normalise(*r.score);
        // The job count gives unique names, even where two corpus files share a name.
        auto written = scratch.path / (std::to_string(jobs.size()) + ".xml");
        ASSERT_TRUE(write_score(*r.score, written.string())) << file;
        jobs.push_back({file, written});
    }
    // Without this, a corpus that yields no score would pass with nothing converted.
    ASSERT_FALSE(jobs.empty());

    std::vector<std::filesystem::path> written;
    for (const job& j : jobs) written.push_back(j.written);
    const auto results = run_musicxml2ly_all(written, scratch.path);
    // The results keep the order of the files, so one index fits both lists.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(results[i].status, 0) << jobs[i].source.filename() << "\n" << error_tail(results[i]);
}
