// The engraving pipeline with stand-ins for the two outside programs: the
// steps, the cache, the messages, and the cleaning of the cache folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "views/engraving/crc64.h"
#include "views/engraving/engraver.h"
#include "views/engraving/engraving_cache.h"
#include "views/engraving/note_positions.h"
#include "views/engraving/text_files.h"
#include "fake_lilypond.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

// Each test gets a new temporary folder with a cache and a program folder, and engravers whose
// outside programs are played by `fake`. The runner and the sinks capture the fixture, not the
// engraver, so a switch set on `fake` after make() still counts at the next run, and whatever the
// engraver reports gathers in the vectors below. The events are placed by the layout itself, so
// tests read pages and positions from `events` after calling layout().
struct engraver_fixture : ::testing::Test {
    fs::path root, cache, program;
    std::vector<std::string> logLines, statusTexts, messages;
    std::vector<bool> splash;
    fake_lilypond fake;
    std::vector<view_event> events;

    void SetUp() override {
        // The process number and the test's name keep tests running side by side out of each
        // other's folders. The name is the same for a whole test, so a second SetUp() in it
        // rebuilds the same paths.
        root = fs::temp_directory_path() /
               ("engraver-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        cache = root / "ressources" / "tmp";
        program = root / "program";
        fs::create_directories(cache);
        makeProgramFolder(program);
        // Six key presses, one a measure.
        for (int i = 0; i < 6; ++i) {
            // The six events match the six notes the fake converter writes by default. At four
            // notes a page, events 0 to 3 fall on the first page, 4 and 5 on the second.
            view_event e;
            e.index = i;
            e.start_measure = i + 1;
            e.rhythm_note = i;
            events.push_back(e);
        }
    }
    void TearDown() override { fs::remove_all(root); }

    engraver make() {
        engraver e(cache, program);
        // The process options are dropped here, so the fake runs with default ones and no stop
        // request reaches it.
        e.setRunner([this](const std::vector<std::string> &argv, const fs::path &dir, const process_options &) {
            return fake(argv, dir);
        });
        engraving_control control;
        // Nothing waits this long: the fake only reports a timeout. The number matters because the
        // deadline message quotes it as 600 s.
        control.deadline = std::chrono::seconds(600);
        e.setControl(control);
        e.setSinks({[this](const std::string &l) { logLines.push_back(l); },
                    [this](const std::string &t) { statusTexts.push_back(t); },
                    [this](const std::string &m) { messages.push_back(m); },
                    [this](bool shown) { splash.push_back(shown); }});
        return e;
    }

    layout_outcome layout(engraver &e, int w = 1000, int h = 700, int zoom = 0) {
        // The score is the same on each call, so between two layouts only the size and the zoom
        // can change the checksum.
        return e.newLayout(w, h, zoom, [](const fs::path &p) { write(p, "<score-partwise/>"); return true; },
                           events, "/home/me/score.xml");
    }

    bool logged(const std::string &line) const {
        return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
    }
};

}  // namespace

TEST_F(engraver_fixture, TooSmallWindowsAreRefused) {
    engraver e = make();
    // Each pair breaks one limit by itself, so a check of the width alone or of the height alone
    // would fail here.
    for (auto [w, h] : {std::pair{699, 800}, std::pair{800, 399}}) {
        messages.clear();
        const auto outcome = layout(e, w, h);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(messages, std::vector<std::string>{"Window too small for music display"});
    }
    EXPECT_EQ(fake.conversions + fake.engravings, 0);
    EXPECT_FALSE(fs::exists(cache / "cantorello_out-1.png"));
}

