// The MusicXML score view's model without LilyPond: what each kind of file
// gives, the engraving failures that must leave the score playable, the
// tracks text and the goto texts on a small three-part score.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <zip.h>

#include "musicxmlwrite.h"
#include "score_fixture.h"
#include "support/task_queue.h"
#include "views/engraving/fake_lilypond.h"
#include "views/engraving/process.h"
#include "views/musicxmlscore_model.h"

namespace fs = std::filesystem;
using namespace cantorello;
using namespace cantorello::engraving;

namespace {

// Three parts of four measures (or more), two quarter notes and a half
// each; a rehearsal mark "A" on measure 3.
std::string threePartScore(int measures = 4) {
    // The part list and the part bodies grow in the same loop because each part needs its id, P1
    // to P3, in both places; MusicXML pairs the two by that id.
    std::string parts, list;
    const char *names[] = {"Soprano", "Alto", "Tenor"};
    for (int p = 1; p <= 3; ++p) {
        const std::string number = std::to_string(p);
        const std::string id = "P" + number;
        list.append("<score-part id=\"").append(id).append("\"><part-name>").append(names[p - 1]);
        list.append("</part-name></score-part>");
        parts += "<part id=\"" + id + "\">";
        for (int m = 1; m <= measures; ++m) {
            parts += "<measure number=\"" + std::to_string(m) + "\">";
            // One division a quarter note makes the durations 1, 1 and 2 of each measure add up to
            // 4, a full 4/4 measure. The attributes stand in measure 1 alone and hold for the
            // measures after it.
            if (m == 1)
                parts += "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                         "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
            // Only the first part carries the mark, and a score made with fewer than three
            // measures has none.
            if (m == 3 && p == 1)
                parts += "<direction placement=\"above\"><direction-type><rehearsal>A</rehearsal></direction-type>"
                         "</direction>";
            for (const char *step : {"C", "E"})
                parts += std::string("<note><pitch><step>") + step +
                         "</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>";
            parts += "<note><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration>"
                     "<type>half</type></note></measure>";
        }
        parts += "</part>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\"><part-list>" + list +
           "</part-list>" + parts + "</score-partwise>\n";
}

// Binary mode keeps line ends as given, which the byte comparisons of descriptions rely on. The
// temporary stream is closed at the end of the statement, so the file is complete when the
// function returns.
void writeFile(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// A file that cannot be opened gives an empty string, so a test looking for text in it fails on
// its own expectation.
std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An archive whose one root entry holds `content`.
void writeArchive(const fs::path &p, const std::string &entry, const std::string &content) {
    int error = 0;
    zip_t *archive = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees it.
    // The data is read when the archive is closed, so the content must outlive zip_close, as it
    // does here.
    zip_source_t *source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

// One call of the message sink, kept so that tests can check both the wording and the number of
// messages.
struct message_seen {
    std::string text, caption;
};

// Gives each test a folder with one score in it and gathers what the models say. The sinks write
// into the fixture's own log and messages, so a test that makes several models finds the output of
// all of them there until it clears it.
class MusicxmlscoreModel : public ::testing::Test {
protected:
    void SetUp() override {
        root = scoretest::testFolder("score-model");
        cache = root / "tmp";
        scores = root / "scores";
        fs::create_directories(cache);
        fs::create_directories(scores);
        // No trio.txt is written beside the score: the first opening of trio.xml in a test has to
        // create the description, unless the test writes one before.
        writeFile(scores / "trio.xml", threePartScore());
    }
    void TearDown() override { fs::remove_all(root); }

    // The sinks set here hold a pointer to the fixture, so a model must not outlive its test. No
    // post sink is given; the tests that call startLayout replace these sinks with a set that has
    // one.
    std::unique_ptr<musicxmlscore_model> makeModel(const fs::path &programDir = CANTORELLO_PROGRAM_DIR) {
        auto model = std::make_unique<musicxmlscore_model>(cache, programDir, false);
        musicxmlscore_sinks sinks;
        sinks.log = [this](const std::string &line) { log += line + "\n"; };
        sinks.message = [this](const std::string &text, const std::string &caption) {
            messages.push_back({text, caption});
        };
        model->setSinks(std::move(sinks));
        return model;
    }

    fs::path root, cache, scores;
    std::string log;
    std::vector<message_seen> messages;
};

}  // namespace

// Runs one table of files through a new model each. The cases share the score folder and the cache
// and depend on their order: trio.txt exists only once trio.xml has been opened.
TEST_F(MusicxmlscoreModel, EachKindOfFileIsLoadedOrRefused) {
    writeFile(scores / "words.txt", "Just some chords\nC G Am F\n");
    writeFile(scores / "picture.png", "not a score");
    // A well-formed archive whose entry holds just four bytes. Among the refused files it is the
    // one that must also tell the user why.
    writeArchive(scores / "short.mxl", "tiny.xml", "<a/>");
    writeArchive(scores / "packed.mxl", "trio.xml", threePartScore());
    writeFile(scores / "long.musicxml", threePartScore());
    writeFile(scores / "names-long.txt", "MUSICXML : long.musicxml\n");

    struct file_case {
        const char *name;
        bool ok;
        const char *message;  // the start of the one message, or none
    };
    const file_case cases[] = {
        {"trio.xml", true, nullptr},
        {"trio.txt", true, nullptr},  // the description the line above wrote
        {"packed.mxl", true, nullptr},
        {"long.musicxml", true, nullptr},
        {"names-long.txt", true, nullptr},
        {"words.txt", false, nullptr},
        {"picture.png", false, nullptr},
        {"missing.xml", false, nullptr},
        {"short.mxl", false, "Error content in zip entry tiny.xml of "},
    };
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        auto model = makeModel();
        EXPECT_EQ(model->setFile(scores / c.name), c.ok);
        EXPECT_EQ(model->isOk(), c.ok);
        EXPECT_EQ(model->trackCount(), c.ok ? 3 : 0);
        // A refused file must leave no events and no tracks behind, so these values follow from
        // the single ok flag.
        EXPECT_EQ(model->events().empty(), !c.ok);
        if (c.ok) {
            EXPECT_EQ(model->trackName(1), "Alto");
            EXPECT_TRUE(fs::exists(cache / "cantorello_in.xml"));
            EXPECT_TRUE(fs::exists(cache / "cantorello_out_bars.ly"));
        }
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            // Searching backwards from position 0 matches only at the start of the text. The rest
            // of the message is left out of the comparison.
            EXPECT_EQ(messages[0].text.rfind(c.message, 0), 0u) << messages[0].text;
            EXPECT_EQ(messages[0].caption, "Message");
        } else {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(messages.empty()) << messages.front().text;
        }
    }
    EXPECT_NE(readFile(scores / "trio.txt").find("MUSICXML"), std::string::npos);
    // Refusing a plain text file must not leave a score made from it in the user's folder.
    EXPECT_FALSE(fs::exists(scores / "words.xml"));
}

// The performer's description beside a score is read when the score itself
// is opened: marks, play list and comments stay, to the byte.
TEST_F(MusicxmlscoreModel, AScoresDescriptionIsReadNotReplaced) {
    // The description names just one of the three parts and plays Refrain twice, so rewriting it
    // from the score would change its bytes.
    const std::string mine =
        "MUSICXML : trio.xml\n\n-- my marks\nSET MARKS :\n1:Intro\n3:Refrain\n\nPLAY MARKS :\nIntro\nRefrain\n"
        "Refrain\n\nPARTS :\nP2_Alto:not played/visible\n";
    writeFile(scores / "trio.txt", mine);
    auto model = makeModel();
    ASSERT_TRUE(model->setFile(scores / "trio.xml"));
    EXPECT_EQ(readFile(scores / "trio.txt"), mine);
    std::vector<std::string> marks;
    for (const auto &m : model->compiler()->marks) marks.push_back(m.name);
    EXPECT_NE(std::find(marks.begin(), marks.end(), "Refrain"), marks.end());
    // Intro, Refrain, Refrain: the play list counts repeats, where the marks hold each name once.
    EXPECT_EQ(model->compiler()->play_list.size(), 3u);
    // Index 1 is P2, the Alto, which the description silences. This shows that the text was
    // applied to the performed score as well as left untouched on disk.
    EXPECT_FALSE(model->compiler()->performed()->score_parts[1].played);
}

// A score opened for the first time gets its description, and is compiled
// with it: every later opening, of the score or of its description,
// compiles the same performed score, so the pages engraved the first time
// are found in the cache.
TEST_F(MusicxmlscoreModel, ANewDescriptionCompilesWhatEveryLaterOpeningCompiles) {
    // The first opening finds no description, the second opens the one just created, and the third
    // opens the score with that description beside it.
    const char *opened[] = {"trio.xml", "trio.txt", "trio.xml"};
    std::string performed[3], bars[3];
    size_t events[3] = {0, 0, 0};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // A new model each time keeps results in memory from passing to the next opening; what
        // carries over is on disk.
        auto model = makeModel();
        ASSERT_TRUE(model->setFile(scores / opened[n]));
        ASSERT_TRUE(fs::exists(scores / "trio.txt"));
        const fs::path out = root / ("performed" + std::to_string(n) + ".xml");
        // The performed score is compared as written XML, so a difference in any written detail
        // shows, not just in the number of parts or measures.
        ASSERT_TRUE(musicxml::write_score(*model->compiler()->performed(), out.string()));
        performed[n] = readFile(out);
        bars[n] = model->compiler()->bar_marks_text();
        events[n] = model->events().size();
    }
    for (int n = 1; n < 3; ++n) {
        EXPECT_EQ(performed[0], performed[n]) << n;
        EXPECT_EQ(bars[0], bars[n]) << n;
        EXPECT_EQ(events[0], events[n]) << n;
    }
}

