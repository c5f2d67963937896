// The MusicXML score view's pipeline with the real converter and LilyPond
// on corpus scores: loading, engraving, the positions of every event, and
// the page cache on a second open and after a resize back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "score_fixture.h"
#include "views/engraving/note_positions.h"
#include "views/engraving/process.h"
#include "views/engraving/text_files.h"
#include "views/musicxmlscore_model.h"

namespace fs = std::filesystem;
using namespace cantorello;
using namespace cantorello::engraving;

namespace {

// Runs the score pipeline in two ways: through musicxmlscore_model in this process, and through
// the cantoscore program as a child. counted_view wraps the model's runner, so a test can tell an
// engraved layout (two more runs, the converter and LilyPond) from one read from the cache (no
// more runs). The model tests open a score with setFile, ask for a size with newLayout and then
// read display, events and lastLayout, in that order. The fixture gives a test its own folder and
// skips where LilyPond or the corpus is absent.
constexpr const char *manyPages = "ScottJoplin_The_Entertainer.xml";
constexpr const char *compressed = "Schumann_The_Wild_Horseman_Op._68_No._8.mxl";

struct message_seen {
    std::string text, caption;
};

// One score view's model with counted LilyPond runs and recorded messages.
struct counted_view {
    // runs belongs to the test and must outlive the view; two views can share one counter, which
    // is how a second open is shown to start nothing. The sinks capture this, so the object must
    // stay where it was built: a copy or a move would go on writing to the old log and messages.
    counted_view(const fs::path &cache, int &runs) : model(cache, CANTORELLO_PROGRAM_DIR, false) {
        musicxmlscore_sinks sinks;
        sinks.log = [this](const std::string &line) { log += line + "\n"; };
        sinks.message = [this](const std::string &text, const std::string &caption) {
            messages.push_back({text, caption});
        };
        model.setSinks(std::move(sinks));
        model.setRunner([&runs](const std::vector<std::string> &argv, const fs::path &dir,
                                const process_options &options) {
            // Counted before the start, so a program that fails to start counts too. A runner set
            // from outside also keeps the model from starting LilyPond ahead, so a fresh layout
            // costs two runs.
            ++runs;
            return runProcess(argv, dir, options);
        });
        // This leaves the cached layouts in place, as the hit of a second view on the same folder
        // shows.
        model.cleanWorkingFiles();
    }
    musicxmlscore_model model;
    std::string log;
    std::vector<message_seen> messages;
};

class MusicxmlscoreLilypond : public ::testing::Test {
protected:
    // A skip returns from SetUp at once and leaves root empty. GoogleTest still calls TearDown,
    // which therefore checks root before it removes anything.
    void SetUp() override {
        if (!scoretest::lilypondInstalled()) GTEST_SKIP() << "LilyPond and musicxml2ly are not installed";
        SKIP_WITHOUT_CORPUS();
        root = scoretest::testFolder("score-lilypond");
        cache = root / "tmp";
        fs::create_directories(cache);
    }
    void TearDown() override {
        // CANTORELLO_KEEP_SHOTS keeps the working files to look at.
        if (!root.empty() && !std::getenv("CANTORELLO_KEEP_SHOTS")) fs::remove_all(root);
    }
    // A fatal assertion cannot be used in a function that returns a value, so a missing score
    // gives a plain failure and an empty path; the caller has to stop on that itself.
    fs::path score(const char *name) {
        fs::path p = scoretest::corpusScore(name, root / "scores");
        if (p.empty()) ADD_FAILURE() << name << " is not in the corpus";
        return p;
    }
    fs::path root, cache;
};

// Every event lies on an engraved page; every key press has a bar inside
// the page; the last measure of each page but the last turns the page.
void expectEveryEventPlaced(const musicxmlscore_model &model, int width, int height) {
    const int pages = model.display.pageCount;
    int presses = 0, turns = 0, previousPage = 0;
    for (const view_event &e : model.events()) {
        EXPECT_GE(e.page, 0) << "event " << e.index;
        EXPECT_LT(e.page, pages) << "event " << e.index;
        // Counted before the filter below, so a turn may lie on an event that is no key press.
        turns += e.turn ? 1 : 0;
        // An event without a rhythm note needs a page, but its position may be empty.
        if (e.rhythm_note < 0) continue;
        ++presses;
        EXPECT_GE(e.page, previousPage) << "key presses go forward through the pages, event " << e.index;
        previousPage = e.page;
        EXPECT_FALSE(e.position.empty()) << "event " << e.index;
        // The bar may touch the left and right edges but not the top or the bottom. On a page of
        // 1000 by 700, x 990 with width 10 passes, while y 690 with height 10 does not.
        EXPECT_GE(e.position.x, 0);
        EXPECT_LE(e.position.x + e.position.width, width);
        EXPECT_GT(e.position.y, 0);
        EXPECT_LT(e.position.y + e.position.height, height);
    }
    // With no key press at all, the position checks in the loop would be skipped and prove
    // nothing.
    EXPECT_GT(presses, 0);
    // A single page has nothing to turn to. With more pages at least one turn must exist; the
    // number of turns is not compared with the number of pages.
    if (pages > 1) {
        EXPECT_GT(turns, 0);
    }
}

}  // namespace

