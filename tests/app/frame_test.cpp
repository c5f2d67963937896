/*
 * Drives the whole frame as a performer would, through menu events, keys, settings and poll
 * passes, and checks its windows, the stored settings and what the test script noted. Settings and
 * files are mostly written before start(), since the frame reads them there; a later file is set
 * with setCurrentFile() and takes effect at resetAll(). Dialogs are answered by the scripted
 * prompt, which keeps the requests for checking. Where real engraving would get in the way,
 * WithViews puts simple views into the shared factory, and the next reset uses them. Poll work is
 * forced by setting a countdown to zero before pollPass().
 */
#include <fstream>
#include <thread>

#include <wx/accel.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <set>
#include <functional>
#include <memory>
#include <map>

#include "app/input_queue.h"
#include "frame_fixture.h"
#include "views/emptyscore.h"
#include "views/textscore.h"
#include "views/viewfactory.h"
#ifdef CANTORELLO_FRAME_MUSICXML
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "views/engraving/process.h"
#include "views/musicxmlscore.h"
#endif

using namespace cantorello;
using namespace cantorello::testing;
using base::PlayMode;
using base::ViewKind;

namespace {

// Registered while the globals are initialised, so the toolkit is set up before the first test
// runs. GoogleTest takes ownership of the environment.
const auto *toolkit = ::testing::AddGlobalTestEnvironment(frameToolkit("frame_test"));

// A score view that takes any file whose name does not contain "refused".
class TestView final : public viewerscore {
public:
    // `kind` holds the number of the ViewKind the view stands for, so a test can tell which
    // factory entry made it.
    TestView(wxWindow *parent, wxFrame *frame, int kind) : viewerscore(parent, frame), kind(kind) {}
    bool isOk() override { return true; }
    // A refusal makes the frame fall back to its empty view.
    bool setFile(const wxFileName &f) override { return !f.GetFullName().Contains("refused"); }
    bool displayFile(const wxSize &) override {
        ++displays;
        return true;
    }
    int getTrackCount() override { return 2; }
    wxString getTrackName(int) override { return "track"; }
    // Positions and texts are only noted here, so tests can compare what the frame passed on.
    void setPosition(int index, bool on) override { positions.push_back({index, on}); }
    void gotoPosition(const wxString &text) override { gotos.push_back(text.utf8_string()); }
    void gotoNextPage(bool) override {}