// Each case breaks the layout at another step and expects one message for that step. The runs
// column tells how far it got: without the settings template the layout stops before any program
// is run, so 0, while the converter cases run one program and go no further.
TEST_F(MusicxmlscoreModel, EngravingFailuresLeaveTheScorePlayable) {
    const fs::path noTemplate = root / "bare program";
    fs::create_directories(noTemplate);
    auto cannotStart = [](const std::vector<std::string> &, const fs::path &, const process_options &) {
        return process_result{};
    };
    // The program starts but ends with exit code 1 and leaves no file, so the layout fails on the
    // missing translation and names that file in its message.
    auto writesNothing = [](const std::vector<std::string> &, const fs::path &, const process_options &) {
        process_result r;
        r.started = true;
        r.exitCode = 1;
        return r;
    };
    struct failure_case {
        const char *what;
        fs::path programDir;
        process_runner runner;
        std::string message;
        int runs;
    };
    const std::vector<failure_case> cases = {
        {"a converter that cannot start", CANTORELLO_PROGRAM_DIR, cannotStart, "Cannot translate XML to Lilypond", 1},
        {"a converter that writes nothing", CANTORELLO_PROGRAM_DIR, writesNothing,
         "Cannot adapt Lilypond score from " + (cache / "cantorello_translated.ly").string(), 1},
        {"no settings template", noTemplate, cannotStart,
         "Cannot adapt Lilypond settings from cantorello_setting_template.ly", 0},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        auto model = makeModel(c.programDir);
        int runs = 0;
        // Counts the calls before passing them on to the case's runner. The counter can be read
        // right after newLayout, which does its work before it returns.
        model->setRunner([&](const std::vector<std::string> &argv, const fs::path &dir, const process_options &o) {
            ++runs;
            return c.runner(argv, dir, o);
        });
        ASSERT_TRUE(model->setFile(scores / "trio.xml"));
        EXPECT_FALSE(model->newLayout(1000, 700, 0));
        EXPECT_FALSE(model->display.layoutOk);
        EXPECT_EQ(runs, c.runs);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].caption, "build score");
        // The events were compiled all the same.
        EXPECT_TRUE(model->isOk());
        EXPECT_FALSE(model->events().empty());
        EXPECT_EQ(model->events().size(), model->compiler()->events.size());
    }
}