TEST_F(engraver_fixture, EngravesOnceAndThenReadsTheCache) {
    engraver e = make();
    // The new score has two pages, so this ninth one would outlive it if old pages were not
    // removed before engraving.
    write(cache / "cantorello_out-9.png", png(1, 1));  // left by a longer score
    const auto first = layout(e);
    ASSERT_TRUE(first.ok);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_FALSE(first.cacheHit);
    // Six notes at four a page: (6 + 4 - 1) / 4 gives 2 in whole numbers.
    EXPECT_EQ(first.pageCount, 2);
    EXPECT_EQ(fake.conversions, 1);
    EXPECT_EQ(fake.engravings, 1);
    EXPECT_EQ(splash, (std::vector<bool>{true, false}));
    EXPECT_EQ(statusTexts, (std::vector<std::string>{"Score pages : computation by Lilypond in progress",
                                                     "Score pages : stored in cache"}));
    EXPECT_TRUE(logged("newLayout file /home/me/score.xml"));
    EXPECT_TRUE(logged("stdout translate XML to Lilypond"));
    EXPECT_TRUE(logged("stderror translate Lilypond to PNG"));
    EXPECT_FALSE(fs::exists(cache / "cantorello_out-9.png"));

    // Every note got its link: pages and bars for the events.
    ASSERT_EQ(first.notes.size(), 6u);
    for (const auto &n : first.notes) EXPECT_FALSE(n.pending);
    EXPECT_EQ(events[0].page, 0);
    // Events count pages from 0, while the image files count from 1: event 4, the fifth note, lies
    // in cantorello_out-2.png.
    EXPECT_EQ(events[4].page, 1);
    // The fake puts the second note of a page at 100 + 50 * 1 = 150, in a link 10 wide, which
    // gives the x and the width.
    EXPECT_EQ(events[1].position, (pixel_rect{150, 102, 10, 5})) << "link 600 to 610.5 from the bottom of 700";
    EXPECT_TRUE(events[3].turn) << "the last measure of page 1";

    // The working source lost \pointAndClickOff; the setting file holds the
    // size and the zoom's staff size.
    const auto source = readBytes(cache / "cantorello_out.ly").value_or("");
    // With that command in the source LilyPond writes no links into the PDF, and the notes could
    // not be found on the pages.
    EXPECT_EQ(source.find("pointAndClickOff"), std::string::npos);
    const auto setting = readBytes(cache / "cantorello_setting.ly").value_or("");
    // The fake reads its image size from this same setting file, so the width has to arrive there
    // for the pages to fit the window.
    EXPECT_NE(setting.find("(* 1000 bp)"), std::string::npos);
    EXPECT_NE(setting.find("#(set-global-staff-size 20)"), std::string::npos);
    EXPECT_EQ(setting.find("#(set-global-staff-size 22)"), std::string::npos);

    const std::string prefix = cachePrefix(first.checksum);
    for (const char *name : {"cantorello_out.pos", "cantorello_out-1.png", "cantorello_out-2.png"})
        EXPECT_TRUE(fs::exists(cache / (prefix + name))) << name;

    // The same layout again: from the cache, without the outside programs.
    for (auto &ev : events) ev.page = -5;
    statusTexts.clear();
    splash.clear();
    const auto second = layout(e);
    EXPECT_TRUE(second.ok);
    EXPECT_TRUE(second.cacheHit);
    EXPECT_EQ(second.checksum, first.checksum);
    EXPECT_EQ(second.pageCount, 2);
    // Both runs belong to the first layout, one conversion and one engraving; the second adds
    // none.
    EXPECT_EQ(fake.conversions + fake.engravings, 2);
    EXPECT_TRUE(splash.empty());
    EXPECT_EQ(statusTexts, std::vector<std::string>{"Score pages : read from cache"});
    EXPECT_TRUE(logged("Score pages : read from cache"));
    // The pages were set to -5 before this layout, so a 1 here shows that a cache hit places the
    // events anew and does not rely on what the first run left in them.
    EXPECT_EQ(events[4].page, 1);

    // Another size or zoom is engraved; back to the first size is a hit.
    EXPECT_FALSE(layout(e, 1200, 700).cacheHit);
    EXPECT_FALSE(layout(e, 1000, 700, 1).cacheHit);
    // One engraving for the first layout, one for the new width and one for the new zoom. The
    // later return to the first layout must leave the count at 3, so new entries do not push out
    // the old one.
    EXPECT_EQ(fake.engravings, 3);
    EXPECT_TRUE(layout(e, 1000, 700).cacheHit);
    EXPECT_EQ(fake.engravings, 3);

    // A cache entry that lost its pages is engraved again.
    fs::remove(cache / (prefix + "cantorello_out-1.png"));
    // The marker and the positions are still there, but they do not make a hit without the images.
    fs::remove(cache / (prefix + "cantorello_out-2.png"));
    EXPECT_FALSE(layout(e).cacheHit);
}