    int kind;
    int displays = 0;
    std::vector<std::pair<int, bool>> positions;
    std::vector<std::string> gotos;
};

// Replaces the MusicXML and image entries of the program-wide factory for the life of the object.
// Views already made are not touched, so it matters only from the next reset on; the tests create
// it after start().
class WithViews {
public:
    WithViews() {
        auto &f = scoreViewFactory();
        // Copied before the entries change. Instances may be nested: each one restores what it
        // found, in reverse order of creation.
        saved = f;
        f.musicxml = [](wxWindow *p, wxFrame *fr, Engine *, bool) { return new TestView(p, fr, 2); };
        f.image = [](wxWindow *p, wxFrame *fr, Engine *) { return new TestView(p, fr, 1); };
    }
    // Without this, later tests in the same program would get the test views too.
    ~WithViews() { scoreViewFactory() = saved; }
    ScoreViewFactory saved;
};

TEST_F(FrameTest, FirstStartCopiesTheExampleAndOpensIt) {
    // No skipFirstRun() here, unlike in the other tests that set up their own files: the copying
    // done by the first run is what is being checked.
    start();
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(settings().readInt("/initialized", 0), 1);
    EXPECT_TRUE(fs::exists(userFolder + "A_la_claire_fontaine.mxl"));
    EXPECT_TRUE(fs::exists(resources + "default_piano.sf2"));
    EXPECT_EQ(frame->currentFile(), userFolder + "A_la_claire_fontaine.txt");
    EXPECT_EQ(frame->GetTitle(), "CantorelloV3 - A_la_claire_fontaine.txt");
    // The description names the example score: score mode when this program
    // has its MusicXML view, else the text is played as a chord text.
    if (scoreViewFactory().musicxml) {
        // Which branch applies depends on how the program was built, so the test asks the factory
        // instead of assuming a view.
        EXPECT_EQ(frame->playMode(), PlayMode::score);
        EXPECT_EQ(frame->viewKind(), ViewKind::musicxml);
    } else {
        EXPECT_EQ(frame->playMode(), PlayMode::improvisation);
        EXPECT_TRUE(dynamic_cast<emptyscore *>(frame->scoreView()));
    }
    EXPECT_NE(frame->textView()->GetValue().Find("MUSICXML"), wxNOT_FOUND);
    EXPECT_FALSE(frame->textView()->IsModified());
    EXPECT_TRUE(frame->engine().isOpen());
    EXPECT_EQ(frame->actionNames(),
              (std::vector<std::string>{"Stop all", "No menu item", "Chord only", "Nothing to call"}));
    // The action with a shortcut has its menu item and its tool.
    EXPECT_NE(frame->GetMenuBar()->FindItem(ids::actionFirst), nullptr);
    // Menu ids follow the index of the action, so the second action leaves a gap: its id exists
    // but no item has it.
    EXPECT_EQ(frame->GetMenuBar()->FindItem(ids::actionFirst + 1), nullptr);
    EXPECT_NE(frame->GetToolBar()->FindById(ids::actionFirst), nullptr);
    EXPECT_NE(frame->GetToolBar()->FindById(wxID_OPEN), nullptr);
    // A first start must not stop at a message box.
    EXPECT_TRUE(prompt.requestsOf(ScriptedPrompt::Kind::message).empty());
}

TEST_F(FrameTest, WithoutAStoredFileTheSplitComesFromTheSettingsAndTheEngineStaysClosed) {
    skipFirstRun();
    settings().writeInt("/main/sashhorizontal", 30);
    start();
    EXPECT_FALSE(frame->engine().isOpen());
    EXPECT_EQ(frame->playMode(), PlayMode::none);
    EXPECT_TRUE(frame->textView()->IsEmpty());
    EXPECT_TRUE(dynamic_cast<emptyscore *>(frame->scoreView()));
    // The stored 30 sets the width of the text, since the vertical position is at its neutral 50.
    EXPECT_EQ(frame->layout(), (SplitLayout{true, false, 30, 70}));
    EXPECT_LT(frame->textView()->GetPosition().x, frame->scoreView()->GetPosition().x);
    // The first reset gives the empty view half the window.
    frame->resetAll(false);
    EXPECT_EQ(frame->layout(), (SplitLayout{true, false, 50, 50}));
    // The engine opens with the reset, even though there is still no file.
    EXPECT_TRUE(frame->engine().isOpen());
}

TEST_F(FrameTest, ResetChoosesViewAndModeByExtensionCaseIncluded) {
    skipFirstRun();
    start();
    // Created after start(), so that only the resets below use the test views.
    WithViews views;
    struct Case {
        const char *name;
        bool create;
        ViewKind viewKind;
        PlayMode playMode;
    };
    const Case cases[] = {
        {"song.xml", true, ViewKind::musicxml, PlayMode::score},     {"song.mxl", true, ViewKind::musicxml, PlayMode::score},    {"chords.png", true, ViewKind::image, PlayMode::improvisation},
        {"song.musicxml", true, ViewKind::musicxml, PlayMode::score},
        {"song.txt", true, ViewKind::musicxml, PlayMode::score},     {"refused.txt", true, ViewKind::empty, PlayMode::improvisation}, {"refused.xml", true, ViewKind::empty, PlayMode::none},
        {"refused.png", true, ViewKind::empty, PlayMode::none},  {"song.XML", true, ViewKind::empty, PlayMode::none},    {"chords.Png", true, ViewKind::empty, PlayMode::none},
        {"missing.xml", false, ViewKind::empty, PlayMode::none}, {"song.doc", true, ViewKind::empty, PlayMode::none},
    };
    // The cases share one frame and one folder, and files stay from case to case. The first case
    // already leaves "song.txt" behind, which is also the companion of the later "song" files, so
    // the order of the table matters.
    for (const Case &c : cases) {
        std::string path = userFolder + c.name;
        if (c.create) writeFile(path, "content of " + std::string(c.name));
        // An image case needs a real picture in place of the text just written, here one of 2 x 2
        // pixels.
        if (c.viewKind == ViewKind::image) {
            wxImage image(2, 2);
            ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
        }
        // For a ".txt" file the companion is the file itself.
        const fs::path companion = fs::path(path).replace_extension(".txt");
        // Noted before the reset, because an earlier case may have made the companion. Its mere
        // presence afterwards would not prove that this reset created it.
        const bool companionBefore = fs::exists(companion);
        frame->setCurrentFile(path);
        frame->resetAll(false);
        // Names the case in every failure reported for the rest of this pass.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame->viewKind(), c.viewKind);
        EXPECT_EQ(frame->playMode(), c.playMode);
        auto *test = dynamic_cast<TestView *>(frame->scoreView());
        EXPECT_EQ(test != nullptr, c.viewKind != ViewKind::empty);
        if (test) {
            EXPECT_EQ(test->kind, static_cast<int>(c.viewKind));
        } else {
            EXPECT_TRUE(dynamic_cast<emptyscore *>(frame->scoreView()));
        }
        bool scoreMode = c.playMode == PlayMode::score;
        EXPECT_EQ(frame->GetMenuBar()->IsEnabled(ids::recordPlayback), scoreMode);
        EXPECT_EQ(frame->GetMenuBar()->IsEnabled(ids::gotoMeasure), scoreMode);
        EXPECT_EQ(frame->GetMenuBar()->IsEnabled(ids::recordImprovisation), c.playMode == PlayMode::improvisation);
        // The text view shows the ".txt" beside a file that opened (made
        // empty when missing); nothing is made beside one that did not.
        const bool opened = c.viewKind != ViewKind::empty || fs::path(path).extension() == ".txt";
        EXPECT_EQ(frame->currentLoaded(), opened);
        if (opened) {
            EXPECT_EQ(frame->textView()->GetValue().utf8_string(), readAll(companion));
        } else {
            EXPECT_EQ(frame->textView()->GetValue().utf8_string(), "");
            EXPECT_EQ(fs::exists(companion), companionBefore);
        }
        // Outside score mode the score module is told to forget its score.
        EXPECT_EQ(scriptCount("luascore.initScore"), c.playMode == PlayMode::score ? 0 : 1);
    }
}

TEST_F(FrameTest, AnotherFileDoesNotKeepThePositionTextOfThePreviousOne) {
    // A chord grid leaves its chord in the status bar; a score whose view
    // shows nothing yet (a window too small to engrave) must not show it.
    skipFirstRun();
    start();
    WithViews views;
    writeFile(userFolder + "song.xml", "content");
    // Put there by hand in place of a chord grid. The test view writes nothing to the status bar,
    // so only the reset itself can clear it.
    frame->SetStatusText("-/chord 17 of 17/C = C E G", 0);
    frame->setCurrentFile(userFolder + "song.xml");
    frame->resetAll(false);
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
}

// A chord grid beside the empty view splits the window evenly, for that
// view only: the next score gets the performer's split back, and that is
// the one stored.
TEST_F(FrameTest, TheEvenSplitOfTheEmptyViewIsNotThePerformers) {
    skipFirstRun();
    // Any value but 50 would do: it makes the performer's split differ from the even one.
    settings().writeInt("/main/sashhorizontal", 30);
    writeFile(userFolder + "chords.txt", "C G Am F\n");
    writeFile(userFolder + "song.xml", "score");
    start();
    WithViews views;
    frame->setCurrentFile(userFolder + "chords.txt");
    // With no MusicXML entry the frame has no view to offer the text to.
    scoreViewFactory().musicxml = nullptr;  // the chord text gets the empty view
    frame->resetAll(false);
    EXPECT_EQ(frame->layout(), splitLayout(50, 50));
    // Puts the test view back for the score. This object saves the factory without its MusicXML
    // entry, so it has to go before `views`, which its later declaration ensures.
    WithViews scores;
    frame->setCurrentFile(userFolder + "song.xml");
    frame->resetAll(false);
    // The performer's 30 is back, although the reset before it showed an even split.
    EXPECT_EQ(frame->layout(), splitLayout(50, 30));
    frame->setCurrentFile(userFolder + "chords.txt");
    frame->resetAll(false);
    SettingsStore &store = stop();
    EXPECT_EQ(store.readInt("/main/sashhorizontal", 0), 30);
}

TEST_F(FrameTest, SizesAreRaisedAndUnmaximizeRestoresTheStartSize) {
    skipFirstRun();
    settings().writeInt("/main/width", 600);
    settings().writeInt("/main/height", 400);
    start();
    // Both stored values are below the minimum of 780 x 480.
    EXPECT_EQ(frame->GetSize(), wxSize(780, 480));
    EXPECT_EQ(frame->sizeTracker().state(), 0);
    // The frame has to be gone before the next values are written, as its end stores its own
    // geometry. The pointer is cleared because the next start() makes a new frame.
    delete frame;
    frame = nullptr;

    settings().writeInt("/main/maximized", 1);
    settings().writeInt("/main/width", 900);
    settings().writeInt("/main/height", 700);
    start();
    // The maximize's own size event, then the size event of un-maximizing.
    frame->SetSize(1200, 1000);
    // Both events are handed over directly, so the result does not hang on a window manager
    // sending them. They carry the same size on purpose: the tracker tells them apart by their
    // order, not by their numbers.
    wxSizeEvent maximized(wxSize(1200, 1000));
    frame->GetEventHandler()->ProcessEvent(maximized);
    wxSizeEvent restored(wxSize(1200, 1000));
    frame->Maximize(false);
    frame->GetEventHandler()->ProcessEvent(restored);
    // The stored start size, not the 1200 x 1000 of the events.
    EXPECT_EQ(frame->GetSize(), wxSize(900, 700));
    EXPECT_EQ(frame->sizeTracker().state(), 0);
}

TEST_F(FrameTest, ScrollbarsMoveTheSplit) {
    skipFirstRun();
    start();
    frame->horizontalThumb(50);
    // Released at the neutral 50, the thumb goes to 51, which puts the score view first.
    EXPECT_EQ(frame->sashes().horizontal, 51);
    EXPECT_EQ(frame->layout(), (SplitLayout{true, true, 51, 49}));
    EXPECT_EQ(frame->verticalBar()->GetThumbPosition(), 50);
    EXPECT_LT(frame->scoreView()->GetPosition().x, frame->textView()->GetPosition().x);
    frame->verticalThumb(30);
    // Moving one bar returns the other to 50, in the stored position and in the scrollbar itself.
    EXPECT_EQ(frame->sashes().horizontal, 50);
    EXPECT_EQ(frame->horizontalBar()->GetThumbPosition(), 50);
    EXPECT_EQ(frame->layout(), (SplitLayout{false, false, 30, 70}));
    EXPECT_LT(frame->textView()->GetPosition().y, frame->scoreView()->GetPosition().y);
    EXPECT_EQ(frame->textView()->GetPosition().x, frame->scoreView()->GetPosition().x);
}

TEST_F(FrameTest, ShutdownStoresGeometryFilesAndHardwareValues) {
    skipFirstRun();
    const std::string file = userFolder + "chords.txt";
    writeFile(file, "C G Am F\n");
    settings().writeText("/edit/fileName", file);
    // This list is never created, so it is unreadable at shutdown.
    settings().writeText("/edit/listName", userFolder + "gone.lst");
    start();
    frame->SetSize(820, 530);
    frame->verticalThumb(40);
    // With no MIDI output opened, the prefix names that state instead of a device.
    EXPECT_EQ(settings().hardwarePrefix(), "/hardware/no midi-out valid device/");
    // The last argument marks the volume as a hardware value, and it is read back below in the
    // same way.
    settings().writeInt("/mixer/volume", 90, true);
    // Engraved pages older than "/daycache" days go at shutdown.
    const std::string temp = settings().tempFolder();
    writeFile(temp + "CACHE_CANTORELLO_1_cantorello_out-1.png", "old page");
    writeFile(temp + "CACHE_CANTORELLO_2_cantorello_out-1.png", "new page");
    // 16 days old. The test sets no "/daycache", so its default applies and has to be shorter than
    // that; the second page keeps the present time and must survive.
    fs::last_write_time(temp + "CACHE_CANTORELLO_1_cantorello_out-1.png",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 16));
    // The integer of a new command event is 0, which reads as an unchecked item; hence the 0
    // expected for "/localoff".
    wxCommandEvent localOff(wxEVT_MENU, ids::localOff);
    frame->GetEventHandler()->ProcessEvent(localOff);
    SettingsStore &store = stop();
    EXPECT_EQ(store.readText("/edit/fileName", ""), file);
    EXPECT_FALSE(store.hasKey("/edit/listName"));  // unreadable: removed
    EXPECT_EQ(store.readInt("/main/maximized", -1), 0);
    EXPECT_EQ(store.readInt("/main/width", 0), 820);
    EXPECT_EQ(store.readInt("/main/height", 0), 530);
    EXPECT_EQ(store.readInt("/main/sashvertical", 0), 40);
    // 50 because the vertical thumb was moved last.
    EXPECT_EQ(store.readInt("/main/sashhorizontal", 0), 50);
    EXPECT_EQ(store.readInt("/localoff", -1), 0);
    // Emptied before reading, so the volume has to be found without the prefix of the device set.
    store.setHardwarePrefix({});
    EXPECT_EQ(store.readInt("/mixer/volume", 0, true), 90);
    EXPECT_NE(readAll(store.configFile()).find("RecentFiles"), std::string::npos);
#ifdef CANTORELLO_ENGRAVING_CACHE
    EXPECT_FALSE(fs::exists(temp + "CACHE_CANTORELLO_1_cantorello_out-1.png"));
#endif
    EXPECT_TRUE(fs::exists(temp + "CACHE_CANTORELLO_2_cantorello_out-1.png"));

