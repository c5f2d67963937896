// The text view over a real engine: a stand-in chord module replays a
// recorded answer sequence, and the real chord script colours a grid.
#include "support/toolkit_environment.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/statusbr.h>

#include "engine.h"
#include "views/textscore.h"

namespace fs = std::filesystem;
using namespace cantorello;

namespace {

const auto *toolkit = ::testing::AddGlobalTestEnvironment(new cantorello::testing::ToolkitEnvironment("textscore_test"));

const wxColour kBlack(0, 0, 0), kBlue(0, 0, 255), kRed(255, 0, 0);

class TextScoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("cantorello-textscore-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        frame = new wxFrame(nullptr, wxID_ANY, "text", wxPoint(0, 0), wxSize(400, 300));
        frame->CreateStatusBar(3);
        frame->Show();
    }
    void TearDown() override {
        delete frame;  // now: the text view calls the engine as it goes
        engine.close();
        fs::remove_all(root);
    }

    void openEngine(const std::string &script) {
        EngineOpenArgs args;
        args.script = script;
        args.openDevices = false;
        args.logPath = (root / "engine").string();
        args.luaPath = std::string(CANTORELLO_PROGRAM_DIR) + "/?.lua";
        ASSERT_TRUE(engine.open(args));
        text = new textscore(frame, frame, &engine);
    }
    void openStandIn() { openEngine(std::string(CANTORELLO_SOURCE_DIR) + "/tests/views/textscore_script.lua"); }

    int scriptInt(const char *function) {
        CallResult r = engine.call("_G", function, ">i");
        return r.ints.empty() ? -999 : r.ints[0];
    }
    wxColour colourAt(long position) {
        wxTextAttr attr;
        EXPECT_TRUE(text->GetStyle(position, attr)) << position;
        return attr.GetTextColour();
    }
    // The colour of each character, one letter per character: k black,
    // b blue, r red, l the lighter red of the next chord.
    std::string colours() {
        std::string out;
        for (long p = 0; p < text->GetLastPosition(); ++p) {
            wxColour c = colourAt(p);
            out += c == kBlue ? 'b' : c == kRed ? 'r' : c == kBlack ? 'k' : c == nextChordColour() ? 'l' : '?';
        }
        return out;
    }

    fs::path root;
    Engine engine;
    wxFrame *frame = nullptr;
    textscore *text = nullptr;
};

TEST_F(TextScoreTest, ColoursTheRecordedAnswersAndFollowsThePosition) {
    openStandIn();
    text->ChangeValue("C G Am F\nDm G7 C");
    text->sendScore();
    EXPECT_EQ(scriptInt("sentCount"), 1);
    // Chords with a first or last of 0 stay black.
    //                   C G Am F \n Dm G7 C
    EXPECT_EQ(colours(), "bkbkbbkkkbbkbbkk");
    EXPECT_FALSE(text->IsModified());

    struct Step {
        int index;
        const char *colours;
        const char *status;  // field 0 afterwards
        int textCalls;
    };
    const Step steps[] = {
        {2, "bkbkrrklkbbkbbkk", "grid 1/bar/chord \u2192 F", 1},
        {2, "bkbkrrklkbbkbbkk", "grid 1/bar/chord \u2192 F", 1},  // same chords: nothing changes
        // The chord before goes back to blue, even one the module did not
        // recognise (F); the next one is lighter.
        {4, "bkbkbbkbkrrkllkk", "grid 3/bar/chord \u2192 G7", 2},
        {4, "bkbkbbkbkrrkbbkl", "grid 4/bar/chord \u2192 C", 3},  // only the next one moved
        {-1, "bkbkbbkbkrrkbbkl", "grid 4/bar/chord \u2192 C", 3},  // no chord: nothing changes
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.colours);
        EXPECT_EQ(text->getChordPosition(), s.index);
        EXPECT_EQ(colours(), s.colours);
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), wxString::FromUTF8(s.status));
        EXPECT_EQ(scriptInt("textPositionCalls"), s.textCalls);
        EXPECT_FALSE(text->IsModified());
    }
    EXPECT_EQ(text->nextChordIndex(), -1);
    // A failing text position gives -1 and leaves the new colours.
    engine.call("_G", "setFailTextPosition", "b", {true});
    EXPECT_EQ(text->getChordPosition(), -1);
    EXPECT_EQ(colours(), "bkbkbbkbkbbkrrkl");
    EXPECT_EQ(text->nextChordIndex(), 6);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), wxString::FromUTF8("grid 4/bar/chord \u2192 C"));
}

