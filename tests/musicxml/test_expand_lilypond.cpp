// LilyPond's converter accepts the performed score of every loadable corpus
// score, generated part and section bars included.
#include "test_expand_fixture.h"
#include "corpus.h"
#include "musicxmlwrite.h"
#include "process.h"

#include <gtest/gtest.h>


using namespace compile_fixture;
using musicxml::musicxmlcompile;

namespace {

TEST(ExpandLilypond, Musicxml2lyAcceptsEveryPerformedScore) {
    if (!on_path("musicxml2ly")) GTEST_SKIP() << "musicxml2ly is not installed";
    SKIP_WITHOUT_CORPUS();
    const auto files = corpus_scores();
    if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    // One folder for the whole run: the converter starts after the loop, when the written scores
    // must still be there.
    temp_folder f;
    struct job {
        std::filesystem::path source;
        // Where the performed score was written; the source beside it serves to name the score in
        // a failure message.
        std::string written;
    };
    std::vector<job> jobs;
    for (const auto& file : files) {
        if (!musicxml::load_score(file.string()).score) continue;
        // The number of jobs so far makes the names unique, because each score that gets through
        // adds one job. The first uses 0_in.xml, 0.txt and 0.xml; a score that is skipped uses up
        // no number.
        const std::string tag = std::to_string(jobs.size());
        musicxmlcompile c;
        c.input_path = f.file(tag + "_in.xml");
        c.set_files(f.file(tag + ".txt"), file.string());
        ASSERT_TRUE(c.load_and_compile(file.string(), false)) << file;
        const std::string out = f.file(tag + ".xml");
        ASSERT_TRUE(musicxml::write_score(*c.performed(), out)) << file;
        jobs.push_back({file, out});
    }
    ASSERT_FALSE(jobs.empty());

    std::vector<std::filesystem::path> written;
    for (const job& j : jobs) written.push_back(j.written);
    // The files go to the converter in one call, in the order of the jobs, and the loop below
    // relies on results coming back in that order.
    const auto results = run_musicxml2ly_all(written, f.path());
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(results[i].status, 0) << jobs[i].source.filename() << "\n" << error_tail(results[i]);
}

}  // namespace