    // The next start lists the file once in "Open Recent" and opens it.
    start();
    wxMenu *fileMenu = frame->GetMenuBar()->GetMenu(0);
    // Looking up a label gives an id, and the second call turns that id into the item. Menu labels
    // are part of what this test relies on.
    wxMenuItem *recent = fileMenu->FindItem(fileMenu->FindItem("Open Recent"));
    ASSERT_TRUE(recent && recent->GetSubMenu());
    EXPECT_EQ(recent->GetSubMenu()->GetMenuItemCount(), 1u);
    EXPECT_EQ(frame->currentFile(), file);
}

// Follows one pass of the input: from the engine's callback through the queue and the poll loop
// into the recording, and from the script's position to the view.
TEST_F(FrameTest, InputIsRecordedInOnePassAndTheViewFollowsTheScore) {
    skipFirstRun();
    start();
    WithViews views;
    writeFile(userFolder + "song.xml", "<score-partwise/>");
    frame->setCurrentFile(userFolder + "song.xml");
    frame->resetAll(false);
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    auto *view = dynamic_cast<TestView *>(frame->scoreView());
    ASSERT_TRUE(view);

    wxCommandEvent record(wxEVT_MENU, ids::recordPlayback);
    // The integer carries the checked state, as a click on the item would.
    record.SetInt(1);
    frame->GetEventHandler()->ProcessEvent(record);
    EXPECT_TRUE(frame->pollLoop().recordOn);
    // Recording begins by sending the score back to its first part.
    EXPECT_EQ(scriptCount("luascore.firstPart"), 1);

    // The script counts events from 1 and the view from 0, so 4 here arrives as position 3 below.
    frame->engine().call("_G", "setScorePosition", "ii", {4, 1});
    // Inputs from an engine thread wake the loop; the engine's own mark
    // (-9999) is no input.
    std::thread engineThread([] {
        midiInputCallback(-9999.0, 0, 9, 0, 1, 1, false);
        midiInputCallback(2.000, 0, 9, 0, 60, 100, false);
        midiInputCallback(2.125, 0, 8, 0, 60, 0, false);
        midiInputCallback(2.5, 1, 9, 3, 62, 90, false);
    });
    // Joined first, so that all four calls are done before the loop is given time to take them in.
    engineThread.join();
    // Three and not four: the engine's mark is dropped.
    ASSERT_TRUE(runEvents(1000, [&] { return frame->playbackState()->playback.size() == 3; }));
    const auto &recorded = frame->playbackState()->playback;
    // Times arrive in seconds and are kept in milliseconds from the first recorded input: 2.000
    // becomes 0, 2.125 becomes 125 and 2.5 becomes 500.
    EXPECT_EQ(recorded[0], (PlaybackEntry{0, 0, 9, 0, 60, 100}));
    EXPECT_EQ(recorded[1], (PlaybackEntry{125, 0, 8, 0, 60, 0}));
    EXPECT_EQ(recorded[2], (PlaybackEntry{500, 1, 9, 3, 62, 90}));
    ASSERT_FALSE(view->positions.empty());
    EXPECT_EQ(view->positions.back(), (std::pair<int, bool>{3, true}));

    // Playing it back ticks off recording; all of it is due within a second.
    wxCommandEvent play(wxEVT_MENU, ids::scorePlayback);
    play.SetInt(1);
    frame->GetEventHandler()->ProcessEvent(play);
    EXPECT_FALSE(frame->pollLoop().recordOn);
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ids::recordPlayback));
    // The last entry is due after 500 ms, so two seconds leave room on a slow machine.
    EXPECT_TRUE(runEvents(2000, [&] { return !frame->pollLoop().playbackOn; }));
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ids::scorePlayback));
    // One past the last entry: all three were replayed.
    EXPECT_EQ(frame->playbackState()->replayIndex, 3u);
}