TEST_F(MusicxmlscoreLilypond, ManyPagesArePlacedAndTheSecondOpenIsReadFromTheCache) {
    const fs::path file = score(manyPages);
    ASSERT_FALSE(file.empty());
    int runs = 0;
    counted_view first(cache, runs);
    ASSERT_TRUE(first.model.setFile(file)) << first.log;
    EXPECT_EQ(first.model.trackCount(), 2);
    EXPECT_TRUE(fs::exists(fs::path(file).replace_extension(".txt"))) << "a description is written beside the score";

    ASSERT_TRUE(first.model.newLayout(1000, 700, 0)) << first.log;
    std::string said;
    for (const auto &m : first.messages) said += m.caption + ": " + m.text + "\n";
    EXPECT_TRUE(said.empty()) << said << first.log;
    EXPECT_FALSE(first.model.lastLayout().cacheHit);
    EXPECT_EQ(runs, 2) << "the converter and LilyPond";
    const int pages = first.model.display.pageCount;
    EXPECT_GE(pages, 3);
    for (int p = 1; p <= pages; ++p) {
        EXPECT_TRUE(fs::exists(cache / pageImageName(p))) << p;
        EXPECT_TRUE(fs::exists(cache / pagePdfName(p))) << p;
    }
    // Page files are numbered from 1, so the one after the last must be missing; if it were there,
    // pageCount would be too small or an old page left behind.
    EXPECT_FALSE(fs::exists(cache / pageImageName(pages + 1)));
    EXPECT_TRUE(fs::exists(cache / positionsFileName));
    EXPECT_EQ(readPngSize(cache / pageImageName(1)), (std::pair<int, int>{1000, 700}));
    for (const note_position &n : first.model.lastLayout().notes) EXPECT_FALSE(n.pending) << "l=" << n.line;
    expectEveryEventPlaced(first.model, 1000, 700);

    // The compiler's own events carry the same places.
    const auto *compiler = first.model.compiler();
    // Asserted, not just expected, because the loop reads both lists with one index.
    ASSERT_EQ(compiler->events.size(), first.model.events().size());
    for (size_t i = 0; i < compiler->events.size(); ++i) {
        EXPECT_EQ(compiler->events[i].page, first.model.events()[i].page);
        EXPECT_EQ(compiler->events[i].position.width, first.model.events()[i].position.width);
    }

    // Opening the same score again, as a new view does: from the cache.
    counted_view second(cache, runs);
    // The new model has no layout in memory, so the hit has to come from the files in the cache
    // folder.
    ASSERT_TRUE(second.model.setFile(file));
    ASSERT_TRUE(second.model.newLayout(1000, 700, 0)) << second.log;
    EXPECT_TRUE(second.model.lastLayout().cacheHit);
    EXPECT_EQ(runs, 2) << "no outside program on a cache hit";
    EXPECT_NE(second.log.find("Score pages : read from cache"), std::string::npos);
    EXPECT_EQ(second.model.display.pageCount, pages);
    ASSERT_EQ(second.model.events().size(), first.model.events().size());
    for (size_t i = 0; i < first.model.events().size(); ++i) {
        EXPECT_EQ(second.model.events()[i].page, first.model.events()[i].page) << i;
        EXPECT_EQ(second.model.events()[i].position, first.model.events()[i].position) << i;
        EXPECT_EQ(second.model.events()[i].turn, first.model.events()[i].turn) << i;
    }
}

