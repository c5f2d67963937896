// Every loadable score of the corpus compiles; the performed score reads
// back with our reader; the description written for it reads back to the
// same marks, play list, parts and ornaments.
#include "test_expand_fixture.h"
#include "corpus.h"
#include "musicxmlwrite.h"

#include <gtest/gtest.h>

using namespace compile_fixture;
using musicxml::musicxmlcompile;

namespace {

// Gives each mark as "measure:name", such as "4:Trio" for a mark Trio at measure 4, so that a
// single comparison covers place, name and order, and a failure prints both lists in readable
// form.
std::vector<std::string> names_of(const musicxmlcompile& c) {
    std::vector<std::string> out;
    for (const auto& m : c.marks) out.push_back(std::to_string(m.measure) + ":" + m.name);
    return out;
}

// The play list holds indices into marks, so they are turned into names here; two compilations
// then compare by what is played, not by where a mark stands in its list. A bad index, negative
// ones included, makes at() throw instead of reading outside the vector.
std::vector<std::string> played_names(const musicxmlcompile& c) {
    std::vector<std::string> out;
    for (int i : c.play_list) out.push_back(c.marks.at(static_cast<size_t>(i)).name);
    return out;
}

TEST(ExpandCorpus, EveryLoadableScoreCompilesAndReadsBack) {
    SKIP_WITHOUT_CORPUS();
    const auto files = corpus_scores();
    if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    int compiled_count = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        if (!musicxml::load_score(file.string()).score) continue;  // the reader's own tests cover refusals
        // A new folder for each score, so a description written for one score cannot be picked up
        // while the next is compiled.
        temp_folder f;
        musicxmlcompile c;
        c.input_path = f.file("cantorello_in.xml");
        c.set_files(f.file("score.txt"), file.string());
        // The second argument is false while score.txt does not exist yet; the second compilation
        // below passes true to work from the file this one wrote.
        ASSERT_TRUE(c.load_and_compile(file.string(), false));
        ++compiled_count;
        EXPECT_TRUE(c.is_compiled(true));
        for (const auto& line : c.log_lines) ADD_FAILURE() << line;

        // The performed score: every visible part, measures in played order.
        const auto& performed = *c.performed();
        ASSERT_FALSE(performed.parts.empty());
        for (const auto& p : performed.parts) EXPECT_EQ(p.measures.size(), c.measure_sequence.size()) << p.id;
        const std::string out = f.file("cantorello_out.xml");
        ASSERT_TRUE(musicxml::write_score(performed, out));
        const auto back = musicxml::load_score(out);
        ASSERT_TRUE(back.score) << back.reason;
        EXPECT_EQ(back.score->parts.size(), performed.parts.size());
        EXPECT_EQ(back.score->parts[0].measures.size(), c.measure_sequence.size());
        EXPECT_TRUE(std::filesystem::exists(f.file("cantorello_out_bars.ly")));

        // The written description, read back, gives the same compilation.
        const std::string first = read_file(f.file("score.txt"));
        musicxmlcompile again;
        again.input_path = c.input_path;
        again.set_files(f.file("score.txt"), file.string());
        ASSERT_TRUE(again.load_and_compile(file.string(), true));
        EXPECT_EQ(read_file(f.file("score.txt")), first) << "no line of the written description is an error";
        for (const auto& line : again.log_lines) ADD_FAILURE() << line;
        // The first compilation carries the closing mark in its lists, the one read from the
        // description does not, so it is filtered out before comparing: "1:M1 3:M3
        // 7:END_OF_THE_SCORE" becomes "1:M1 3:M3".
        std::vector<std::string> want_marks;
        for (const auto& m : c.marks)
            if (m.name != musicxmlcompile::end_mark_name) want_marks.push_back(std::to_string(m.measure) + ":" + m.name);
        EXPECT_EQ(names_of(again), want_marks);
        std::vector<std::string> want_played = played_names(c);
        std::erase(want_played, std::string(musicxmlcompile::end_mark_name));
        EXPECT_EQ(played_names(again), want_played);
        EXPECT_EQ(again.measure_sequence, c.measure_sequence);
        // Must stop the test on a mismatch, because the loop indexes both vectors with the same i.
        ASSERT_EQ(again.performed()->score_parts.size(), performed.score_parts.size());
        for (size_t i = 0; i < performed.score_parts.size(); ++i) {
            EXPECT_EQ(again.performed()->score_parts[i].alias_name, performed.score_parts[i].alias_name);
            EXPECT_EQ(again.performed()->score_parts[i].played, performed.score_parts[i].played);
            EXPECT_EQ(again.performed()->score_parts[i].visible, performed.score_parts[i].visible);
        }
        EXPECT_EQ(again.ornaments.size(), c.ornaments.size());
        again.write_description();
        EXPECT_EQ(read_file(f.file("score.txt")), first);
    }
    // Without this, a corpus in which no file loads would skip every iteration and still pass.
    EXPECT_GT(compiled_count, 0);
}

}  // namespace