TEST_F(FrameTest, ScriptInfoCommandsAndStatusAreCarriedOut) {
    skipFirstRun();
    start();
    WithViews views;
    writeFile(userFolder + "song.mxl", "zip");
    frame->setCurrentFile(userFolder + "song.mxl");
    frame->resetAll(false);
    auto *view = dynamic_cast<TestView *>(frame->scoreView());
    ASSERT_TRUE(view);
    // Leaves an action, a status or neither with the script, then clears the countdown so that
    // this very pass does the half-second work. A null pointer leaves that value as it is.
    auto runHalfSecond = [&](const char *action, const char *status) {
        if (action) frame->engine().call("_G", "setInfo", "ss", {std::string("action"), std::string(action)});
        if (status) frame->engine().call("_G", "setInfo", "ss", {std::string("status"), std::string(status)});
        frame->pollLoop().halfSecondCountdown = 0;
        frame->pollPass();
    };
    runHalfSecond("!Hello from the script", nullptr);
    auto messages = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(messages.size(), 1u);
    // The leading "!" asks for a message box and is not shown.
    EXPECT_EQ(messages[0].text, "Hello from the script");
    EXPECT_EQ(messages[0].caption, "LUA message");
    // A message box runs the event loop: a pass due meanwhile waits.
    prompt.whileShown = [&](const ScriptedPrompt::Request &) {
        // Cleared first, so that the callback cannot run again for the second message and nest
        // without end.
        prompt.whileShown = nullptr;
        runHalfSecond("!Second message", nullptr);
    };
    runHalfSecond("!First message", nullptr);
    messages = prompt.requestsOf(ScriptedPrompt::Kind::message);
    // Hello and the first message only: the pass run from inside the open box must not open
    // another one on top of it.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "First message");
    runHalfSecond(nullptr, nullptr);  // the next pass finds the waiting one
    messages = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].text, "Second message");

    runHalfSecond("@12", "1bar 12");
    // "@" sends the rest of the text to the view as a place to go to.
    EXPECT_EQ(view->gotos, std::vector<std::string>{"12"});
    EXPECT_FALSE(frame->editMode());
    // The first character of the status is not shown: "1bar 12" appears as "bar 12".
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "bar 12");
    runHalfSecond("tempo 90", nullptr);
    // An action the frame has no special mark for goes to the second status field as it stands.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "tempo 90");
    runHalfSecond("-", nullptr);  // no list open: nothing happens
    EXPECT_EQ(prompt.requestsOf(ScriptedPrompt::Kind::message).size(), 3u);
    EXPECT_EQ(frame->currentFile(), userFolder + "song.mxl");
    // The half-second size check hands a changed size to the view once.
    int before = view->displays;
    frame->SetSize(900, 650);
    runHalfSecond(nullptr, nullptr);
    runHalfSecond(nullptr, nullptr);
    // The first pass sees the changed size and lays the view out; the second finds the same size
    // and leaves it, so the count rises by one and not by two.
    EXPECT_EQ(view->displays, before + 1);
}