// Follows a track text into the description file and back. The return value of setTracks tells
// whether something changed: false without a score, true for the first "2", false for the same
// text again.
TEST_F(MusicxmlscoreModel, TracksTextRewritesThePartsOfTheDescription) {
    auto model = makeModel();
    EXPECT_FALSE(model->setTracks("2")) << "no score yet";
    ASSERT_TRUE(model->setFile(scores / "trio.xml"));
    const std::string before = readFile(scores / "trio.txt");
    ASSERT_NE(before.find("PARTS"), std::string::npos) << before;

    EXPECT_TRUE(model->setTracks("2"));
    const std::string after = readFile(scores / "trio.txt");
    std::vector<std::string> partLines;
    bool inParts = false;
    std::istringstream lines(after);
    for (std::string line; std::getline(lines, line);) {
        // The heading has a colon of its own, so it is skipped before the colon test; otherwise it
        // would be taken for the first part and shift the indexes checked below.
        if (line.rfind("PARTS", 0) == 0) {
            inParts = true;
            continue;
        }
        if (inParts && line.find(':') != std::string::npos) partLines.push_back(line);
    }
    ASSERT_GE(partLines.size(), 3u) << after;
    EXPECT_NE(partLines[0].find("not played"), std::string::npos) << partLines[0];
    // "played" is also found inside "not played", so the Alto line needs two checks: the longer
    // text absent and the shorter one present.
    EXPECT_EQ(partLines[1].find("not played"), std::string::npos) << partLines[1];
    EXPECT_NE(partLines[1].find("played"), std::string::npos) << partLines[1];
    EXPECT_NE(partLines[2].find("not played"), std::string::npos) << partLines[2];
    EXPECT_FALSE(model->setTracks("2")) << "nothing left to change";

    // Loading again reads the description: the track list stays whole.
    ASSERT_TRUE(model->setFile(scores / "trio.txt"));
    EXPECT_EQ(model->trackCount(), 3);
}