TEST_F(MusicxmlscoreLilypond, ResizeBackHitsTheCacheAndSmallWindowsAreRefused) {
    const fs::path file = score(compressed);
    ASSERT_FALSE(file.empty());
    int runs = 0;
    counted_view view(cache, runs);
    ASSERT_TRUE(view.model.setFile(file)) << view.log;

    ASSERT_TRUE(view.model.newLayout(1000, 700, 0)) << view.log;
    // This has to be a copy, because the next newLayout changes the model's events.
    const std::vector<view_event> atFirstSize = view.model.events();
    const std::uint64_t firstKey = view.model.lastLayout().checksum;
    EXPECT_EQ(runs, 2);
    expectEveryEventPlaced(view.model, 1000, 700);

    ASSERT_TRUE(view.model.newLayout(800, 600, 0)) << view.log;
    EXPECT_FALSE(view.model.lastLayout().cacheHit);
    // The key depends on the page size, so the two sizes do not overwrite each other in the cache.
    EXPECT_NE(view.model.lastLayout().checksum, firstKey);
    EXPECT_EQ(runs, 4);
    // The same file name now holds the new size: the plainly named page files belong to the
    // current layout.
    EXPECT_EQ(readPngSize(cache / pageImageName(1)), (std::pair<int, int>{800, 600}));
    expectEveryEventPlaced(view.model, 800, 600);

    ASSERT_TRUE(view.model.newLayout(1000, 700, 0));
    EXPECT_TRUE(view.model.lastLayout().cacheHit);
    EXPECT_EQ(view.model.lastLayout().checksum, firstKey);
    EXPECT_EQ(runs, 4) << "the earlier size comes from the cache";
    // A hit has to put the stored pages back under the working names, which held images of 800 by
    // 600 a moment ago.
    EXPECT_EQ(readPngSize(cache / pageImageName(1)), (std::pair<int, int>{1000, 700}));
    for (size_t i = 0; i < atFirstSize.size(); ++i) EXPECT_EQ(view.model.events()[i].position, atFirstSize[i].position);
    EXPECT_TRUE(view.messages.empty());

    // 800 by 600 was engraved above, so in 800 by 399 it is the height that is refused; 699 by 800
    // tries the width.
    for (auto [w, h] : {std::pair{699, 800}, std::pair{800, 399}}) {
        view.messages.clear();
        EXPECT_FALSE(view.model.newLayout(w, h, 0)) << w << "x" << h;
        // A refusal also ends the good layout before it, and it comes before any program starts,
        // so runs stays at 4.
        EXPECT_FALSE(view.model.display.layoutOk);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, "Window too small for music display");
        EXPECT_EQ(view.messages[0].caption, "build score");
        EXPECT_EQ(runs, 4);
    }
}

