// LilyPond's converter reads the rhythm part of every loadable corpus score
// on its own, as the compiler fills it from the key presses.
#include "test_expand_fixture.h"
#include "corpus.h"
#include "musicxmlwrite.h"
#include "process.h"

#include <gtest/gtest.h>


using compile_fixture::temp_folder;
using musicxml::musicxmlcompile;

namespace {

TEST(EventsLilypond, RhythmPartIsReadByMusicxml2ly) {
    if (!on_path("musicxml2ly")) GTEST_SKIP() << "musicxml2ly is not installed";
    SKIP_WITHOUT_CORPUS();
    const auto files = corpus_scores();
    if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    temp_folder f;
    struct job {
        std::filesystem::path source;
        std::string written;
        int notes = 0;
        int presses = 0;
    };
    std::vector<job> jobs;
    for (const auto& file : files) {
        if (!musicxml::load_score(file.string()).score) continue;
        const std::string tag = std::to_string(jobs.size());
        musicxmlcompile c;
        c.input_path = f.file(tag + "_in.xml");
        c.set_files(f.file(tag + ".txt"), file.string());
        ASSERT_TRUE(c.load_and_compile(file.string(), false)) << file;
        // The performed score with the rhythm part alone.
        musicxml::score_partwise only = musicxml::copy_header(*c.performed());
        only.score_parts.clear();
        only.parts.clear();
        const auto& sp = c.performed()->score_parts;
        const auto& ps = c.performed()->parts;
        for (size_t i = 0; i < ps.size() && i < sp.size(); ++i)
            if (ps[i].id == musicxmlcompile::generated_part_id) {
                only.score_parts.push_back(sp[i]);
                only.parts.push_back(ps[i]);
            }
        ASSERT_EQ(only.parts.size(), 1u) << file;
        int notes = 0;
        for (const auto& m : only.parts[0].measures)
            for (const auto& e : m.elements) notes += e.note->present && !e.note->rest.present;
        const std::string out = f.file(tag + ".xml");
        ASSERT_TRUE(musicxml::write_score(only, out)) << file;
        int presses = 0;
        for (const auto& e : c.events) presses += e.is_note && !e.starts.empty();
        jobs.push_back({file, out, notes, presses});
    }
    ASSERT_FALSE(jobs.empty());

    std::vector<std::filesystem::path> written;
    for (const job& j : jobs) written.push_back(j.written);
    const auto results = run_musicxml2ly_all(written, f.path());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const job& j = jobs[i];
        EXPECT_EQ(results[i].status, 0) << j.source.filename() << "\n" << error_tail(results[i]);
        const std::string ly = compile_fixture::read_file(j.written.substr(0, j.written.size() - 4) + ".ly");
        // The converter names the part's voice after the part's id.
        EXPECT_NE(ly.find("PartCantorelloMusicXMLPartIdVoiceOne ="), std::string::npos) << j.source.filename();
        EXPECT_EQ(j.notes > 0, j.presses > 0) << j.source.filename() << ": presses make rhythm notes";
    }
}

}  // namespace