// The expected targets are looked up in the compiled events instead of being written as fixed
// indexes, so the test holds if the number of events before a measure changes.
TEST_F(MusicxmlscoreModel, GotoTextsFindTheirEvents) {
    auto model = makeModel();
    ASSERT_TRUE(model->setFile(scores / "trio.xml"));
    const auto &events = model->events();
    // Gives the index of the first matching event, or -1 when none matches. The order of the
    // events matters, since a goto must land on the start of a measure and not on a later note in
    // it.
    auto firstOf = [&](auto matches) {
        for (const auto &e : events)
            if (matches(e)) return e.index;
        return -1;
    };
    const int measure3 = firstOf([](const view_event &e) { return e.score_measure == 3; });
    ASSERT_GT(measure3, 0);
    EXPECT_EQ(model->findTarget("A"), measure3) << "the rehearsal mark";
    // A plain number is a measure of the score, while "!" before it means a measure as performed:
    // "3" is matched with score_measure and "!2" with start_measure.
    EXPECT_EQ(model->findTarget("3"), measure3);
    EXPECT_EQ(model->findTarget("!2"), firstOf([](const view_event &e) { return e.start_measure == 2; }));
    // A text that names no mark is not an error: the target falls back to event 1.
    EXPECT_EQ(model->findTarget("B"), 1) << "an unknown mark";
}

TEST_F(MusicxmlscoreModel, AScoreLilypondCannotEngraveGivesNoPagesButStaysPlayable) {
    auto model = makeModel();
    // The converter writes a source; LilyPond writes no page.
    model->setRunner([](const std::vector<std::string> &argv, const fs::path &dir, const process_options &) {
        process_result r;
        r.started = true;
        r.exitCode = 1;
        // The converter is told from LilyPond by its last argument, the score it reads. The size
        // test comes first, so back() is not called on an empty command.
        if (argv.size() > 1 && argv.back() == "cantorello_out.xml")
            writeFile(dir / "cantorello_translated.ly", "\\version \"2.24.1\"\n{ c'4 }\n");
        else
            r.errLines.push_back("error: the score cannot be engraved");
        return r;
    });
    ASSERT_TRUE(model->setFile(scores / "trio.xml"));
    model->newLayout(1000, 700, 0);
    std::vector<std::string> said;
    for (const auto &m : messages) {
        EXPECT_EQ(m.caption, "build score");
        said.push_back(m.text);
    }
    // The whole list is compared, so the messages must come in this order with none added: the
    // first missing image does not end the checks, and the positions are still looked for.
    EXPECT_EQ(said, (std::vector<std::string>{"Cannot open Lilypond png", "no Lilypond png",
                                              "Cannot open cantorello pos"}));
    EXPECT_NE(log.find("error: the score cannot be engraved"), std::string::npos) << "LilyPond's words are logged";
    EXPECT_EQ(model->display.pageCount, 0);
    EXPECT_FALSE(model->events().empty());
    EXPECT_TRUE(model->isOk());
}

