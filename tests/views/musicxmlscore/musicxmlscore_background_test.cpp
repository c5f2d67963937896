// The score view while LilyPond engraves in the background, with the real
// LilyPond under the view's own X server: a key plays at once and the
// window paints, the pages come at the current position, a newer size
// stops the engraving of the one before (its programs killed), a LilyPond
// that rejects the score or hangs says so and the score plays on, and a
// list prepared ahead with cantoscore opens from the cache.
#include "support/toolkit_environment.h"
#include "window_fixture.h"

#include <set>

#include <wx/dcclient.h>

#include "views/engraving/engraving_cache.h"
#include "views/engraving/fake_lilypond.h"
#include "views/engraving/note_positions.h"

using namespace scoretest;

namespace {

const auto *toolkit = ::testing::AddGlobalTestEnvironment(
    new cantorello::testing::ToolkitEnvironment("musicxmlscore_background_test", [] { wxInitAllImageHandlers(); }));

constexpr const char *longScore = "ScottJoplin_The_Entertainer.xml";

// One part of eight measures of quarter notes with `beats` quarters a
// measure: LilyPond refuses a negative count and never ends on 0.
std::string oddMeterScore(int beats) {
    std::string measures;
    for (int m = 1; m <= 8; ++m) {
        measures += "<measure number=\"" + std::to_string(m) + "\">";
        if (m == 1)
            measures += "<attributes><divisions>1</divisions><time><beats>" + std::to_string(beats) +
                        "</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
        for (const char *step : {"C", "D", "E", "F"})
            measures += std::string("<note><pitch><step>") + step +
                        "</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>";
        measures += "</measure>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\"><part-list>"
           "<score-part id=\"P1\"><part-name>Voice</part-name></score-part></part-list><part id=\"P1\">" +
           measures + "</part></score-partwise>\n";
}

// The page image sizes of every complete layout in the cache folder.
std::set<std::pair<int, int>> cachedPageSizes(const fs::path &cache) {
    std::set<std::pair<int, int>> sizes;
    for (const auto &entry : fs::directory_iterator(cache)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(cacheMarkerName)) continue;
        const std::string prefix = name.substr(0, name.size() - std::string(cacheMarkerName).size());
        if (auto size = readPngSize(cache / (prefix + pageImageName(1)))) sizes.insert(*size);
    }
    return sizes;
}

using MusicxmlscoreBackground = MusicxmlscoreWindow;

}  // namespace

TEST_F(MusicxmlscoreBackground, AKeyPlaysWhileTheScoreIsEngravedAndThePagesComeAtThePosition) {
    const fs::path entertainer = corpusScore(longScore, root / "scores");
    ASSERT_FALSE(entertainer.empty()) << longScore << " is not in the corpus";
    int paints = 0;
    view->Bind(wxEVT_PAINT, [&paints](wxPaintEvent &e) {
        ++paints;
        e.Skip();
    });
    ASSERT_TRUE(view->setFile(wxFileName(entertainer.string())));
    startRecording();
    ASSERT_TRUE(view->displayFile(view->GetClientSize()));
    ASSERT_TRUE(view->model().layoutRunning());

    // The first press sounds at once, and the window paints, while LilyPond
    // works.
    const int played = hold();
    ASSERT_GE(played, 0);
    const int next = release();
    view->Refresh();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
    }
    EXPECT_GT(paints, 0) << "the window answered no paint";
    ASSERT_TRUE(view->model().layoutRunning()) << "the test must press before the pages are there";
    EXPECT_EQ(view->model().progressText().rfind("engraving\u2026 ", 0), 0u) << view->model().progressText();
    const std::vector<int> notes = recordedNoteOns();
    // The notes of the first group: those the press on the played event
    // starts.
    const auto &events = view->model().compiler()->events;
    std::multiset<int> expected;
    for (int i : events.at(static_cast<size_t>(played)).starts) {
        const auto &e = events.at(static_cast<size_t>(i));
        if (e.is_note && e.is_played) expected.insert(e.pitch);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::multiset<int>(notes.begin(), notes.end()), expected) << "the first group was played";
    const wxImage during = screenshot("during-engraving");
    ASSERT_TRUE(during.IsOk());

    // The pages come with the bar at the current position, without a press.
    ASSERT_TRUE(waitForPages()) << engineLog();
    const page_display &display = view->model().display;
    ASSERT_TRUE(display.layoutOk);
    EXPECT_EQ(display.lastIndex, next);
    EXPECT_EQ(display.shownPage, event(next).page);
    EXPECT_EQ(display.bar, event(next).position);
    EXPECT_TRUE(view->model().progressText().empty());
    const box bar = barPixels(screenshot("pages-at-the-position"), display.on);
    ASSERT_FALSE(bar.empty()) << "no bar on the screen";
    EXPECT_NEAR(bar.left, event(next).position.x, 1);
    EXPECT_NEAR(bar.top, event(next).position.y, 1);
    EXPECT_GT(view->model().fullSeconds(), 0);
}