TEST_F(MusicxmlscoreLilypond, CantoscoreEngraveWritesPagesAndPositionsAndReusesTheCache) {
    const fs::path file = score(compressed);
    ASSERT_FALSE(file.empty());
    // The space in the folder name checks that an argument reaches the program in one piece.
    const fs::path out = root / "out dir";
    const std::string tool = std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore";
    // The score and the output folder are the same for each call, so the calls differ just in
    // extra, and what one run leaves in the folder is there for the next.
    auto engrave = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv{tool, "engrave", file.string(), "--out", out.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return runProcess(argv, root);
    };
    auto joined = [](const std::vector<std::string> &lines) {
        std::string all;
        for (const auto &l : lines) all += l + "\n";
        return all;
    };

    const process_result first = engrave({"--size", "900x600", "--zoom", "1"});
    ASSERT_TRUE(first.started);
    ASSERT_EQ(first.exitCode, 0) << joined(first.errLines);
    const std::string printed = joined(first.outLines);
    EXPECT_NE(printed.find("cache: miss"), std::string::npos) << printed;
    EXPECT_TRUE(fs::exists(out / positionsFileName));
    EXPECT_TRUE(fs::exists(out / pageImageName(1)));
    EXPECT_EQ(readPngSize(out / pageImageName(1)), (std::pair<int, int>{900, 600}));

    const process_result again = engrave({"--size", "900x600", "--zoom", "1"});
    ASSERT_EQ(again.exitCode, 0) << joined(again.errLines);
    EXPECT_NE(joined(again.outLines).find("cache: hit"), std::string::npos) << joined(again.outLines);
    EXPECT_TRUE(fs::exists(out / pageImageName(1)));

    // The description written by the first run is the performer's from then
    // on: engraving the score again reads it and leaves it as it is.
    fs::path description = file;
    description.replace_extension(".txt");
    ASSERT_TRUE(fs::exists(description));
    { std::ofstream(description, std::ios::app) << "-- edited by hand\n"; }
    const std::string edited = engraving::readBytes(description).value_or("");
    ASSERT_EQ(engrave({"--size", "900x600", "--zoom", "1"}).exitCode, 0);
    EXPECT_EQ(engraving::readBytes(description).value_or(""), edited);

    // Wrong arguments (2) and a refused layout (1).
    struct refused_case {
        std::vector<std::string> extra;
        int exitCode;
        const char *says;
    };
    // 900 has no height and zoom 4 lies outside -3 to 3, so both end at the arguments with 2.
    // 699x800 is a well-formed size that the layout refuses, hence 1.
    for (const refused_case &c : {refused_case{{"--size", "900"}, 2, "WIDTHxHEIGHT"},
                                  refused_case{{"--size", "900x600", "--zoom", "4"}, 2, "-3 to 3"},
                                  refused_case{{"--size", "699x800"}, 1, "Window too small for music display"}}) {
        const process_result r = engrave(c.extra);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.extra.back();
        EXPECT_NE(joined(r.errLines).find(c.says), std::string::npos) << joined(r.errLines);
    }
}

// A score of rests alone has no note to place: one message says so, and its
// page is shown all the same.
TEST_F(MusicxmlscoreLilypond, ARestOnlyScoreSaysSoOnceAndShowsItsPage) {
    const fs::path file = root / "rests.xml";
    // With one division a quarter, a rest of duration 4 fills the 4/4 measure, so both measures
    // are complete without a note.
    std::ofstream(file) << "<?xml version=\"1.0\"?><score-partwise version=\"3.0\"><part-list><score-part id=\"P1\">"
                           "<part-name>Voice</part-name></score-part></part-list><part id=\"P1\">"
                           "<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats>"
                           "<beat-type>4</beat-type></time></attributes><note><rest/><duration>4</duration></note>"
                           "</measure><measure number=\"2\"><note><rest/><duration>4</duration></note></measure>"
                           "</part></score-partwise>";
    int runs = 0;
    counted_view view(cache, runs);
    ASSERT_TRUE(view.model.setFile(file)) << view.log;
    // The layout succeeds in spite of the message: having no positions is not a failure.
    ASSERT_TRUE(view.model.newLayout(1000, 700, 0)) << view.log;
    ASSERT_EQ(view.messages.size(), 1u) << view.log;
    EXPECT_EQ(view.messages[0].text, "No note positions found in Lilypond source file cantorello_out.ly");
    EXPECT_EQ(view.model.display.pageCount, 1);
    // The first position the poll loop gives (past the last of no events)
    // draws the page.
    const position_change shown = view.model.display.setPosition(
        0, false, true, view.model.events(), [](const std::string &t) { return t; });
    // draw is optional and must hold a value before it is read. Page indices start at 0 here,
    // while the page files start at 1.
    ASSERT_TRUE(shown.draw.has_value());
    EXPECT_EQ(shown.draw->first, 0);

    view.messages.clear();
    counted_view again(cache, runs);
    ASSERT_TRUE(again.model.setFile(file));
    ASSERT_TRUE(again.model.newLayout(1000, 700, 0));
    EXPECT_TRUE(again.model.lastLayout().cacheHit);
    // The message comes with the engraving and is not repeated on a hit. front() is evaluated only
    // if the check fails, when there is a message to show.
    EXPECT_TRUE(again.messages.empty()) << again.messages.front().text;
    EXPECT_EQ(again.model.display.pageCount, 1);
}

