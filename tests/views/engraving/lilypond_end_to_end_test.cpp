// The engraving with the real LilyPond converter and engraver, on a small
// score of two parts (a melody and the generated rhythm part) long enough
// for two pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "views/engraving/engraver.h"
#include "views/engraving/note_positions.h"
#include "views/engraving/process.h"
#include "views/engraving/text_files.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

// Builds a MusicXML score, has the engraver lay it out twice in a temporary cache folder, and
// checks the results. The first layout goes through a runner that counts each program start and
// passes the call on to real processes; it fills the page, position and turn of the events in
// place. The second gets the same score and size, so it must match the first without raising the
// count. The score, the bar marks and the event list share this measure count and must agree on
// it.
constexpr int measures = 120;

std::string note(const char *step, int octave, int duration, const char *type) {
    return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>" + std::to_string(duration) + "</duration><type>" + type + "</type></note>";
}

// Melody: c d e f | g1 ...; rhythm part: a quarter and a dotted half per
// measure, so two key presses a measure.
std::string score() {
    std::string melody, rhythm;
    const char *steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    // The start step moves on by one each measure and the octave alternates: measure 1 is D E F G
    // in octave 5, measure 2 is E F G A in octave 4.
    for (int m = 1; m <= measures; ++m) {
        const std::string number = "<measure number=\"" + std::to_string(m) + "\">";
        // Only measure 1 carries attributes, since in MusicXML they hold until changed. With
        // divisions at 1 a quarter lasts 1, so four of them fill the 4/4 measure.
        const std::string attributes =
            m == 1 ? "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                     "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>"
                   : "";
        melody += number + attributes;
        for (int q = 0; q < 4; ++q) melody += note(steps[(m + q) % 7], 4 + (m % 2), 1, "quarter");
        melody += "</measure>";
        rhythm += number;
        if (m == 1)
            rhythm += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                      "<clef><sign>percussion</sign></clef><staff-details><staff-lines>2</staff-lines>"
                      "</staff-details></attributes>";
        // Durations 1 and 3 add up to the four beats that the melody has in the same measure.
        rhythm += note("F", 4, 1, "quarter") + "<note><pitch><step>F</step><octave>4</octave></pitch><duration>3"
                  "</duration><type>half</type><dot/></note></measure>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<score-partwise version=\"3.0\"><part-list>"
           "<score-part id=\"P1\"><part-name>Melody</part-name></score-part>"
           "<score-part id=\"CantorelloMusicXMLPartId\"><part-name>_X_</part-name></score-part>"
           "</part-list><part id=\"P1\">" +
           melody + "</part><part id=\"CantorelloMusicXMLPartId\">" + rhythm + "</part></score-partwise>\n";
}

std::string barMarks() {
    std::string bars = "barmarks = {\n\\bar \".\"\n\\mark \"A\"\n";
    // Four quarter skips a measure keep this voice as long as the score, so the closing bar falls
    // at its end.
    for (int m = 1; m <= measures; ++m) bars += "s4 s4 s4 s4 \n";
    return bars + "\\set Score.finalFineTextVisibility = ##t\n\\fine\n\\bar \"|.\"\n}\n";
}

}  // namespace