TEST_F(FrameTest, ImprovisationSendsChangedTextOnlyAndFollowsTheCaret) {
    skipFirstRun();
    writeFile(userFolder + "chords.txt", "C G Am F\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    ASSERT_EQ(frame->playMode(), PlayMode::improvisation);
    // Makes the once-a-second work due at once, runs one pass and returns the total number of
    // texts sent so far, not the number sent by this pass.
    auto sendDue = [&] {
        frame->pollLoop().secondCountdown = 0;
        frame->pollPass();
        return scriptCount("luachord.setScore");
    };
    EXPECT_EQ(sendDue(), 1);
    EXPECT_EQ(sendDue(), 1);  // unchanged: not sent again
    // ChangeValue sends no text event, so the pass itself has to notice the new text.
    frame->textView()->ChangeValue("C G Am F\nDm G7 C\n");
    EXPECT_EQ(sendDue(), 2);
    // The countdown is counted in passes, so it is reloaded with as many timer periods as fit into
    // one second.
    EXPECT_EQ(frame->pollLoop().secondCountdown, 1000 / frame->timerPeriod());

    // Earlier passes may already have sent a position, so only the difference counts.
    int moves = scriptCount("luachord.setPosition");
    frame->textView()->SetInsertionPoint(4);
    // Two passes for one move: the second must see that the caret has not moved and send nothing.
    frame->pollPass();
    frame->pollPass();
    EXPECT_EQ(scriptCount("luachord.setPosition"), moves + 1);
    EXPECT_EQ(frame->pollLoop().lastCaret, 4);
    // Ornaments belong to score mode.
    EXPECT_FALSE(frame->addOrnament(true));
    // The refusal is no missing command: the list of those stays empty.
    EXPECT_TRUE(frame->unavailableCommands().empty());
}

#ifdef CANTORELLO_FRAME_MUSICXML
TEST_F(FrameTest, OrnamentLineOfTheCurrentEventGoesToTheClipboard) {
    skipFirstRun();
    fs::copy_file(fs::path(CANTORELLO_PROGRAM_DIR) / "example" / "A_la_claire_fontaine.mxl",
                  userFolder + "fontaine.mxl");
    settings().writeText("/edit/fileName", userFolder + "fontaine.mxl");
    start();
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    auto *view = dynamic_cast<musicxmlscore *>(frame->scoreView());
    ASSERT_TRUE(view);
    EXPECT_FALSE(frame->addOrnament(true));  // no current event yet
    // The half-second check lays the view out (LilyPond, or the page cache):
    // with LilyPond there, the bundled example must engrave.
    if (engraving::findOnPath("lilypond").empty() || engraving::findOnPath("musicxml2ly").empty())
        GTEST_SKIP() << "LilyPond and musicxml2ly are not installed";
    ASSERT_TRUE(runEvents(60000, [&] { return view->model().display.layoutOk; }))
        << "the bundled example was not engraved within a minute";
    // Setting the position makes event 2 current, and addOrnament() works on that one.
    view->setPosition(2, true);
    ASSERT_EQ(view->currentEvent(), 2);
    const musicxml::musicxmlevent &event = view->model().compiler()->events[2];
    const auto catalogue = musicxml::musicxmlcompile::ornament_catalogue();
    // Index 3 is picked and read below, so there have to be at least four entries.
    ASSERT_GT(catalogue.size(), 3u);

    // Forgets the requests made so far, so that the counts below start at zero.
    prompt.clear();
    prompt.reply(-1);  // cancelled: nothing
    EXPECT_FALSE(frame->addOrnament(true));
    prompt.reply(3);
    ASSERT_TRUE(frame->addOrnament(true));
    EXPECT_FALSE(frame->editMode());
    auto choices = prompt.requestsOf(ScriptedPrompt::Kind::choice);
    // Both the cancelled and the accepted call asked for an ornament; only the accepted one went
    // on to its message.
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].text, "Select ornament");
    EXPECT_EQ(choices[0].caption, "Add ornament");
    auto told = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "You can 'paste' the line in the Score Description");

    // wxWidgets reads the clipboard only while it is open, and other programs can use it again
    // once it is closed.
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    const std::string line = data.GetText().utf8_string();
    std::string prefix = "!";
    // Only the start and the end of the line are compared. What stands between them depends on the
    // event's place in the measure.
    prefix += std::to_string(event.start_measure);
    prefix += ".";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    std::string ending = ":";
    ending += catalogue[3];
    // Needed before the next line: the sizes are unsigned, so a line shorter than the ending would
    // wrap to a huge start and substr would throw.
    ASSERT_GE(line.size(), ending.size());
    EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;
}
#endif