TEST_F(TextScoreTest, AChordModuleWithoutTheNextChordIsAskedOncePerText) {
    openStandIn();
    engine.call("_G", "setFailNext", "b", {true});
    text->ChangeValue("C G Am F\nDm G7 C");
    text->sendScore();
    for (int index : {2, 2, 4}) EXPECT_EQ(text->getChordPosition(), index);
    EXPECT_EQ(scriptInt("nextPositionCalls"), 1);
    EXPECT_EQ(text->nextChordIndex(), -1);
    EXPECT_EQ(colours(), "bkbkbbkkkrrkbbkk");  // the current chord alone
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "grid 3/bar/chord");
    text->ChangeValue("C G Am F\nDm G7 C F");
    text->sendScore();
    text->getChordPosition();
    EXPECT_EQ(scriptInt("nextPositionCalls"), 2);
}

TEST_F(TextScoreTest, SendsOnlyChangedTextWholeAndKeepsTheModifiedMark) {
    openStandIn();
    text->ChangeValue("C G Am F\nDm G7 C");
    text->sendScore();
    text->sendScore();
    EXPECT_EQ(scriptInt("sentCount"), 1);
    // An edited text keeps its modified mark through the colouring.
    text->AppendText(" F");
    text->MarkDirty();
    text->sendScore();
    EXPECT_EQ(scriptInt("sentCount"), 2);
    EXPECT_TRUE(text->IsModified());
    // Nothing is sent in edit mode.
    text->setEditMode(true);
    text->AppendText(" G");
    text->sendScore();
    EXPECT_EQ(scriptInt("sentCount"), 2);
    text->setEditMode(false);
    // A long grid goes over whole.
    wxString grid;
    while (grid.length() < 20000) grid += "C G Am F | Dm G7 C C7\n";
    text->ChangeValue(grid);
    text->sendScore();
    EXPECT_EQ(scriptInt("sentCount"), 3);
    EXPECT_EQ(scriptInt("lastSentLength"), static_cast<int>(grid.length()));
    // After a load the text goes again, even unchanged.
    std::ofstream(root / "grid.txt", std::ios::binary) << grid.utf8_string();
    ASSERT_TRUE(text->loadFile(wxFileName((root / "grid.png").string())));
    text->sendScore();
    EXPECT_EQ(scriptInt("sentCount"), 4);
}

TEST_F(TextScoreTest, TheRealChordScriptColoursTheChordsOfAGrid) {
    openEngine(std::string(CANTORELLO_PROGRAM_DIR) + "/cantorello.lua");
    engine.setMode(2);
    text->ChangeValue("C G Am F");
    text->sendScore();
    const std::string c = colours();
    EXPECT_EQ(c[0], 'b');
    EXPECT_EQ(c.substr(4, 2), "bb");
    EXPECT_EQ(c[1], 'k');
    EXPECT_FALSE(text->IsModified());
}