TEST_F(MusicxmlscoreLilypond, CantoscoreEngraveListReportsEachScoreAndPreparesTheRest) {
    const fs::path set = root / "set";
    const fs::path good = scoretest::corpusScore(compressed, set);
    ASSERT_FALSE(good.empty());
    // Not a score; not MusicXML at all; a score LilyPond refuses (a
    // negative time signature).
    std::ofstream(set / "chords.txt") << "C G Am F\n";
    std::ofstream(set / "broken.xml") << "<score-partwise><part-list>";
    // beats goes unchecked into the time signature around a single quarter note: "1" gives a full
    // measure, "-3" the one LilyPond refuses.
    auto oneMeasure = [](const char *beats) {
        return std::string("<?xml version=\"1.0\"?>\n<score-partwise version=\"3.0\"><part-list><score-part "
                           "id=\"P1\"><part-name>Voice</part-name></score-part></part-list><part id=\"P1\"><measure "
                           "number=\"1\"><attributes><divisions>1</divisions><time><beats>") +
               beats +
               "</beats><beat-type>4</beat-type></time></attributes><note><pitch><step>C</step><octave>4</octave>"
               "</pitch><duration>1</duration><type>quarter</type></note></measure></part></score-partwise>\n";
    };
    std::ofstream(set / "rejected.xml") << oneMeasure("-3");
    // A score under the other extension the window opens.
    std::ofstream(set / "tiny.musicxml") << oneMeasure("1");
    std::ofstream(set / "set.txt") << "list of files CantorelloV3\r\nmissing.xml\r\nchords.txt\r\nbroken.xml\r\n"
                                      "rejected.xml\r\ntiny.musicxml\r\n" << compressed << "\r\n";
    const fs::path out = root / "cache";
    const process_result r = runProcess({std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore", "engrave-list",
                                         (set / "set.txt").string(), "--size", "900x600", "--out", out.string()},
                                        root);
    std::string printed;
    for (const auto &l : r.outLines) printed += l + "\n";
    // Four of the six entries fail, which makes the exit code 1 although the other two are
    // prepared. The seven lines are one for each entry and the summary.
    EXPECT_EQ(r.exitCode, 1) << printed;
    ASSERT_EQ(r.outLines.size(), 7u) << printed;
    // Finds a line by its full path and colon, not by its place, so the checks do not depend on
    // the order of the reports. If nothing matches, the fallback text shows up in the failed
    // comparison.
    auto lineOf = [&](const std::string &name) {
        for (const auto &l : r.outLines)
            if (l.find((set / name).string() + ":") != std::string::npos) return l;
        return std::string("(no line for ") + name + ")";
    };
    EXPECT_EQ(lineOf("missing.xml"), "failed " + (set / "missing.xml").string() + ": missing file");
    EXPECT_EQ(lineOf("chords.txt"), "failed " + (set / "chords.txt").string() + ": not a score");
    // Compared by its beginning alone, so that further detail may follow.
    EXPECT_EQ(lineOf("broken.xml").rfind("failed " + (set / "broken.xml").string() + ": not a score", 0), 0u)
        << lineOf("broken.xml");
    // The three messages are joined with semicolons, which keeps the report at one line a score.
    EXPECT_EQ(lineOf("rejected.xml"),
              "failed " + (set / "rejected.xml").string() + ": Cannot open Lilypond png; no Lilypond png; Cannot "
                                                              "open cantorello pos");
    const std::string okLine = lineOf(compressed);
    EXPECT_EQ(okLine.rfind("ok " + good.string() + ": ", 0), 0u) << okLine;
    EXPECT_NE(okLine.find(" pages, engraved in "), std::string::npos) << okLine;
    EXPECT_EQ(lineOf("tiny.musicxml").rfind("ok " + (set / "tiny.musicxml").string() + ": 1 page, engraved in ", 0), 0u)
        << lineOf("tiny.musicxml");
    EXPECT_EQ(r.outLines.back().rfind("prepared 2 of 6 scores in ", 0), 0u) << printed;

    // The good score's layout is in the cache: a second run finds it there.
    const process_result again = runProcess({std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore", "engrave-list",
                                             (set / "set.txt").string(), "--size", "900x600", "--jobs", "1",
                                             "--out", out.string()},
                                            root);
    // Takes the page count from between the colon and the comma. With the colon at 40 and the
    // comma at 49 it reads 49 - 40 - 2 = 7 characters from 42, such as "2 pages". This needs a
    // path without a comma and without a colon followed by a space.
    const std::string pages = okLine.substr(okLine.find(": ") + 2, okLine.find(',') - okLine.find(": ") - 2);
    bool hit = false;
    for (const auto &l : again.outLines) hit = hit || l == "ok " + good.string() + ": " + pages + ", already in the cache";
    EXPECT_TRUE(hit) << pages;

    // Wrong arguments.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"engrave-list", (set / "set.txt").string()},
          std::vector<std::string>{"engrave-list", (set / "set.txt").string(), "--size", "900x600", "--jobs", "0"},
          std::vector<std::string>{"engrave-list", (set / "set.txt").string(), "--size", "600x600"}}) {
        // The three cases lack a size, ask for 0 jobs, or give a size that is too small. engrave
        // answers 699x800 with 1, but here a size that is too small counts as a wrong argument and
        // gives 2.
        std::vector<std::string> argv{std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(runProcess(argv, root).exitCode, 2) << args.back();
    }
    // The arguments are right and the file exists, but its content is not a list, so the code is 1
    // and not 2.
    EXPECT_EQ(runProcess({std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore", "engrave-list",
                          (set / "chords.txt").string(), "--size", "900x600", "--out", out.string()},
                         root)
                  .exitCode,
              1)
        << "not a list";
}