TEST_F(FrameTest, KeysGoToTheScriptOutsideEditMode) {
    skipFirstRun();
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    wxKeyEvent key(wxEVT_KEY_DOWN);
    // Control is 2 and Shift is 4 in wxWidgets, so the script reports 6 for both together.
    key.m_keyCode = 65;
    key.SetControlDown(true);
    key.SetShiftDown(true);
    EXPECT_TRUE(frame->onKeyDown(key));
    EXPECT_EQ(scriptText("lastKey"), "65/6/2");
    key.m_keyCode = 66;
    // The script still saw this key; the result only tells that it did not take it, so the key may
    // go on to the window.
    EXPECT_FALSE(frame->onKeyDown(key));  // the script did not take it

    // Through the application's filter: keys in the frame's windows go to
    // the script, keys in a dialog stay with the dialog.
    wxKeyEvent typed(wxEVT_KEY_DOWN);
    typed.m_keyCode = 65;
    // The filter tells windows of the frame from those of a dialog by the object of the event.
    typed.SetEventObject(frame->textView());
    EXPECT_TRUE(filterKeyEvent(typed));
    // Releases go to the script's keyup, which takes 65 only.
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = 65;
    up.SetEventObject(frame->textView());
    EXPECT_TRUE(filterKeyEvent(up));
    EXPECT_EQ(scriptText("lastRelease"), "65/0/2");
    up.m_keyCode = 66;
    EXPECT_FALSE(filterKeyEvent(up));
    auto *dialog = new wxDialog(frame, wxID_ANY, "dialog");
    auto *field = new wxTextCtrl(dialog, wxID_ANY);
    typed.m_keyCode = 67;
    typed.SetEventObject(field);
    EXPECT_FALSE(filterKeyEvent(typed));
    dialog->Destroy();
    // Still the key from the text view: the 67 typed into the dialog never reached the script.
    EXPECT_EQ(scriptText("lastKey"), "65/0/2");
    // Sent again so that the script's last key is 66. If the 65 below got through in edit mode,
    // the final check would read "65/6/2" instead.
    key.m_keyCode = 66;
    EXPECT_FALSE(frame->onKeyDown(key));
    wxCommandEvent edit(wxEVT_MENU, wxID_EDIT);
    frame->GetEventHandler()->ProcessEvent(edit);
    // The edit command makes the text writable, and from then on keys belong to the text.
    EXPECT_TRUE(frame->editMode());
    EXPECT_TRUE(frame->textView()->IsEditable());
    key.m_keyCode = 65;
    EXPECT_FALSE(frame->onKeyDown(key));
    EXPECT_EQ(scriptText("lastKey"), "66/6/2");
}