// Accented text goes to the chord script and comes back as it was: the
// chords after "é" are coloured where they stand, and the status names the
// section with its accent.
TEST_F(TextScoreTest, AccentedTextKeepsItsPlacesAndItsStatus) {
    openEngine(std::string(CANTORELLO_PROGRAM_DIR) + "/cantorello.lua");
    engine.setMode(2);
    text->ChangeValue(wxString::FromUTF8("Refrain\xC3\xA9: C G7\nPont\xE2\x80\x94ii: Am"));
    text->sendScore();
    const std::string c = colours();
    EXPECT_EQ(c.substr(0, 10), "kkkkkkkkkk") << c;
    EXPECT_EQ(c.substr(10, 4), "bkbb") << c;
    frame->SetStatusText("", 0);
    EXPECT_EQ(text->getChordPosition(), 0);
    const std::string status = frame->GetStatusBar()->GetStatusText(0).utf8_string();
    EXPECT_EQ(status.rfind("Refrain\xC3\xA9/", 0), 0u) << status;
    EXPECT_EQ(colourAt(10), kRed);
    // A caret on "Am" (a character outside Latin-1 before it) moves there.
    const long am = text->GetValue().Find("Am");
    ASSERT_TRUE(engine.call("luachord", "setPosition", "i", {static_cast<int>(am)}).ok);
    EXPECT_EQ(text->getChordPosition(), 2);
    EXPECT_EQ(colourAt(am), kRed);
    const std::string bridge = frame->GetStatusBar()->GetStatusText(0).utf8_string();
    EXPECT_EQ(bridge.rfind("Pont\xE2\x80\x94ii/", 0), 0u) << bridge;
}

TEST_F(TextScoreTest, LoadsAnyEncodingAndLineEndAndAnEmptyList) {
    openStandIn();
    struct Case {
        const char *what;
        std::string bytes;
        wxString shown;
    };
    const Case cases[] = {
        {"CRLF", "C G\r\nAm F\r\n", "C G\nAm F\n"},
        {"CR", "C G\rAm F", "C G\nAm F"},
        {"Latin-1", "R\xE9 mineur\n", wxString::FromUTF8("R\xC3\xA9 mineur\n")},
        {"UTF-8 with mark", "\xEF\xBB\xBFR\xC3\xA9\n", wxString::FromUTF8("R\xC3\xA9\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(root / "song.txt", std::ios::binary | std::ios::trunc) << c.bytes;
        ASSERT_TRUE(text->loadFile(wxFileName((root / "song.xml").string())));
        EXPECT_EQ(text->GetValue(), c.shown);
        EXPECT_FALSE(text->IsModified());
    }
    // Nothing recognised: the whole text stays black.
    openEngine(std::string(CANTORELLO_PROGRAM_DIR) + "/cantorello.lua");
    text->ChangeValue("xx yy");
    text->sendScore();
    EXPECT_EQ(colours(), "kkkkk");
}

TEST_F(TextScoreTest, SavePlaybackReplacesTheSectionAndMarksTheTextModified) {
    openStandIn();
    struct Case {
        const char *text, *expected;
    };
    const Case cases[] = {
        {"MUSICXML : a.xml\n", "MUSICXML : a.xml\n~PLAYBACK :\nspeed=100\n0:0,9,0,60,100\n"},
        {"MUSICXML : a.xml\n~PLAYBACK :\nspeed=100\n7:0,9,0,61,90\n",
         "MUSICXML : a.xml\n~PLAYBACK :\nspeed=100\n0:0,9,0,60,100\n"},
    };
    for (const Case &c : cases) {
        text->ChangeValue(c.text);
        text->DiscardEdits();
        text->savePlayback("~PLAYBACK :\nspeed=100\n0:0,9,0,60,100\n");
        EXPECT_EQ(text->GetValue(), c.expected);
        EXPECT_TRUE(text->IsModified());
    }
}

TEST_F(TextScoreTest, ALargeTextFileLoads) {
    openStandIn();
    std::string big;
    const std::string line = "C G Am F | Dm G7 C C7 | F G C C | Am Dm G7 C\r\n";
    while (big.size() < 10 * 1024 * 1024) big += line;
    std::ofstream(root / "big.txt", std::ios::binary) << big;
    ASSERT_TRUE(text->loadFile(wxFileName((root / "big.txt").string())));
    EXPECT_EQ(static_cast<size_t>(text->GetValue().length()), big.size() / line.size() * (line.size() - 1));
}

}  // namespace