TEST_F(MusicxmlscoreBackground, ANewerSizeStopsTheEngravingOfTheSizeBefore) {
    ASSERT_TRUE(view->setFile(wxFileName(file.string())));
    const fs::path cache = view->model().cacheDir();
    ASSERT_TRUE(view->displayFile(wxSize(800, 500)));
    // The first layout's converter or LilyPond runs.
    for (int i = 0; i < 1000 && processesIn(cache).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(processesIn(cache).empty()) << "no program of the first layout ran";
    ASSERT_TRUE(view->displayFile(wxSize(900, 560)));
    ASSERT_TRUE(view->displayFile(wxSize(1000, 600)));
    // The programs of the sizes before are killed at once, not left to end:
    // none runs in a folder that its stopped layout already removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const std::string &p : processesIn(cache))
        EXPECT_EQ(p.find("(deleted)"), std::string::npos) << p << " outlived its layout";

    ASSERT_TRUE(waitForPages()) << engineLog();
    const page_display &display = view->model().display;
    ASSERT_TRUE(display.layoutOk);
    EXPECT_EQ(display.layoutWidth, 1000);
    EXPECT_EQ(display.layoutHeight, 600);
    ASSERT_NE(view->model().pageBytes(0), nullptr);
    EXPECT_EQ(pngSize(*view->model().pageBytes(0)), (std::pair{1000, 600}));
    EXPECT_EQ(cachedPageSizes(cache), (std::set<std::pair<int, int>>{{1000, 600}})) << "pages of the last size only";
    EXPECT_TRUE(processesIn(cache).empty()) << processesIn(cache).front();
    for (const auto &entry : fs::directory_iterator(cache))
        EXPECT_TRUE(!entry.path().filename().string().starts_with(jobFolderPrefix) || waitingAhead(entry.path()))
            << entry.path();
}

TEST_F(MusicxmlscoreBackground, ALilypondThatRejectsTheScoreOrHangsSaysSoAndTheScorePlays) {
    // The shortest deadline the setting takes.
    settings().writeInt(deadlineSetting, 1);
    makeView();
    struct failing_case {
        const char *what;
        int beats;
        std::string message;
    };
    const std::vector<failing_case> cases = {
        {"rejected", -3, "Cannot open Lilypond png\nno Lilypond png\nCannot open cantorello pos"},
        {"hung", 0, "Cannot translate Lilypond to PNG : no end after 10 s, stopped"},
    };
    for (const failing_case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path score = root / "scores" / (std::string(c.what) + ".xml");
        fs::create_directories(score.parent_path());
        std::ofstream(score) << oddMeterScore(c.beats);
        prompt.clear();
        ASSERT_TRUE(view->setFile(wxFileName(score.string())));
        ASSERT_TRUE(view->displayFile(view->GetClientSize()));
        ASSERT_TRUE(waitForPages(120));
        const auto told = prompt.requestsOf(ScriptedPrompt::Kind::message);
        ASSERT_EQ(told.size(), 1u) << "one message";
        EXPECT_EQ(told[0].caption, "build score");
        EXPECT_EQ(told[0].text, c.message);
        EXPECT_EQ(view->model().pageBytes(0), nullptr) << "no pages";
        EXPECT_TRUE(processesIn(view->model().cacheDir()).empty()) << "LilyPond was stopped";
        // The score plays all the same.
        startRecording();
        EXPECT_GE(hold(), 0);
        release();
        EXPECT_FALSE(recordedNoteOns().empty()) << "no note played";
    }
}

TEST_F(MusicxmlscoreBackground, AListPreparedAheadOpensFromTheCache) {
    const std::vector<fs::path> entries = {corpusScore(scoreName, root / "set"),
                                           corpusScore("lift_every_voice.mxl", root / "set")};
    for (const fs::path &e : entries) ASSERT_FALSE(e.empty());
    std::ofstream(root / "set" / "set.txt") << "list of files CantorelloV3\r\n" << scoreName << "\r\nlift_every_voice.mxl\r\n";
    const wxSize size = view->GetClientSize();
    const process_result prepared = runProcess(
        {std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore", "engrave-list", (root / "set" / "set.txt").string(),
         "--size", std::to_string(size.GetWidth()) + "x" + std::to_string(size.GetHeight()), "--jobs", "2", "--out",
         settings().tempFolder()},
        root);
    std::string said;
    for (const auto &l : prepared.outLines) said += l + "\n";
    for (const auto &l : prepared.errLines) said += l + "\n";
    ASSERT_EQ(prepared.exitCode, 0) << said;
    ASSERT_EQ(prepared.outLines.size(), 3u) << said;
    EXPECT_EQ(prepared.outLines.back().rfind("prepared 2 of 2 scores", 0), 0u) << said;

    for (const fs::path &entry : entries) {
        SCOPED_TRACE(entry.filename().string());
        makeView();
        ASSERT_EQ(view->GetClientSize(), size);
        ASSERT_TRUE(view->setFile(wxFileName(entry.string())));
        ASSERT_TRUE(view->displayFile(view->GetClientSize()));
        ASSERT_TRUE(waitForPages());
        EXPECT_TRUE(view->model().lastLayout().cacheHit);
        EXPECT_TRUE(view->model().display.layoutOk);
        EXPECT_GT(view->model().display.pageCount, 0);
    }
}