TEST_F(FrameTest, ExitAsksWhenTheTextIsModified) {
    skipFirstRun();
    settings().writeText("/website", "http://127.0.0.1:9");  // Exit's version check stays here
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    frame->textView()->AppendText("Am\n");
    frame->textView()->MarkDirty();  // as typing does
    ASSERT_TRUE(frame->textView()->IsModified());
    // Replies are queued before the command, as the question is asked and answered while the event
    // is being processed.
    prompt.reply(0);  // No: stay
    wxCommandEvent exitCommand(wxEVT_MENU, wxID_EXIT);
    frame->GetEventHandler()->ProcessEvent(exitCommand);
    runEvents(50);
    // Find compares the pointer without touching the frame, so it is a sound question even if the
    // frame had been deleted.
    ASSERT_TRUE(wxTopLevelWindows.Find(frame));
    EXPECT_TRUE(frame->IsShown());
    auto asked = prompt.requestsOf(ScriptedPrompt::Kind::question);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Current file has not been saved! Proceed?");
    EXPECT_EQ(asked[0].caption, "File modified");
    prompt.reply(1);  // Yes: the frame goes
    frame->GetEventHandler()->ProcessEvent(exitCommand);
    // A top-level window is deleted only when the event loop gets to it, so the test waits until
    // it has left the list.
    EXPECT_TRUE(runEvents(1000, [&] { return !wxTopLevelWindows.Find(frame); }));
    // The frame has deleted itself; a pointer kept here would be used again by the fixture.
    frame = nullptr;
    // Leaving through the menu stores the current file as well.
    EXPECT_EQ(settings().readText("/edit/fileName", ""), userFolder + "chords.txt");
}

TEST_F(FrameTest, AMissingScriptOrFileIsSaidOnceAndTheFrameKeepsWorking) {
    skipFirstRun();
    settings().writeText("/script/luascript", "missing.lua");
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    auto messages = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Message");
    // The name in the settings is looked up in the program folder, and the message gives the full
    // path.
    EXPECT_EQ(messages[0].text,
              "Error : LUA file " + settings().programFolder() + "missing.lua not available");
    EXPECT_FALSE(frame->engine().isOpen());
    // The mode comes from the file and not from the engine, so it holds even with the engine
    // closed.
    EXPECT_EQ(frame->playMode(), PlayMode::improvisation);
    // A poll pass has to cope with an engine that is not open.
    frame->pollPass();

    // The stored file vanished: the empty view, mode 0, no message.
    prompt.clear();
    delete frame;
    frame = nullptr;
    // Removed while no frame exists; the setting written next still names it.
    fs::remove(userFolder + "chords.txt");
    settings().writeText("/script/luascript", "cantorello.lua");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    EXPECT_EQ(frame->playMode(), PlayMode::none);
    EXPECT_TRUE(dynamic_cast<emptyscore *>(frame->scoreView()));
    EXPECT_TRUE(prompt.requests().empty());
    frame->pollPass();
}

TEST_F(FrameTest, SettingsFileCommandsAskForTheirFileAndTheConfigCheckReports) {
    skipFirstRun();
    start();
    for (int id : {ids::importSettings, ids::exportSettings}) {
        wxCommandEvent command(wxEVT_MENU, id);
        // No reply is queued, which the scripted prompt takes as a cancelled dialog. Both commands
        // must end there.
        frame->GetEventHandler()->ProcessEvent(command);  // its file dialog cancelled
    }
    EXPECT_TRUE(frame->unavailableCommands().empty());
    auto files = prompt.requestsOf(ScriptedPrompt::Kind::file);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].text, "Open setting file");
    EXPECT_EQ(files[1].text, "Save setting file");
    // Off until now; the configuration check is what turns it on, as the end of this block shows.
    EXPECT_FALSE(frame->traceScore());
    wxCommandEvent check(wxEVT_MENU, ids::checkConfig);
    frame->GetEventHandler()->ProcessEvent(check);
    auto shown = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Config check");
    EXPECT_NE(shown[0].text.find("User directory=" + userFolder), std::string::npos);
    // This picture is not among the test's resources, so it is reported, whereas the main script
    // is there and must not be.
    EXPECT_NE(shown[0].text.find("fairy_chords.png does not exist"), std::string::npos);
    EXPECT_EQ(shown[0].text.find("cantorello.lua does not exist"), std::string::npos);
    EXPECT_TRUE(frame->traceScore());

    // Zoom levels go to the text size and the radio item.
    wxCommandEvent zoom(wxEVT_MENU, ids::zoomFirst + 5);
    frame->GetEventHandler()->ProcessEvent(zoom);
    EXPECT_EQ(settings().readInt("/edit/zoomtext", 0), 2);
    EXPECT_EQ(frame->textView()->fontSize(), 16);
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ids::zoomFirst + 5));
}