// Checks the cut that lets the first pages of a long score appear early: how many measures it
// keeps, that its parts end together, and that the bar marks are cut to the same length as the
// music.
TEST_F(MusicxmlscoreModel, TheOpeningMeasuresOfALongScoreAreEngravedOnTheirOwn) {
    writeFile(scores / "long.xml", threePartScore(40));
    auto model = makeModel();
    ASSERT_TRUE(model->setFile(scores / "long.xml"));
    // This refers to the score inside the model's compiler, so it is meant for use before the
    // setFile further down; the bar marks are copied.
    const musicxml::score_partwise &performed = *model->compiler()->performed();
    const std::string bars = model->compiler()->bar_marks_text();
    ASSERT_EQ(performed.parts[0].measures.size(), 40u);

    // The 40 limits the elements of all parts together, not the measures. The three written parts
    // alone bring 9 notes a measure, so a fifth measure would already make 45.
    const auto opening = openingMeasures(performed, bars, 40);
    ASSERT_TRUE(opening);
    const size_t kept = static_cast<size_t>(opening->measures);
    ASSERT_GE(kept, 1u);
    EXPECT_LE(kept, 20u);
    size_t elements = 0;
    for (const auto &p : performed.parts)
        for (size_t m = 0; m < kept; ++m) elements += p.measures[m].elements.size();
    // One measure is kept even when it exceeds the limit by itself, as an opening without measures
    // would show nothing.
    EXPECT_TRUE(elements <= 40 || kept == 1) << elements << " elements in " << kept << " measures";
    // Every part, the rhythm part too, is cut at the same measure.
    size_t measureTags = 0;
    // The space after the tag name restricts the count to opening tags with attributes, and each
    // search starts one character on so that the same tag is not found twice.
    for (size_t at = opening->xml.find("<measure "); at != std::string::npos; at = opening->xml.find("<measure ", at + 1))
        ++measureTags;
    EXPECT_EQ(measureTags, kept * performed.parts.size());
    EXPECT_NE(opening->xml.find("CantorelloMusicXMLPartId"), std::string::npos);
    // The bar marks: one line of spacers a kept measure, the mark "A" of
    // measure 3 when kept, and none of the end of the whole score.
    size_t spacers = 0;
    std::istringstream lines(opening->barMarks);
    for (std::string line; std::getline(lines, line);) spacers += line.rfind("s", 0) == 0 ? 1 : 0;
    EXPECT_EQ(spacers, kept);
    EXPECT_EQ(opening->barMarks.rfind("barmarks = {", 0), 0u);
    EXPECT_EQ(opening->barMarks.substr(opening->barMarks.size() - 2), "}\n");
    EXPECT_EQ(opening->barMarks.find("\\fine"), std::string::npos);
    // The full text must contain the end sign, or its absence from the opening would prove
    // nothing.
    EXPECT_NE(bars.find("\\fine"), std::string::npos);
    // The mark must be there exactly when measure 3 is: with two measures kept it has to be gone,
    // with three or more it has to stay.
    EXPECT_EQ(opening->barMarks.find("\\mark \"A\"") != std::string::npos, kept >= 3);

    // A short score is engraved whole at once.
    ASSERT_TRUE(model->setFile(scores / "trio.xml"));
    EXPECT_FALSE(openingMeasures(*model->compiler()->performed(), model->compiler()->bar_marks_text()));
}

