// Every loadable corpus score compiles into a consistent event list, and
// into the same one again through the description written for it.
#include "test_expand_fixture.h"
#include "corpus.h"

#include <gtest/gtest.h>

#include <tuple>

using compile_fixture::temp_folder;
using musicxml::musicxmlcompile;
using musicxml::musicxmlevent;

namespace {

TEST(EventsCorpus, EveryLoadableScoreCompilesConsistently) {
    SKIP_WITHOUT_CORPUS();
    const auto files = corpus_scores();
    if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    temp_folder f;
    int compiled = 0;
    for (const auto& file : files) {
        if (!musicxml::load_score(file.string()).score) continue;
        const std::string tag = std::to_string(compiled++);
        musicxmlcompile c;
        c.input_path = f.file(tag + "_in.xml");
        c.set_files(f.file(tag + ".txt"), file.string());
        ASSERT_TRUE(c.load_and_compile(file.string(), false)) << file;
        const auto& ev = c.events;
        ASSERT_FALSE(ev.empty()) << file << ": at least the closing event";
        const int n = static_cast<int>(ev.size());
        for (int i = 0; i < n; ++i) {
            const musicxmlevent& e = ev[static_cast<size_t>(i)];
            SCOPED_TRACE(file.filename().string() + " event " + std::to_string(i));
            EXPECT_EQ(e.index, i);
            EXPECT_LE(std::tie(e.start_measure, e.start_time), std::tie(e.end_measure, e.end_time))
                << "no event ends before it starts";
            EXPECT_GE(e.duration, 0);
            if (i > 0) {
                EXPECT_FALSE(musicxml::event_before(e, ev[static_cast<size_t>(i - 1)])) << "sorted";
            }
            EXPECT_TRUE(e.next == 0 || (e.next > i && e.next < n));
            EXPECT_TRUE(e.link >= -1 && e.link < n);
            EXPECT_TRUE(e.previous >= -1 && e.previous < i);
            for (int k : e.starts) EXPECT_TRUE(k >= i && k < n);
            for (int k : e.stops) EXPECT_TRUE(k >= 0 && k < n);
            EXPECT_GE(e.velocity, 1);
            EXPECT_LE(e.velocity, 127);
            if (e.is_note && !e.starts.empty()) {
                EXPECT_GE(e.rhythm_note, 0) << "every press has its rhythm note";
            }
        }
        // Every played event stops in exactly one group.
        std::vector<int> stopped(ev.size(), 0);
        for (const auto& e : ev)
            for (int k : e.stops) ++stopped[static_cast<size_t>(k)];
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(stopped[static_cast<size_t>(i)], ev[static_cast<size_t>(i)].is_played ? 1 : 0)
                << file.filename() << " event " << i;
        EXPECT_EQ(c.exported_events().size(), ev.size());

        // Compiled again through the description written for it, the score
        // plays the same: the ornaments the score marks keep their notes.
        musicxmlcompile again;
        again.input_path = c.input_path;
        again.set_files(c.description_path, file.string());
        ASSERT_TRUE(again.load_and_compile(file.string(), true)) << file;
        const auto played = [](const musicxmlcompile& k) {
            std::vector<std::tuple<int, int, int, int, int, int, int, int, bool>> out;
            for (const auto& e : k.events)
                out.emplace_back(e.start_measure, e.start_time, e.order, e.end_measure, e.end_time, e.part, e.pitch,
                                 e.velocity, e.is_note);
            return out;
        };
        EXPECT_TRUE(played(again) == played(c)) << file.filename() << ": the description read back changes the events";
    }
    EXPECT_GT(compiled, 0);
}

}  // namespace