TEST_F(FrameTest, ResetConfigurationStartsAgainFromTheFirstRun) {
    skipFirstRun();
    // Differs from the default width, so that the 1000 x 600 found afterwards proves the settings
    // were cleared.
    settings().writeInt("/main/width", 900);
    // The performer's own copy of the example, edited.
    const std::string edited = "MUSICXML : A_la_claire_fontaine.mxl\n\nSET MARKS :\n1:Verse\n";
    writeFile(userFolder + "A_la_claire_fontaine.txt", edited);
    start();
    // Yes to the question that comes before the reset.
    prompt.reply(1);
    wxCommandEvent reset(wxEVT_MENU, ids::resetConfiguration);
    frame->GetEventHandler()->ProcessEvent(reset);
    EXPECT_EQ(settings().readInt("/initialized", 0), 1);  // the first run ran again
    EXPECT_EQ(frame->currentFile(), userFolder + "A_la_claire_fontaine.txt");
    EXPECT_EQ(frame->GetSize(), wxSize(1000, 600));
    // The first run fills in missing files only, so an edited description survives the reset to
    // the byte.
    EXPECT_EQ(readAll(userFolder + "A_la_claire_fontaine.txt"), edited);
    EXPECT_TRUE(fs::exists(userFolder + "A_la_claire_fontaine.mxl"));  // what was missing
}

// Every key combination of the menus does one thing.
TEST_F(FrameTest, NoTwoMenuItemsShareAKey) {
    skipFirstRun();
    start();
    // Maps flags and key code to the label that had them first.
    std::map<std::pair<int, int>, std::string> seen;
    // A std::function, because the lambda has to call itself for submenus.
    std::function<void(wxMenu *)> walk = [&](wxMenu *menu) {
        for (wxMenuItem *item : menu->GetMenuItems()) {
            if (item->GetSubMenu()) walk(item->GetSubMenu());
            // GetAccel returns a new object that the caller owns, or null for an item without a
            // key.
            std::unique_ptr<wxAcceleratorEntry> key(item->GetAccel());
            if (!key || key->GetFlags() == wxACCEL_NORMAL) continue;  // GTK takes none without a modifier
            // emplace leaves an existing entry alone, so on a clash `at` points to the earlier
            // item and the message can name both.
            const auto [at, fresh] = seen.emplace(std::make_pair(key->GetFlags(), key->GetKeyCode()),
                                                  item->GetItemLabelText().utf8_string());
            EXPECT_TRUE(fresh) << at->second << " and " << item->GetItemLabelText().utf8_string();
        }
    };
    wxMenuBar *bar = frame->GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) walk(bar->GetMenu(m));
    // Guards against passing for nothing: a walk that found no keys would find no clash either.
    EXPECT_GT(seen.size(), 20u);
}

TEST_F(FrameTest, StartedFrameIsOnTheScreen) {
    start();
    // Gives the windows time to be drawn before the picture is taken.
    runEvents(300);
    const char *display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "window tests run under their own X server";
    fs::path shot = root / "screen.png";
    // The import tool of ImageMagick captures the whole screen. The path is quoted for the shell,
    // and a missing tool shows up as a nonzero result.
    std::string command = "import -window root '" + shot.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(fs::exists(shot));
    wxImage image(shot.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    // The frame's area holds more than one colour: menus, text and panels.
    wxRect area = frame->GetScreenRect().Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    ASSERT_GT(area.GetWidth(), 100);
    // Each colour is packed into one number, red highest, and the set keeps it once. Every third
    // pixel in both directions is enough and keeps the loop short.
    std::set<unsigned long> colours;
    for (int y = area.GetTop(); y < area.GetBottom(); y += 3)
        for (int x = area.GetLeft(); x < area.GetRight(); x += 3)
            colours.insert((image.GetRed(x, y) << 16) | (image.GetGreen(x, y) << 8) | image.GetBlue(x, y));
    // A window that was never drawn would show hardly more than its background.
    EXPECT_GT(colours.size(), 4u);
}

}  // namespace

TEST_F(FrameTest, ThePerformanceIsRecordedIntoAMidiFileOfTheUserFolder) {
    skipFirstRun();
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    ASSERT_TRUE(frame->engine().isOpen());
    wxCommandEvent on(wxEVT_MENU, ids::recordPerformance);
    // 1 stands for a checked item, which starts the recording; the 0 sent later ends it.
    on.SetInt(1);
    frame->GetEventHandler()->ProcessEvent(on);
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ids::recordPerformance));
    const std::string started = frame->GetStatusBar()->GetStatusText(1).utf8_string();
    const std::string prefix = "Recording the performance into ";
    ASSERT_EQ(started.rfind(prefix, 0), 0u) << started;
    // The program picks the file name itself, so the test learns it from the status text.
    const std::string path = started.substr(prefix.size());
    EXPECT_EQ(path.rfind(userFolder, 0), 0u) << path;

    wxCommandEvent off(wxEVT_MENU, ids::recordPerformance);
    off.SetInt(0);
    frame->GetEventHandler()->ProcessEvent(off);
    // The same path has to come back, so the recording was not moved or renamed on the way.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1).utf8_string(), "Performance saved in " + path);
    std::ifstream file(path, std::ios::binary);
    // Zeroed, so that a file shorter than four bytes fails the comparison instead of comparing
    // leftover memory. "MThd" opens the header chunk of each Standard MIDI File.
    char header[4] = {};
    file.read(header, 4);
    EXPECT_EQ(std::string(header, 4), "MThd") << "a Standard MIDI File at " << path;
}
