// LilyPond's converter accepts the performed score of every loadable corpus
// score, generated part and section bars included.
#include "test_expand_fixture.h"
#include "corpus.h"
#include "musicxmlwrite.h"
#include "process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace compile_fixture;
using musicxml::musicxmlcompile;

namespace {

TEST(ExpandLilypond, Musicxml2lyAcceptsEveryPerformedScore) {
    if (!on_path("musicxml2ly")) GTEST_SKIP() << "musicxml2ly is not installed";
    const auto files = corpus_scores();
    if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    temp_folder f;
    struct job {
        std::filesystem::path source;
        std::string written;
        process_result result;
    };
    std::vector<job> jobs;
    for (const auto& file : files) {
        if (!musicxml::load_score(file.string()).score) continue;
        const std::string tag = std::to_string(jobs.size());
        musicxmlcompile c;
        c.input_path = f.file(tag + "_in.xml");
        c.set_files(f.file(tag + ".txt"), file.string());
        ASSERT_TRUE(c.load_and_compile(file.string(), false)) << file;
        const std::string out = f.file(tag + ".xml");
        ASSERT_TRUE(musicxml::write_score(*c.performed(), out)) << file;
        jobs.push_back({file, out, {}});
    }
    ASSERT_FALSE(jobs.empty());

    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency()); ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < jobs.size();) {
                const std::string ly = jobs[i].written.substr(0, jobs[i].written.size() - 4) + ".ly";
                jobs[i].result = run_program({"musicxml2ly", "-o", ly, jobs[i].written}, f.path());
            }
        });
    for (auto& w : workers) w.join();
    for (const job& j : jobs)
        EXPECT_EQ(j.result.status, 0) << j.source.filename() << "\n"
                                      << j.result.err.substr(j.result.err.size() > 600 ? j.result.err.size() - 600 : 0);
}

}  // namespace