TEST(LilypondEndToEnd, PagesAndLinksAppearAndTheSameLayoutIsReadFromTheCache) {
    if (findOnPath("lilypond").empty() || findOnPath("musicxml2ly").empty())
        GTEST_SKIP() << "LilyPond and musicxml2ly are not installed";
    // A cache folder whose name needs care on a command line.
    const fs::path root = fs::temp_directory_path() / ("engrave e2e; \"" + std::to_string(::getpid()) + "\"");
    fs::remove_all(root);
    const fs::path cache = root / "tmp";
    fs::create_directories(cache);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // engraver reads it.
    std::ofstream(cache / "cantorello_out_bars.ly") << barMarks();

    engraver e(cache, CANTORELLO_PROGRAM_DIR);
    int runs = 0;
    std::vector<std::string> log, messages;
    e.setRunner([&](const std::vector<std::string> &argv, const fs::path &dir, const process_options &options) {
        ++runs;
        return runProcess(argv, dir, options);
    });
    e.setSinks({[&](const std::string &l) { log.push_back(l); }, {},
                [&](const std::string &m) { messages.push_back(m); }, {}});

    std::vector<view_event> events;
    // Two events a measure, numbered like the rhythm notes: i = 5 is the second press of measure
    // 3, at start time 1. Page -1 marks an event as not yet placed.
    for (int i = 0; i < 2 * measures; ++i) {
        view_event ev;
        ev.index = i;
        ev.start_measure = i / 2 + 1;
        ev.start_time = i % 2;
        ev.rhythm_note = i;
        ev.page = -1;
        events.push_back(ev);
    }
    const std::string xml = score();
    auto writeScore = [&](const fs::path &p) {
        std::ofstream(p, std::ios::binary) << xml;
        return true;
    };

    const layout_outcome first = e.newLayout(1000, 700, 0, writeScore, events, "e2e.xml");
    ASSERT_TRUE(first.ok);
    std::string joined;
    for (const auto &line : log) joined += line + "\n";
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(messages.empty()) << messages.front() << "\n" << joined;
    EXPECT_FALSE(first.cacheHit);
    // One run converts the MusicXML, the other engraves the pages.
    EXPECT_EQ(runs, 2);
    for (const auto &line : log) EXPECT_EQ(line.find("error:"), std::string::npos) << line;

    ASSERT_TRUE(first.pageCount.has_value());
    const int pages = *first.pageCount;
    EXPECT_GE(pages, 2);
    // Page file names count from 1, while the page of an event counts from 0, hence the strict
    // upper bound below.
    for (int p = 1; p <= pages; ++p) {
        EXPECT_TRUE(fs::exists(cache / pageImageName(p))) << p;
        EXPECT_TRUE(fs::exists(cache / pagePdfName(p))) << p;
    }
    auto size = readPngSize(cache / pageImageName(1));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (std::pair<int, int>{1000, 700})) << "the page is the window";

    // Every rhythm note was found in the source and matched with its link.
    ASSERT_EQ(first.notes.size(), events.size());
    for (size_t i = 0; i < first.notes.size(); ++i) EXPECT_FALSE(first.notes[i].pending) << "note " << i;
    // Starting at 0 also catches an event still at page -1; after that, pages may not go
    // backwards.
    int previousPage = 0;
    for (const auto &ev : events) {
        EXPECT_GE(ev.page, previousPage) << "event " << ev.index;
        EXPECT_LT(ev.page, pages);
        EXPECT_GT(ev.position.width, 0);
        EXPECT_GT(ev.position.y, 0);
        EXPECT_LT(ev.position.y + ev.position.height, 700);
        previousPage = ev.page;
    }
    int turns = 0;
    for (const auto &ev : events) turns += ev.turn ? 1 : 0;
    // The last page has nothing to turn to: three pages would give 2 * 2 = 4 turning events.
    EXPECT_EQ(turns, 2 * (pages - 1)) << "the two events of each page's last measure";

    // The same layout: no outside program, the same pages.
    std::vector<view_event> again = events;
    // Clearing the copied pages makes the cached layout fill them in again, or the comparison
    // below fails.
    for (auto &ev : again) ev.page = -1;
    const layout_outcome second = e.newLayout(1000, 700, 0, writeScore, again, "e2e.xml");
    EXPECT_TRUE(second.ok);
    EXPECT_TRUE(second.cacheHit);
    // The count is still that of the first layout, so the cached one started no program.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(second.pageCount, first.pageCount);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(again[i].page, events[i].page);
        EXPECT_EQ(again[i].position, events[i].position);
    }
    fs::remove_all(root);
}
