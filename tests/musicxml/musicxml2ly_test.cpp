// LilyPond's converter accepts every score the writer writes, as the
// engraving pipeline feeds it the performed score in the same layout.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "corpus.h"
#include "musicxmlread.h"
#include "musicxmlwrite.h"
#include "process.h"

using namespace musicxml;

TEST(Musicxml2ly, AcceptsEveryWrittenCorpusScore) {
    if (!on_path("musicxml2ly")) GTEST_SKIP() << "musicxml2ly is not installed";
    auto files = corpus_scores();
    if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    scratch_dir scratch;

    struct job {
        std::filesystem::path source, written;
        process_result result;
    };
    std::vector<job> jobs;
    for (const auto& file : files) {
        load_result r = load_score(file.string());
        if (!r.score) continue;
        normalise(*r.score);
        auto written = scratch.path / (std::to_string(jobs.size()) + ".xml");
        ASSERT_TRUE(write_score(*r.score, written.string())) << file;
        jobs.push_back({file, written, {}});
    }
    ASSERT_FALSE(jobs.empty());

    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency()); ++w)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < jobs.size();) {
                auto ly = jobs[i].written;
                ly.replace_extension(".ly");
                jobs[i].result = run_program({"musicxml2ly", "-o", ly.string(), jobs[i].written.string()}, scratch.path);
            }
        });
    for (auto& w : workers) w.join();

    for (const job& j : jobs) {
        EXPECT_EQ(j.result.status, 0) << j.source.filename() << "\n"
                                      << j.result.err.substr(j.result.err.size() > 600 ? j.result.err.size() - 600 : 0);
    }
}