TEST_F(engraver_fixture, HalfWrittenCacheEntriesAreNoHits) {
    engraver e = make();
    const auto first = layout(e);
    ASSERT_TRUE(first.ok && first.stored);
    const std::string prefix = cachePrefix(first.checksum);
    const fs::path marker = cache / (prefix + cacheMarkerName);
    EXPECT_EQ(readBytes(marker).value_or(""), "2\n") << "the marker holds the page count";
    // What a store cut short (a full disk, a killed program) leaves.
    const std::vector<std::pair<const char *, std::function<void()>>> cuts = {
        {"no marker", [&] { fs::remove(marker); }},
        {"a page missing", [&] { fs::remove(cache / (prefix + pageImageName(2))); }},
        {"no positions", [&] { fs::remove(cache / (prefix + positionsFileName)); }},
        {"a marker counting more pages", [&] { write(marker, "3\n"); }},
        {"a damaged marker", [&] { write(marker, "x"); }},
    };
    for (const auto &[what, cut] : cuts) {
        SCOPED_TRACE(what);
        cut();
        // The count grows from case to case, so each is compared with its own start.
        const int before = fake.engravings;
        const auto again = layout(e);
        EXPECT_FALSE(again.cacheHit);
        EXPECT_EQ(fake.engravings, before + 1);
        EXPECT_TRUE(again.stored);
        EXPECT_TRUE(layout(e).cacheHit) << "stored whole again";
    }
    // Only whole files carry the final names: no part file stays behind.
    for (const auto &entry : fs::directory_iterator(cache))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(engraver_fixture, FailuresGiveTheirMessages) {
    struct failure_case {
        const char *name;
        std::function<void(engraver_fixture &)> arrange;
        // A layout can be ok and still give messages: with unreadable or absent page images it
        // ends normally but has no page count. Cases that leave out pagesCounted expect none.
        bool ok;
        std::vector<std::string> messages;
        bool pagesCounted = false;
    };
    // Taken before the loop rebuilds the folders, yet still right for each case, because SetUp()
    // arrives at the same path again.
    const std::string translated = (cache / "cantorello_translated.ly").string();
    // The message shows which step noticed the failure. A converter that does not start is
    // reported at once, while one that runs but writes no file is noticed only when the next step
    // reads its output, hence the path in that message.
    const std::vector<failure_case> cases = {
        {"missing template", [](engraver_fixture &f) { fs::remove(f.program / templateFileName); }, false,
         {"Cannot adapt Lilypond settings from cantorello_setting_template.ly"}},
        {"converter does not start", [](engraver_fixture &f) { f.fake.converterStarts = false; }, false,
         {"Cannot translate XML to Lilypond"}},
        {"converter writes nothing", [](engraver_fixture &f) { f.fake.converterWrites = false; }, false,
         {"Cannot adapt Lilypond score from " + translated}},
        {"engraver does not start", [](engraver_fixture &f) { f.fake.engraverStarts = false; }, false,
         {"Cannot translate Lilypond to PNG"}},
        {"converter passes its deadline", [](engraver_fixture &f) { f.fake.converterTimesOut = true; }, false,
         {"Cannot translate XML to Lilypond : no end after 600 s, stopped"}},
        {"engraver killed", [](engraver_fixture &f) { f.fake.engraverSignal = 9; }, false,
         {"Cannot translate Lilypond to PNG : stopped by signal 9"}},
        {"truncated page image", [](engraver_fixture &f) { f.fake.pngBytes = "\x89PNG\r\n"; }, true,
         {"Cannot open Lilypond png", "no Lilypond png", "Cannot open cantorello pos"}},
        {"engraver writes no page", [](engraver_fixture &f) { f.fake.engraverWrites = false; }, true,
         {"Cannot open Lilypond png", "no Lilypond png", "Cannot open cantorello pos"}},
        // A score of rests alone: one message, and its pages are shown.
        {"no notes in the rhythm voice", [](engraver_fixture &f) { f.fake.notes = 0; }, true,
         {"No note positions found in Lilypond source file cantorello_out.ly"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls SetUp() once per test, not per case, so the loop renews everything by
        // hand. The events must be cleared because SetUp() appends six more, and the fake replaced
        // because a case leaves its switches set.
        TearDown();
        logLines.clear();
        statusTexts.clear();
        messages.clear();
        splash.clear();
        events.clear();
        fake = fake_lilypond{};
        SetUp();
        // Comes after SetUp(), since the first case deletes a template that SetUp() has just
        // copied.
        c.arrange(*this);
        engraver e = make();
        const auto outcome = layout(e);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(outcome.pageCount.has_value(), c.pagesCounted);
        // A case that fails before the splash is shown leaves this empty; once shown, it must be
        // closed exactly once.
        if (!splash.empty()) {
            EXPECT_EQ(splash, (std::vector<bool>{true, false})) << "the splash always closes";
        }
        // The emptiness check guards back(), which is undefined on an empty vector.
        if (!outcome.stored && !statusTexts.empty()) {
            EXPECT_NE(statusTexts.back(), "Score pages : stored in cache") << "said of pages not stored";
        }
    }
}

TEST_F(engraver_fixture, NotesWithoutLinksStillGetAPlace) {
    fake.links = false;
    engraver e = make();
    const auto outcome = layout(e);
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(messages.empty());
    // The fake still writes two images for six notes, so without links the count does not simply
    // follow the image files.
    EXPECT_EQ(outcome.pageCount, 1);
    const auto pos = readBytes(cache / "cantorello_out.pos").value_or("");
    EXPECT_EQ(pos.substr(0, 23), "p:0:5:0:5:0:3:7:error\r\n") << "line 3 once \\pointAndClickOff is dropped";
    // With links this note would be at x 150; 10 is the place it gets in their absence.
    EXPECT_EQ(events[1].position.x, 10);
}

TEST(CacheFolder, CleaningKeepsWhatItShould) {
    const fs::path dir = fs::temp_directory_path() / ("cache-clean-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Read once and passed on, so the ages do not depend on how long the test takes. It has to be
    // the file clock to be comparable with last_write_time().
    const auto now = fs::file_time_type::clock::now();
    const std::vector<std::string> working = {"cantorello_in.xml", "cantorello_out-3.png", "cantorello_out-3.pdf",
                                              "cantorello_out.pos", "cantorello_out.ly", "cantorello_out.lyp",
                                              "cantorello_log.log"};
    // Near misses: a working file's beginning with another ending, a page ending without the
    // beginning, and a beginning with no ending at all.
    const std::vector<std::string> kept = {"cantorello_setting_template.txt", "other.png", "cantorello_out"};
    for (const auto &n : working) write(dir / n, "x");
    for (const auto &n : kept) write(dir / n, "x");
    write(dir / "CACHE_CANTORELLO_1_cantorello_out.pos", "new");
    write(dir / "CACHE_CANTORELLO_2_cantorello_out.pos", "old");
    // Ages of 16 and 14 days lie on either side of the 15 days passed to cleanCache() below.
    fs::last_write_time(dir / "CACHE_CANTORELLO_2_cantorello_out.pos", now - std::chrono::hours(24 * 16));
    write(dir / "CACHE_CANTORELLO_3_cantorello_out.pos", "14 days");
    fs::last_write_time(dir / "CACHE_CANTORELLO_3_cantorello_out.pos", now - std::chrono::hours(24 * 14));

    // Cache entries contain working names after their prefix. Entries 1 and 3, still there after
    // both cleanings, show that a match inside the name is not enough.
    cleanWorkingFiles(dir);
    for (const auto &n : working) EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const auto &n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;

    cleanCache(dir, 15, now);
    EXPECT_TRUE(fs::exists(dir / "CACHE_CANTORELLO_1_cantorello_out.pos"));
    EXPECT_FALSE(fs::exists(dir / "CACHE_CANTORELLO_2_cantorello_out.pos"));
    EXPECT_TRUE(fs::exists(dir / "CACHE_CANTORELLO_3_cantorello_out.pos"));
    // Entry 1 was written after `now` was read, so its age would be about zero or below; the added
    // second makes it older than a limit of 0 days.
    cleanCache(dir, 0, now + std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(dir / "CACHE_CANTORELLO_1_cantorello_out.pos"));
    write(dir / "CACHE_CANTORELLO_4_cantorello_out-1.png", "x");
    // Seen from a year ago the file has an age of about -365 days, which is not above -1. That it
    // still goes shows that a negative limit clears entries whatever their age.
    cleanCache(dir, -1, now - std::chrono::hours(24 * 365));
    EXPECT_FALSE(fs::exists(dir / "CACHE_CANTORELLO_4_cantorello_out-1.png"));
    EXPECT_TRUE(fs::exists(dir / "other.png"));
    fs::remove_all(dir);
}