TEST_F(MusicxmlscoreLilypond, LilypondStartedAheadEngravesWhatItWouldHaveEngravedAlone) {
    const fs::path file = score(compressed);
    ASSERT_FALSE(file.empty());
    struct run {
        std::string log, positions;
        int pages = 0;
        std::uint64_t checksum = 0;
    };
    // The two runs use separate folders; in a shared one the second would be answered from the
    // cache of the first and compare a layout with itself.
    auto engrave = [&](bool ahead) {
        const fs::path dir = root / (ahead ? "ahead" : "alone");
        fs::create_directories(dir);
        musicxmlscore_model model(dir, CANTORELLO_PROGRAM_DIR, false);
        run r;
        musicxmlscore_sinks sinks;
        sinks.log = [&r](const std::string &line) { r.log += line + "\n"; };
        model.setSinks(std::move(sinks));
        // Another runner than the program's own starts nothing ahead.
        if (!ahead) model.setRunner(runProcess);
        EXPECT_TRUE(model.setFile(file));
        EXPECT_TRUE(model.newLayout(900, 600, 0)) << r.log;
        r.positions = engraving::readBytes(dir / positionsFileName).value_or("");
        r.pages = model.display.pageCount;
        r.checksum = model.lastLayout().checksum;
        return r;
    };
    const run ahead = engrave(true), alone = engrave(false);
    // LilyPond prints this line for the file it was started on, so it proves that the early start
    // took place. Without it, the comparison below could pass on two ordinary runs.
    EXPECT_NE(ahead.log.find("Processing `cantorello_ahead.ly'"), std::string::npos) << ahead.log;
    EXPECT_EQ(alone.log.find("cantorello_ahead"), std::string::npos);
    EXPECT_EQ(ahead.checksum, alone.checksum) << "the same layout, cached under the same key";
    // Zero pages on both sides would be equal too, and so would two missing positions files, which
    // are read as empty strings. Both are ruled out before the values are compared.
    EXPECT_GT(ahead.pages, 0);
    EXPECT_EQ(ahead.pages, alone.pages);
    EXPECT_FALSE(ahead.positions.empty());
    EXPECT_EQ(ahead.positions, alone.positions) << "the notes lie where they lie without it";
}