// Drives a layout that runs beside the test. Its results are posted to the window queue, so the
// test must run that queue to see the opening arrive, then the whole score, and at the end nothing
// from a layout that was stopped.
TEST_F(MusicxmlscoreModel, TheBackgroundLayoutShowsTheOpeningThenTheWholeScore) {
    writeFile(scores / "long.xml", threePartScore(40));
    // The stand-ins are found where the real programs would be.
    makeProgramFolder(root / "program");
    auto model = makeModel(root / "program");
    cantorello::testing::task_queue window;
    int changes = 0;
    bool openingWasShown = false;
    // Neither a page index nor the -1 of an event without a page, so the check below cannot pass
    // if the opening was never seen.
    int openingLastPage = -2;
    {
        musicxmlscore_sinks sinks;
        sinks.log = [this](const std::string &line) { log += line + "\n"; };
        sinks.message = [this](const std::string &text, const std::string &caption) { messages.push_back({text, caption}); };
        sinks.post = [&window](std::function<void()> task) { window.post(std::move(task)); };
        sinks.layoutChanged = [&] {
            ++changes;
            if (model->openingShown() && !openingWasShown) {
                openingWasShown = true;
                // Read inside the callback, while the opening is the layout shown; the whole score
                // later gives these events other pages.
                openingLastPage = model->events().back().page;
            }
        };
        model->setSinks(std::move(sinks));
    }
    fake_lilypond fake;
    fake.notesFromScore = true;
    fake.perPage = 30;
    // Atomic because the test sets it while the background layout is reading it.
    std::atomic<bool> openingDelivered{false};
    fake.whileEngraving = [&](const fs::path &dir, const process_options &o) {
        // The two jobs run the same programs and differ in their score: the one without measure 40
        // is the opening.
        const bool opening = readFile(dir / "cantorello_out.xml").find("<measure number=\"40\"") == std::string::npos;
        // Holds the whole score back until the opening has been seen, so that it cannot overtake
        // it. The wait ends early on a stop request and gives up after 5000 sleeps of 2 ms, about
        // ten seconds, so a failure cannot hang the test.
        for (int i = 0; i < 5000 && !opening && !openingDelivered && !o.stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    model->setRunner([&fake](const std::vector<std::string> &argv, const fs::path &dir, const process_options &o) {
        // Each call works on its own copy of the fake, taken when the program is run, so a change
        // made to the fake between layouts reaches the next one.
        return fake_lilypond(fake)(argv, dir, o);
    });
    ASSERT_TRUE(model->setFile(scores / "long.xml"));
    ASSERT_TRUE(model->startLayout(1000, 700, 0));
    EXPECT_TRUE(model->layoutRunning());
    EXPECT_EQ(model->progressText(), "engraving\u2026 0 %");
    EXPECT_FALSE(model->events().empty()) << "the score plays while it is engraved";

    ASSERT_TRUE(window.runUntil([&] { return openingWasShown; })) << log;
    EXPECT_TRUE(model->display.layoutOk);
    EXPECT_EQ(openingLastPage, -1) << "the last measures are not on the opening's pages";
    EXPECT_EQ(model->events().front().page, 0);
    // Lets the whole score finish; before this, its engraving is still waiting.
    openingDelivered = true;
    ASSERT_TRUE(window.runUntil([&] { return !model->layoutRunning(); }));
    EXPECT_FALSE(model->openingShown());
    EXPECT_TRUE(model->progressText().empty());
    EXPECT_TRUE(messages.empty());
    const int pages = model->display.pageCount;
    EXPECT_GE(pages, 2);
    for (const view_event &e : model->events()) EXPECT_GE(e.page, 0) << "event " << e.index;
    ASSERT_NE(model->pageBytes(pages - 1), nullptr);
    // Pages are counted from 0, so the index equal to the page count is the first one past the end
    // and gives null.
    EXPECT_EQ(model->pageBytes(pages), nullptr);
    EXPECT_EQ(pngSize(*model->pageBytes(0)), (std::pair{1000, 700}));
    EXPECT_GE(changes, 3) << "started, the opening, the whole";
    EXPECT_GT(model->fullSeconds(), 0);
    EXPECT_GT(model->openingSeconds(), 0);

    // A new score stops the layout of the one before.
    fake.whileEngraving = [](const fs::path &, const process_options &o) {
        for (int i = 0; i < 5000 && !o.stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    ASSERT_TRUE(model->startLayout(1100, 700, 0));
    ASSERT_TRUE(model->setFile(scores / "trio.xml"));
    EXPECT_FALSE(model->layoutRunning());
    EXPECT_FALSE(model->display.layoutOk);
    EXPECT_EQ(model->pageBytes(0), nullptr);
    // The condition is never true, so the queue runs for the full 300 ms. A late task from the
    // stopped layout must not mark the new score as laid out.
    window.runUntil([] { return false; }, std::chrono::milliseconds(300));  // what the stopped layout still posts
    EXPECT_FALSE(model->display.layoutOk);
}

// Loading and compiling must succeed without the cache and without a word to the user; the failure
// belongs to the layout, which reports it once and ends.
TEST_F(MusicxmlscoreModel, AnUnwritableCacheFolderLeavesTheScorePlayableWithOneMessage) {
    // The cache folder is a file: nothing can be written there.
    fs::remove_all(cache);
    writeFile(cache, "not a folder");
    auto model = makeModel();
    cantorello::testing::task_queue window;
    {
        musicxmlscore_sinks sinks;
        sinks.log = [this](const std::string &line) { log += line + "\n"; };
        sinks.message = [this](const std::string &text, const std::string &caption) { messages.push_back({text, caption}); };
        sinks.post = [&window](std::function<void()> task) { window.post(std::move(task)); };
        model->setSinks(std::move(sinks));
    }
    ASSERT_TRUE(model->setFile(scores / "trio.xml")) << log;
    EXPECT_TRUE(messages.empty()) << messages.front().text;
    EXPECT_FALSE(model->events().empty());
    // The start itself succeeds. The failure comes later through the queue, so the message is
    // checked only after the layout has stopped running.
    ASSERT_TRUE(model->startLayout(1000, 700, 0));
    ASSERT_TRUE(window.runUntil([&] { return !model->layoutRunning(); }));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Cannot write in the cache folder " + cache.string());
    EXPECT_EQ(messages[0].caption, "build score");
    EXPECT_FALSE(model->display.layoutOk);
    EXPECT_TRUE(model->isOk());
}
