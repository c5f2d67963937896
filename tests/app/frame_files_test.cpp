// The frame's files, lists, track selection, actions, keys and dialogs,
// under a real toolkit and engine.
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "dialogs/expression.h"
#include "dialogs/mixer.h"
#include "frame_fixture.h"
#include "views/textscore.h"
#include "views/viewfactory.h"
#ifdef CANTORELLO_FRAME_MUSICXML
#include "views/engraving/process.h"
#include "views/musicxmlscore.h"
#endif

using namespace cantorello;
using namespace cantorello::testing;
using base::PlayMode;

namespace {

// The toolkit environment is registered once, by frame_test.cpp.

// A score view with two named tracks that takes any file.
class TracksView final : public viewerscore {
public:
    // The makers in WithTracksViews pass the parent and the frame on; the view needs no engine, so
    // a test with it depends on no engraver and no image content.
    TracksView(wxWindow *parent, wxFrame *frame) : viewerscore(parent, frame) {}
    bool isOk() override { return true; }
    bool setFile(const wxFileName &) override { return true; }
    bool displayFile(const wxSize &) override { return true; }
    int getTrackCount() override { return 2; }
    // Index 0 is "Soprano" and every other index "Alto", which is enough for the count of 2 above.
    // The mixer test expects these names with a "score:" prefix, in this order.
    wxString getTrackName(int index) override { return index == 0 ? "Soprano" : "Alto"; }
    void setPosition(int, bool) override {}
    void gotoPosition(const wxString &) override {}
    void gotoNextPage(bool) override {}
};

// Swaps the makers of score views for the length of a test's scope. scoreViewFactory() returns one
// object shared by the whole process, so the destructor must put the saved makers back, or later
// tests would open their files in TracksView. Views made meanwhile are not touched by the restore.
class WithTracksViews {
public:
    WithTracksViews() {
        auto &f = scoreViewFactory();
        // The copy is taken before either maker is overwritten. Where the engraved view is built
        // in, it also keeps that maker's shared LilyPond reserve alive while the replacement is in
        // place.
        saved = f;
        f.musicxml = [](wxWindow *p, wxFrame *fr, Engine *, bool) { return new TracksView(p, fr); };
        f.image = [](wxWindow *p, wxFrame *fr, Engine *) { return new TracksView(p, fr); };
    }
    ~WithTracksViews() { scoreViewFactory() = saved; }
    ScoreViewFactory saved;
};

// Shorthand for driving the frame as a user does, by menu commands, and for reading back what the
// user sees: menu labels, ticks, status fields and messages.
class FrameFilesTest : public FrameTest {
protected:
    void command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        // ProcessEvent handles the command before it returns, so a test can check the result on
        // the next line. A reply to a dialog the command opens must therefore be queued before the
        // call.
        frame->GetEventHandler()->ProcessEvent(event);
    }
    std::string label(int id) {
        wxMenuItem *item = frame->GetMenuBar()->FindItem(id);
        return item ? item->GetItemLabel().utf8_string() : std::string("<none>");
    }
    // The id must be in the menu bar; for an item that can be absent, label() is the call to use.
    bool ticked(int id) { return frame->GetMenuBar()->IsChecked(id); }
    std::string status(int field) { return frame->GetStatusBar()->GetStatusText(field).utf8_string(); }
    std::vector<ScriptedPrompt::Request> messages() { return prompt.requestsOf(ScriptedPrompt::Kind::message); }
};

// One text extension covers four kinds of file here: chords, an empty file, a list and a preset.
// The last two are told apart by their first line, and the tables below check which of them become
// the current file.
TEST_F(FrameFilesTest, OpenFileRoutesByExtensionAndFirstLine) {
    skipFirstRun();
    settings().writeInt("/midi_setting", 0);  // no MIDI-purpose warning here
    start();
    // Declared after start(), so the frame's start runs with the built-in makers and the files
    // opened below get the stand-alone two-track view.
    WithTracksViews views;
    writeFile(userFolder + "chords.txt", "C G Am F\n");
    writeFile(userFolder + "song.xml", "<score-partwise/>");
    ASSERT_TRUE(wxImage(2, 2).SaveFile(wxString::FromUTF8(userFolder + "page.png"), wxBITMAP_TYPE_PNG));
    writeFile(userFolder + "notes.doc", "doc");
    writeFile(userFolder + "empty.txt", "");
    writeFile(userFolder + "set.txt", "list of files CantorelloV3\r\nchords.txt\r\n");
    writeFile(userFolder + "preset.txt", "Configuration CantorelloV3\r\n/mixer/main=3\r\n");

    struct Case {
        const char *file;
        const char *current;  // the current file afterwards
        PlayMode playMode;
    };
    // The rows depend on their order, since each expects the state the row before left. song.xml
    // must come third: the four rows after it open something that is not a score, and expect
    // song.xml in score mode to survive.
    const Case cases[] = {
        {"chords.txt", "chords.txt", PlayMode::score},   // a description view takes it in score mode
        {"page.png", "page.png", PlayMode::improvisation},
        {"song.xml", "song.xml", PlayMode::score},
        {"notes.doc", "song.xml", PlayMode::score},      // another extension: nothing
        {"empty.txt", "song.xml", PlayMode::score},      // an empty file: nothing
        {"gone.png", "song.xml", PlayMode::score},       // vanished since the dialog: nothing
        {"set.txt", "song.xml", PlayMode::score},        // a list: opened, the current file stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        frame->openFile(userFolder + c.file);
        EXPECT_EQ(frame->currentFile(), userFolder + c.current);
        EXPECT_EQ(frame->playMode(), c.playMode);
    }
    EXPECT_EQ(frame->listFile(), userFolder + "set.txt");
    // The list names "chords.txt" without a folder; the entry comes out as a full path because
    // names are resolved against the folder of the list file.
    EXPECT_EQ(frame->fileList().entries(), std::vector<std::string>{userFolder + "chords.txt"});
    frame->openFile(userFolder + "preset.txt");
    EXPECT_EQ(frame->settingsFile(), userFolder + "preset.txt");
    EXPECT_EQ(frame->currentFile(), userFolder + "song.xml");
    // No row above may have raised a message, not even the unsupported extension or the vanished
    // file: those are ignored silently.
    EXPECT_TRUE(messages().empty());

    // A score whose description exists, chosen with File > Open: No keeps
    // everything as it was.
    writeFile(userFolder + "other.mxl", "zip");
    writeFile(userFolder + "other.txt", "MUSICXML : other.mxl\n");
    prompt.clear();
    // For a question, reply 0 is No and 1 is Yes. For a dialog of buttons the number is the
    // button's index, and a file dialog also takes the chosen path as second argument.
    prompt.reply(0);
    frame->openFile(userFolder + "other.mxl", true);
    auto asked = prompt.requestsOf(ScriptedPrompt::Kind::question);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Current text file already exists ! Overwrite ?");
    EXPECT_EQ(asked[0].caption, "File txt exists");
    EXPECT_EQ(frame->currentFile(), userFolder + "song.xml");
    // Any other way (a list step, a recent file, the script) opens it with
    // the description it has, without a question.
    prompt.clear();
    frame->openFile(userFolder + "other.mxl");
    EXPECT_TRUE(prompt.requestsOf(ScriptedPrompt::Kind::question).empty());
    EXPECT_EQ(frame->currentFile(), userFolder + "other.mxl");
    EXPECT_EQ(readAll(userFolder + "other.txt"), "MUSICXML : other.mxl\n");
}

// The same chord file is opened twice with only "/midi_setting" changed: value 1 brings the
// message in improvisation mode and value 2 does not. The check reads the setting at each opening,
// so no restart is needed in between.
TEST_F(FrameFilesTest, MidiPurposeIsCheckedAfterOpening) {
    skipFirstRun();
    settings().writeInt("/midi_setting", 1);
    start();
    writeFile(userFolder + "chords.txt", "C G Am F\n");
    frame->openFile(userFolder + "chords.txt");  // no description view: improvisation
    ASSERT_EQ(frame->playMode(), PlayMode::improvisation);
    auto told = messages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "MIDI setting seems not done for Improvisation purpose (Menu Setting/MIDI presets)");
    EXPECT_EQ(told[0].caption, "MIDI settings");
    settings().writeInt("/midi_setting", 2);
    prompt.clear();
    frame->openFile(userFolder + "chords.txt");
    EXPECT_TRUE(messages().empty());
}

// Twenty-five entries pass both shortcut ranges: the first ten have CTRL, the next ten SHIFT+CTRL,
// and the last five none. The test then walks, edits, saves and reloads the same list, so each
// block builds on the one before it.
TEST_F(FrameFilesTest, TheListMenuStepsThroughTwentyFiveFilesAndSavesTheList) {
    skipFirstRun();
    start();
    std::string list = "list of files CantorelloV3\r\n";
    for (int n = 1; n <= 25; ++n) {
        const std::string name = "song" + std::to_string(n) + ".txt";
        writeFile(userFolder + "set/" + name, "C G\n");
        list += name + "\r\n";
    }
    writeFile(userFolder + "set/list.txt", list);
    frame->openFile(userFolder + "set/list.txt");
    ASSERT_EQ(frame->fileList().size(), 25u);
    // The digit follows the place counted from 1, with 0 for the tenth: offset 0 gives CTRL+1,
    // offset 9 gives CTRL+0, offset 10 starts again at SHIFT+CTRL+1, and offset 24 is beyond the
    // twenty that have a shortcut.
    EXPECT_EQ(label(ids::listFileFirst), "song1.txt\tCTRL+1");
    EXPECT_EQ(label(ids::listFileFirst + 9), "song10.txt\tCTRL+0");
    EXPECT_EQ(label(ids::listFileFirst + 10), "song11.txt\tSHIFT+CTRL+1");
    EXPECT_EQ(label(ids::listFileFirst + 19), "song20.txt\tSHIFT+CTRL+0");
    EXPECT_EQ(label(ids::listFileFirst + 24), "song25.txt");
    EXPECT_EQ(frame->listMenu()->FindItemByPosition(0)->GetId(), ids::listFileFirst);
    // Positions 0 to 24 hold the files, so the separator at 25 shows that the entries come before
    // the menu's fixed commands.
    EXPECT_EQ(frame->listMenu()->FindItemByPosition(25)->GetKind(), wxITEM_SEPARATOR);
    // The list itself enters the recent files.
    EXPECT_EQ(label(wxID_FILE1).find("list.txt"), label(wxID_FILE1).size() - 8) << label(wxID_FILE1);

    // Previous with no current entry opens the last; next wraps to the first.
    command(ids::listCommand1);
    EXPECT_EQ(frame->currentFile(), userFolder + "set/song25.txt");
    EXPECT_TRUE(ticked(ids::listFileFirst + 24));
    command(ids::listCommand2);
    EXPECT_EQ(frame->currentFile(), userFolder + "set/song1.txt");
    EXPECT_TRUE(ticked(ids::listFileFirst));
    // The tick moves rather than adds up: opening another entry must clear the mark of the one
    // left.
    EXPECT_FALSE(ticked(ids::listFileFirst + 24));
    command(ids::listFileFirst + 4);
    EXPECT_EQ(frame->currentFile(), userFolder + "set/song5.txt");
    EXPECT_EQ(frame->fileList().currentIndex(), 4);

    // Edits: up moves song5 before song4; a new list name saves relative
    // paths with CRLF.
    command(ids::listFirst + 6);
    // The current entry goes from index 4 to 3 and takes the shortcut of its new place, CTRL+4,
    // since shortcuts belong to positions and not to files.
    EXPECT_EQ(frame->fileList().entries()[3], userFolder + "set/song5.txt");
    EXPECT_EQ(label(ids::listFileFirst + 3), "song5.txt\tCTRL+4");
    EXPECT_TRUE(frame->fileList().modified());
    // Saving into "copy/", a sibling of "set/", makes every relative path climb one folder, as in
    // "../set/song1.txt". A list saved beside its songs would not show whether paths are computed
    // from the new folder.
    prompt.reply(0, userFolder + "copy/list2.txt");
    fs::create_directories(userFolder + "copy");
    command(ids::listFirst + 3);
    EXPECT_FALSE(frame->fileList().modified());
    const std::string saved = readAll(userFolder + "copy/list2.txt");
    // rfind with position 0 matches at the very start or not at all, so this checks the header
    // line and the first entry together.
    EXPECT_EQ(saved.rfind("list of files CantorelloV3\r\n../set/song1.txt\r\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("../set/song5.txt\r\n../set/song4.txt\r\n"), std::string::npos);

    // New List empties the menu; the saved list reads back from its folder.
    command(ids::listFirst);
    EXPECT_TRUE(frame->fileList().empty());
    EXPECT_EQ(label(ids::listFileFirst), "<none>");
    EXPECT_TRUE(frame->listFile().empty());
    prompt.reply(0, userFolder + "copy/list2.txt");
    command(ids::listFirst + 1);
    ASSERT_EQ(frame->fileList().size(), 25u);
    // The "../set/" paths of the file are back to the same full paths as before the save, and
    // song5 is still in fourth place, so both the edit and the folder survive the round trip.
    EXPECT_EQ(frame->fileList().entries()[3], userFolder + "set/song5.txt");
    EXPECT_TRUE(ticked(ids::listFileFirst + 3));  // the current file is marked
}

// Covers the list's edges: adding with nothing open, the same file twice, removing one of two
// equal entries, and lists whose content is missing or is no list at all.
TEST_F(FrameFilesTest, AddRemoveAndMissingEntriesOfTheList) {
    skipFirstRun();
    start();
    writeFile(userFolder + "a.txt", "C\n");
    writeFile(userFolder + "b.txt", "G\n");
    command(ids::listFirst + 4);  // no current file: nothing
    EXPECT_TRUE(frame->fileList().empty());
    frame->openFile(userFolder + "a.txt");
    command(ids::listFirst + 4);
    // A second add of the same file is not filtered out: a file may stand in a list more than
    // once, for a piece played twice.
    command(ids::listFirst + 4);
    frame->openFile(userFolder + "b.txt");
    command(ids::listFirst + 4);
    EXPECT_EQ(frame->fileList().entries(),
              (std::vector<std::string>{userFolder + "a.txt", userFolder + "a.txt", userFolder + "b.txt"}));
    frame->openFile(userFolder + "a.txt");
    // Removing takes out one entry for the current file and not every copy of it: a, a, b becomes
    // a, b.
    command(ids::listFirst + 5);
    EXPECT_EQ(frame->fileList().entries(),
              (std::vector<std::string>{userFolder + "a.txt", userFolder + "b.txt"}));
    // The menu shrinks with the list, so the third place has no item at all rather than a stale
    // label.
    EXPECT_EQ(label(ids::listFileFirst + 2), "<none>");

    // Opening another list while this one is unsaved asks first.
    prompt.clear();
    prompt.reply(0);
    command(ids::listFirst + 1);
    auto asked = prompt.requestsOf(ScriptedPrompt::Kind::question);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Current list has not been saved! Proceed?");
    EXPECT_EQ(frame->fileList().size(), 2u);

    // A list that names missing files and one that is no list.
    writeFile(userFolder + "ghosts.txt", "list of files CantorelloV3\nnowhere/x.xml\n");
    writeFile(userFolder + "fake.txt", "C G Am\n");
    // Two replies for two dialogs in the order they appear: Yes to dropping the unsaved list, then
    // the file to open.
    prompt.reply(1);
    prompt.reply(0, userFolder + "ghosts.txt");
    command(ids::listFirst + 1);
    // The entry is kept although its file does not exist; loading a list does not check its files.
    // This list also ends its lines with LF alone, which is read like CRLF.
    ASSERT_EQ(frame->fileList().size(), 1u);
    command(ids::listCommand2);  // the file is missing: nothing opens
    EXPECT_EQ(frame->currentFile(), userFolder + "a.txt");
    EXPECT_EQ(status(1), "x.xml : file not found");
    EXPECT_FALSE(ticked(ids::listFileFirst));
    prompt.clear();
    // Setting the name and calling openList() goes past the file dialog, so the single message
    // counted below comes from reading the file.
    frame->setListFile(userFolder + "fake.txt");
    frame->openList();
    auto told = messages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "This file is not a list");
    EXPECT_EQ(told[0].caption, "Open list");
}

TEST_F(FrameFilesTest, TheStoredListOpensAtStartUp) {
    skipFirstRun();
    writeFile(userFolder + "songs/a.txt", "C\n");
    writeFile(userFolder + "songs/b.txt", "G\n");
    writeFile(userFolder + "songs/rock & roll.txt", "E\n");
    writeFile(userFolder + "songs/list.txt",
              "list of files CantorelloV3\r\na.txt\r\nb.txt\r\n\r\nrock & roll.txt\r\n");
    settings().writeText("/edit/listName", userFolder + "songs/list.txt");
    settings().writeText("/edit/fileName", userFolder + "songs/b.txt");
    start();
    // The file has five lines after and including the entries' start and the header, but the empty
    // one before the last name makes no entry, so three remain: a at 0, b at 1 and the third at 2.
    ASSERT_EQ(frame->fileList().size(), 3u);
    EXPECT_EQ(frame->fileList().currentIndex(), 1);
    // GetItemLabelText strips the mnemonic marks, so a bare "&" in the label would vanish. Finding
    // it here shows that the name was escaped when the item was made.
    EXPECT_EQ(frame->GetMenuBar()->FindItem(ids::listFileFirst + 2)->GetItemLabelText(), "rock & roll.txt");
    EXPECT_TRUE(ticked(ids::listFileFirst + 1));
    EXPECT_FALSE(ticked(ids::listFileFirst));

    // The script steps through the list with its "info" commands.
    struct Step {
        const char *action, *file;
    };
    // Traced from b at index 1 of 3: "+" goes to 2, "+" wraps to 0, "0" goes to the first, which
    // is already open, "#" to the last at 2, and "-" twice to 1 and then 0.
    const Step steps[] = {{"+", "rock & roll.txt"}, {"+", "a.txt"}, {"0", "a.txt"}, {"#", "rock & roll.txt"}, {"-", "b.txt"}, {"-", "a.txt"}};
    for (const Step &step : steps) {
        frame->engine().call("_G", "setInfo", "ss", {std::string("action"), std::string(step.action)});
        // With the countdown at zero the half-second work is due in the very next pass, so one
        // pollPass() picks up the script's request without waiting.
        frame->pollLoop().halfSecondCountdown = 0;
        frame->pollPass();
        EXPECT_EQ(frame->currentFile(), userFolder + "songs/" + step.file) << step.action;
    }
}

// A list named at the start replaces the stored list but leaves the stored file to open, while a
// missing file falls back to the stored one with no list.
TEST_F(FrameFilesTest, AFileNamedAtTheStartOpensInsteadOfTheStoredOne) {
    skipFirstRun();
    writeFile(userFolder + "a.txt", "C\n");
    writeFile(userFolder + "b.txt", "G\n");
    writeFile(userFolder + "list.txt", "list of files CantorelloV3\r\na.txt\r\nb.txt\r\n");
    settings().writeText("/edit/fileName", userFolder + "a.txt");
    struct Case {
        std::string given, current, list;
    };
    const Case cases[] = {
        {userFolder + "b.txt", userFolder + "b.txt", ""},
        {userFolder + "list.txt", userFolder + "a.txt", userFolder + "list.txt"},
        {userFolder + "missing.txt", userFolder + "a.txt", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        // Both keys are set again for each row because a run stores its file and list when it
        // ends: without this the second row would start from b.txt, and the third from the list of
        // the second.
        settings().writeText("/edit/fileName", userFolder + "a.txt");
        settings().deleteKey("/edit/listName");
        startFile = c.given;
        start();
        EXPECT_EQ(frame->currentFile(), c.current);
        EXPECT_EQ(frame->listFile(), c.list);
        stop();
    }
}

// Follows one text through Save, Save as and Open, and checks that the menu tick, the toolbar
// button and the frame's own edit mode agree at each change.
TEST_F(FrameFilesTest, SaveWritesTheTextBesideTheScoreAndLeavesEditMode) {
    skipFirstRun();
    writeFile(userFolder + "chords.txt", "C G\r\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    // The Edit tool of the toolbar shows the mode as the menu does.
    wxToolBar *tools = frame->GetToolBar();
    ASSERT_NE(tools->FindById(wxID_EDIT), nullptr);
    command(wxID_EDIT);
    ASSERT_TRUE(frame->editMode());
    EXPECT_TRUE(tools->GetToolState(wxID_EDIT));
    frame->textView()->AppendText("Am F\n");
    // The modified flag is set explicitly, so the test does not rest on whether text appended by
    // the program counts as a user's edit.
    frame->textView()->MarkDirty();
    command(wxID_SAVE);
    // The file began with CRLF line ends and is written back with LF.
    EXPECT_EQ(readAll(userFolder + "chords.txt"), "C G\nAm F\n");
    EXPECT_FALSE(frame->editMode());
    EXPECT_FALSE(ticked(wxID_EDIT));
    EXPECT_FALSE(tools->GetToolState(wxID_EDIT));
    EXPECT_FALSE(frame->textView()->IsModified());
    EXPECT_TRUE(prompt.requestsOf(ScriptedPrompt::Kind::file).empty());
    // Save as: the chosen name, with the text extension.
    prompt.reply(0, userFolder + "renamed.png");
    command(wxID_SAVEAS);
    // The extension typed in the dialog is replaced: "renamed.png" becomes "renamed.txt", so a
    // text is never saved under an image's name.
    EXPECT_EQ(frame->currentFile(), userFolder + "renamed.txt");
    EXPECT_EQ(readAll(userFolder + "renamed.txt"), "C G\nAm F\n");
    auto dialogs = prompt.requestsOf(ScriptedPrompt::Kind::file);
    // One file dialog in total, the one of Save as: the earlier Save knew its file and asked
    // nothing.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "Save file");
    EXPECT_EQ(frame->GetTitle(), "CantorelloV3 - renamed.txt");
    // Open with unsaved changes asks; No keeps the file.
    frame->textView()->MarkDirty();
    prompt.clear();
    prompt.reply(0);
    command(wxID_OPEN);
    auto asked = prompt.requestsOf(ScriptedPrompt::Kind::question);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "current file has not been saved! proceed?");
    EXPECT_TRUE(prompt.requestsOf(ScriptedPrompt::Kind::file).empty());
}

// In edit mode the actions stay in the menu but lose their shortcuts, so Ctrl+K and the like are
// left to the text. Leaving edit mode must bring the same labels back.
TEST_F(FrameFilesTest, TheActionMenuInAndOutOfEditModeAndItsCalls) {
    skipFirstRun();
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    ASSERT_EQ(frame->playMode(), PlayMode::improvisation);
    struct Item {
        int n;
        const char *normal, *editing;
    };
    // Item 1 has no menu entry in either mode, yet the ids do not close up: item 2 is still found
    // at actionFirst + 2.
    const Item items[] = {{0, "Stop all\tCtrl+K", "Stop all"},
                          {1, "<none>", "<none>"},
                          {2, "Chord only\tCtrl+J", "Chord only"},
                          {3, "Nothing to call\tCtrl+U", "Nothing to call"}};
    for (const Item &i : items) EXPECT_EQ(label(ids::actionFirst + i.n), i.normal) << i.n;
    command(wxID_EDIT);
    for (const Item &i : items) EXPECT_EQ(label(ids::actionFirst + i.n), i.editing) << i.n;
    command(wxID_EDIT);
    for (const Item &i : items) EXPECT_EQ(label(ids::actionFirst + i.n), i.normal) << i.n;

    command(ids::actionFirst);
    EXPECT_EQ(scriptCount("action 0"), 1);
    command(ids::actionFirst + 2);  // the improvisation function
    EXPECT_EQ(scriptCount("chord 2"), 1);
    command(ids::actionFirst + 3);
    // The message counts actions from 1, so the item at offset 3 is reported as action 4. An
    // action without a function ends in a status text and not in a dialog.
    EXPECT_EQ(status(0), "Error calling LUA action 4 : Nothing to call ");
}

// Registration takes every key before anything else in the frame does, and ends by itself after
// the fortieth. The events are made by hand and given straight to onKeyDown, so neither focus nor
// a real keyboard matters.
TEST_F(FrameFilesTest, FortyKeysRegisterTheKeyboardLayout) {
    skipFirstRun();
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    prompt.reply(1);  // Cancel
    command(ids::oneKeyConfig);
    ASSERT_FALSE(prompt.requestsOf(ScriptedPrompt::Kind::buttons).empty());
    EXPECT_EQ(prompt.requestsOf(ScriptedPrompt::Kind::buttons).back().defaultButton, 1)
        << "Enter cancels: a performer's stray key must not start the registration";
    EXPECT_EQ(status(1), "Setting cancelled");
    EXPECT_FALSE(frame->keyRegistration().active());
    EXPECT_FALSE(frame->editMode());
    prompt.reply(0);  // OK
    command(ids::oneKeyConfig);
    EXPECT_EQ(status(1), "Waiting for keydowns");
    EXPECT_FALSE(frame->editMode());
    std::string layout;
    for (int i = 0; i < 40; ++i) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        // The codes are 81 for Q and then 301 to 339, forty different values, so a key that was
        // lost, doubled or out of order would change the expected layout "81|301|302|...|339|".
        key.m_keyCode = i == 0 ? 'Q' : 300 + i;
        key.SetControlDown(i == 0);  // Ctrl+Q is registered, not obeyed
        layout += std::to_string(key.m_keyCode) + "|";
        EXPECT_TRUE(frame->onKeyDown(key));
        // The fortieth key is left out because its progress text is at once replaced by the text
        // that the configuration is done.
        if (i < 39) {
            EXPECT_EQ(status(1), "Register key#=" + std::to_string(i + 1) +
                                     "/40 : keycode=" + std::to_string(key.m_keyCode));
        }
    }
    EXPECT_EQ(status(1), "Keyboard config is done");
    EXPECT_EQ(settings().readText("/shortcut/keyboardconfig", ""), layout);
    // The frame is still among the top-level windows, which shows that the Ctrl+Q of the first
    // round did not close it.
    EXPECT_TRUE(wxTopLevelWindows.Find(frame));
    // The script was opened again with the new layout and saw none of the keys.
    EXPECT_EQ(scriptText("parameter"), " -k " + layout);
    EXPECT_EQ(frame->engine().call("_G", "keyCount", ">i").ints.at(0), 0);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 66;
    frame->onKeyDown(key);
    // With registration over, the next key goes to the script again.
    EXPECT_EQ(scriptText("lastKey"), "66/0/2");
}

// Real key presses through the application's event filter.
class KeyFilter final : public wxEventFilter {
public:
    // The toolkit keeps a pointer to the filter and offers it each event, so the destructor must
    // take it out before the object dies.
    KeyFilter() { wxEvtHandler::AddFilter(this); }
    ~KeyFilter() override { wxEvtHandler::RemoveFilter(this); }
    // Event_Processed ends the event there, before any window sees it; Event_Skip lets it take its
    // usual way.
    int FilterEvent(wxEvent &event) override { return filterKeyEvent(event) ? Event_Processed : Event_Skip; }
};

TEST_F(FrameFilesTest, AKeyPressReachesTheScriptOrTheTextByEditMode) {
    skipFirstRun();
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    KeyFilter filter;
    frame->Raise();
    frame->textView()->SetFocus();
    frame->textView()->SetInsertionPointEnd();
    // Raising and focusing take effect through the event loop, and a simulated key goes to
    // whatever window has the focus, so the loop runs before the first key.
    runEvents(200);
    int textKeys = 0;
    frame->textView()->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent &e) {
        ++textKeys;
        // Skip() passes the key on to the control; the handler counts without swallowing it, or
        // the edit mode half of the test would see no character typed.
        e.Skip();
    });
    wxUIActionSimulator keyboard;
    auto keyCount = [&] { return frame->engine().call("_G", "keyCount", ">i").ints.at(0); };

    // Normal mode: "a" (65) is taken by the script and never reaches the text.
    ASSERT_TRUE(keyboard.Char('a'));
    ASSERT_TRUE(runEvents(2000, [&] { return keyCount() >= 1; })) << "no key reached the frame";
    // The wait above ends at the press, so this gives the release, and a key that wrongly slips
    // through to the text, time to arrive before the checks.
    runEvents(100);
    EXPECT_EQ(scriptText("lastKey").substr(0, 3), "65/");
    EXPECT_EQ(scriptText("lastRelease").substr(0, 3), "65/");
    EXPECT_EQ(textKeys, 0);
    EXPECT_EQ(frame->textView()->GetValue(), "C G\n");

    // Edit mode: the key goes to the text, the script sees neither press nor release.
    command(wxID_EDIT);
    frame->textView()->SetFocus();
    frame->textView()->SetInsertionPointEnd();
    runEvents(100);
    // The script already counted the first key, so the count is remembered and compared, not
    // expected to be 0.
    const int pressed = keyCount();
    ASSERT_TRUE(keyboard.Char('a'));
    EXPECT_TRUE(runEvents(2000, [&] { return frame->textView()->GetValue() == "C G\na"; }))
        << frame->textView()->GetValue();
    EXPECT_EQ(keyCount(), pressed);
    EXPECT_GE(textKeys, 1);
}

// The script's release function is optional. When it does not exist, onKeyUp returns false so that
// the release goes on to the windows; a repeated release gets the same answer.
TEST_F(FrameFilesTest, WithoutAKeyupInTheScriptReleasesStayWithTheWindows) {
    skipFirstRun();
    std::string script = readAll(resources + "cantorello.lua");
    const size_t at = script.find("function keyup(");
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of "function keyup(". The check for npos comes first because replace()
    // throws on a position past the end. The changed script must be on disk before start(), which
    // loads it.
    script.replace(at, 15, "function notKeyup(");
    writeFile(resources + "cantorello.lua", script);
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = 65;
    EXPECT_FALSE(frame->onKeyUp(up));
    EXPECT_FALSE(frame->onKeyUp(up));
    EXPECT_EQ(scriptText("lastRelease"), "");
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = 65;
    EXPECT_TRUE(frame->onKeyDown(down));  // presses are not affected
}

// Follows the mixer from the view's track names to the calls the script receives, then checks that
// the dialogs appear on command and that their size is stored when the program stops.
TEST_F(FrameFilesTest, ResetOpensTheMixerTracksAndTheDialogsShowOnTheirCommands) {
    skipFirstRun();
    // A real sound font, since the test below shows that an unreadable one is replaced by another
    // path, and the expected calls name this copy.
    fs::copy(fs::path(CANTORELLO_PROGRAM_DIR) / "ressources" / "default_piano.sf2",
             resources + "default_piano.sf2");
    start();
    WithTracksViews views;
    writeFile(userFolder + "song.mxl", "zip");
    frame->setCurrentFile(userFolder + "song.mxl");
    frame->resetAll(false);
    ASSERT_NE(frame->mixerDialog(), nullptr);
    ASSERT_NE(frame->expressionDialog(), nullptr);
    // The mixer's tracks are the view's, and they close, then open from the
    // last to the first on the sound font.
    std::vector<std::string> names;
    for (const MixerTrack &t : frame->mixerDialog()->model().tracks()) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"score:Soprano", "score:Alto"}));
    const std::string calls = scriptText("trackCallText");
    const std::string font = resources + "default_piano.sf2";
    // The tracks of the view open as 2 and then 1, after one call that closes whatever was open,
    // so numbers from an earlier score cannot linger.
    EXPECT_EQ(calls, "outTracksClose\noutTrackOpenVi 2 1  " + font + " 8\noutTrackOpenVi 1 1  " + font + " 8");
    // The reset creates the dialog and uses its model to open the tracks, but showing it is left
    // to the command.
    EXPECT_FALSE(frame->mixerDialog()->IsShown());

    command(ids::mixer);
    EXPECT_TRUE(frame->mixerDialog()->IsShown());
    EXPECT_FALSE(frame->editMode());
    command(ids::expression);
    EXPECT_TRUE(frame->expressionDialog()->IsShown());
    // The dialogs keep their place for the next start.
    frame->mixerDialog()->SetSize(120, 140, 420, 300);
    frame->expressionDialog()->SetSize(150, 160, 380, 200);
    // Lets the size events reach the dialogs before stop() stores the sizes.
    runEvents(100);
    SettingsStore &store = stop();
    EXPECT_EQ(store.readInt("/mixer/width", 0), 420);
    EXPECT_EQ(store.readInt("/mixer/height", 0), 300);
    EXPECT_EQ(store.readInt("/expression/width", 0), 380);
}

// A damaged copy of the program's default font: the tracks play the
// program's own, and the performer is told once, not at every file.
TEST_F(FrameFilesTest, ADamagedDefaultFontIsToldOnceAndTheProgramsOwnPlays) {
    skipFirstRun();
    writeFile(resources + "default_piano.sf2", "RIFF....sfbk damaged");
    start();
    WithTracksViews views;
    writeFile(userFolder + "song.mxl", "zip");
    frame->setCurrentFile(userFolder + "song.mxl");
    prompt.clear();
    frame->resetAll(false);
    // The second reset runs the same font check again; the count of one message below shows that
    // the notice is not repeated.
    frame->resetAll(false);
    const auto told = messages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "The sound font " + resources +
                                "default_piano.sf2 cannot be read: the program's own default_piano.sf2 plays in "
                                "its place.");
    EXPECT_EQ(told[0].caption, "Sound font");
    const mixer_model &model = frame->mixerDialog()->model();
    // The row keeps the name of the default font although the path handed to the script is the
    // program's own copy, so the choice shown in the mixer does not change.
    EXPECT_EQ(model.devices()[model.rows()[0].output], "SF2:default_piano");
    const std::string own = (fs::path(CANTORELLO_PROGRAM_DIR) / "ressources" / "default_piano.sf2").string();
    EXPECT_NE(scriptText("trackCallText").find("outTrackOpenVi 1 1  " + own + " 8"), std::string::npos)
        << scriptText("trackCallText");
}

}  // namespace

namespace {

// Without a recording the command leaves the description and its modified flag alone. With one,
// the text is changed in the view and marked modified, so the user still has to save it.
TEST_F(FrameFilesTest, SavePlaybackPutsTheRecordingInPlaceOfTheSection) {
    skipFirstRun();
    start();
    WithTracksViews views;
    writeFile(userFolder + "song.xml", "<score-partwise/>");
    frame->setCurrentFile(userFolder + "song.xml");
    frame->resetAll(false);
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    // Nothing recorded: the description keeps its section.
    frame->textView()->ChangeValue("MUSICXML : song.xml\n~PLAYBACK :\nspeed=100\n5:0,9,0,61,80\n");
    // ChangeValue sets the text without a change event, and DiscardEdits clears the flag, so a
    // modified view afterwards can only come from the command.
    frame->textView()->DiscardEdits();
    command(ids::savePlayback);
    EXPECT_EQ(frame->textView()->GetValue(), "MUSICXML : song.xml\n~PLAYBACK :\nspeed=100\n5:0,9,0,61,80\n");
    EXPECT_FALSE(frame->textView()->IsModified());

    // Each entry becomes one line, its first number before the colon and the other five after it:
    // {125, 0, 8, 0, 60, 0} is written as "125:0,8,0,60,0".
    frame->playbackState()->playback = {{0, 0, 9, 0, 60, 100}, {125, 0, 8, 0, 60, 0}};
    const std::string section = "~PLAYBACK :\nspeed=100\n0:0,9,0,60,100\n125:0,8,0,60,0\n";
    struct Case {
        const char *before, *after;
    };
    const std::string withSection = "MUSICXML : song.xml\n" + section;
    // Both rows end in the same text: a description without a section gets one at its end, and one
    // that has a section gets it replaced, so repeated saves do not pile up. The pointers refer to
    // withSection, which must outlive the table.
    const Case cases[] = {
        {"MUSICXML : song.xml\n", withSection.c_str()},
        {"MUSICXML : song.xml\n~PLAYBACK :\nspeed=100\n5:0,9,0,61,80\n", withSection.c_str()},
    };
    for (const Case &c : cases) {
        frame->textView()->ChangeValue(c.before);
        frame->textView()->DiscardEdits();
        command(ids::savePlayback);
        EXPECT_EQ(frame->textView()->GetValue().utf8_string(), c.after);
        EXPECT_TRUE(frame->textView()->IsModified());
    }
}

#ifdef CANTORELLO_FRAME_MUSICXML
// A selection is stored by rewriting the description, so the ".txt" file beside the score becomes
// the current file. An empty answer must leave the score itself current, with no rewrite.
TEST_F(FrameFilesTest, TrackSelectionRewritesTheDescriptionAndReloadsIt) {
    skipFirstRun();
    fs::copy_file(fs::path(CANTORELLO_PROGRAM_DIR) / "example" / "A_la_claire_fontaine.mxl",
                  userFolder + "fontaine.mxl");
    settings().writeText("/edit/fileName", userFolder + "fontaine.mxl");
    start();
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    const wxString before = frame->textView()->GetValue();
    ASSERT_NE(before.Find("MUSICXML"), wxNOT_FOUND);
    // Cancelled or empty: nothing.
    prompt.reply(0);
    command(ids::tracksAsk);
    auto asked = prompt.requestsOf(ScriptedPrompt::Kind::textEntry);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Cantorello");
    EXPECT_EQ(asked[0].text.rfind("Tracks to play/view.\n14 : play track#1 & #4\n", 0), 0u);
    EXPECT_FALSE(frame->editMode());
    EXPECT_EQ(frame->currentFile(), userFolder + "fontaine.mxl");

    command(ids::tracksSoloFirst);  // "1/": play and view track 1 alone
    const wxString solo = frame->textView()->GetValue();
    EXPECT_NE(solo, before);
    // The view shows exactly what was written to disk, since the description is saved before the
    // score is loaded from it again.
    EXPECT_EQ(solo, wxString::FromUTF8(readAll(userFolder + "fontaine.txt")));
    EXPECT_EQ(frame->currentFile(), userFolder + "fontaine.txt");
    EXPECT_EQ(frame->playMode(), PlayMode::score);
    command(ids::tracksAll);  // "*/": all of them again
    EXPECT_NE(frame->textView()->GetValue(), solo);
    EXPECT_FALSE(frame->textView()->IsModified());
}
#endif

}  // namespace

#ifdef CANTORELLO_FRAME_MUSICXML
const char *const kOneNoteScore =
    "<?xml version=\"1.0\"?><score-partwise version=\"3.0\"><part-list><score-part id=\"P1\">"
    "<part-name>Voice</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
    "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note></measure>"
    "</part></score-partwise>";

// Four measures of four quarter notes.
std::string sixteenNotes() {
    std::string measures;
    for (int m = 1; m <= 4; ++m) {
        measures += "<measure number=\"" + std::to_string(m) + "\">";
        if (m == 1) measures += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
        for (const char *step : {"C", "D", "E", "F"})
            measures += std::string("<note><pitch><step>") + step + "</step><octave>4</octave></pitch><duration>1</duration></note>";
        measures += "</measure>";
    }
    return "<?xml version=\"1.0\"?><score-partwise version=\"3.0\"><part-list><score-part id=\"P1\">"
           "<part-name>Voice</part-name></score-part></part-list><part id=\"P1\">" + measures +
           "</part></score-partwise>";
}

// Each score comes back where the performer left it: after another score,
// and after quitting the program.
TEST_F(FrameFilesTest, AScoreOpensWhereItWasLeft) {
    skipFirstRun();
    fs::remove(resources + "cantorello.lua");  // the program's own script and score module
    SettingsStore &store = settings();
    store.writeInt("/midi_setting", 0);
    store.writeInt("/main/width", 780);  // too small to engrave: not what this is about
    writeFile(userFolder + "song one.xml", sixteenNotes());
    writeFile(userFolder + "other.xml", sixteenNotes());
    start();
    // The script function gives two integers, as ">ii" says, and the first is compared. The engine
    // is looked up at each call because stop() and start() replace the frame.
    auto position = [&] { return frame->engine().call("luascore", "getPosition", ">ii").ints.at(0); };
    frame->openFile(userFolder + "song one.xml");
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    ASSERT_TRUE(frame->engine().call("luascore", "gotoNrEvent", "i", {10}).ok);
    // The position is read back rather than assumed to be 10. It must be above 1, or coming back
    // to it could not be told from starting at the beginning.
    const int left = position();
    ASSERT_GT(left, 1);
    frame->openFile(userFolder + "other.xml");
    EXPECT_EQ(position(), 1);
    frame->openFile(userFolder + "song one.xml");
    EXPECT_EQ(position(), left);

    stop();
    start();
    ASSERT_EQ(frame->currentFile(), userFolder + "song one.xml");
    EXPECT_EQ(position(), left) << "after a restart";
    // Played to its end, a score starts again at its beginning.
    ASSERT_TRUE(frame->engine().call("luascore", "gotoNrEvent", "i", {1000}).ok);
    frame->openFile(userFolder + "other.xml");
    frame->openFile(userFolder + "song one.xml");
    EXPECT_EQ(position(), 1);
}

// The score playback replays the description's section of the score that
// is open: another score brings its own, the same score keeps what was
// recorded since.
TEST_F(FrameFilesTest, ThePlaybackIsTheOneOfTheScoreThatIsOpen) {
    skipFirstRun();
    settings().writeInt("/midi_setting", 0);
    start();
    writeFile(userFolder + "song.xml", kOneNoteScore);
    writeFile(userFolder + "song.txt",
              "MUSICXML : song.xml\n\n~PLAYBACK :\nspeed=100\n0:0,9,0,60,100\n125:0,8,0,60,0\n");
    writeFile(userFolder + "other.xml", kOneNoteScore);
    const std::vector<PlaybackEntry> described = {{0, 0, 9, 0, 60, 100}, {125, 0, 8, 0, 60, 0}};
    // The score is opened, not its description, but song.txt beside it supplies the playback
    // section.
    frame->openFile(userFolder + "song.xml");
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    EXPECT_EQ(frame->playbackState()->playback, described);

    frame->openFile(userFolder + "other.xml");
    EXPECT_TRUE(frame->playbackState()->playback.empty()) << "the other score has none";
    frame->openFile(userFolder + "song.txt");  // the same score through its description
    EXPECT_EQ(frame->playbackState()->playback, described);
    frame->playbackState()->playback.push_back({300, 0, 9, 0, 62, 90});
    // Reloading the score that is already open must not read the section again, or the third
    // entry, which is in memory and not in the file, would be lost.
    frame->resetAll(true);
    EXPECT_EQ(frame->playbackState()->playback.size(), 3u) << "a recording not saved yet stays";

    // Replayed from the start, whatever was played before.
    wxCommandEvent play(wxEVT_MENU, ids::scorePlayback);
    // The command reads the event's integer as the on state, so the event is built here instead of
    // by command(), which leaves it at 0.
    play.SetInt(1);
    frame->GetEventHandler()->ProcessEvent(play);
    EXPECT_TRUE(runEvents(2000, [&] { return !frame->pollLoop().playbackOn; }));
    // The index ends one past the last of the three entries, so the replay went through both
    // described ones and the added one.
    EXPECT_EQ(frame->playbackState()->replayIndex, 3u);
}

// A score or an image that does not load says why in one message, makes
// nothing beside itself, stays out of the recent files and is not opened
// at the next start.
TEST_F(FrameFilesTest, AFileThatDoesNotOpenSaysWhyAndLeavesNothingBesideIt) {
    skipFirstRun();
    settings().writeInt("/midi_setting", 0);
    start();
    const std::string score = kOneNoteScore;
    writeFile(userFolder + "truncated.xml", score.substr(0, score.size() / 2));
    writeFile(userFolder + "words.xml", "just some words\n");
    writeFile(userFolder + "picture.png", "not an image");
    struct Case {
        const char *file;
        const char *said;  // the start of the message
    };
    const Case cases[] = {
        {"truncated.xml", "truncated.xml cannot be opened: not well-formed XML"},
        {"words.xml", "words.xml cannot be opened: not well-formed XML"},
        {"picture.png", "picture.png cannot be opened: not an image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        prompt.clear();
        // Opened as by File > Open, the way that may ask about an existing description; the single
        // message expected below also shows that a failed load leads to no further dialog.
        frame->openFile(userFolder + c.file, true);
        const auto told = messages();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text.rfind(c.said, 0), 0u) << told[0].text;
        EXPECT_EQ(frame->playMode(), PlayMode::none);
        EXPECT_FALSE(frame->currentLoaded());
        // The description normally made beside a score must not be left behind, or the next
        // opening would find a text for a score that never loaded.
        EXPECT_FALSE(fs::exists(fs::path(userFolder + c.file).replace_extension(".txt")));
        for (int id = wxID_FILE1; id <= wxID_FILE9; ++id)
            EXPECT_EQ(label(id).find(c.file), std::string::npos) << label(id);
    }
    // Not opened again at the next start.
    stop();
    EXPECT_FALSE(settings().hasKey("/edit/fileName"));
}

// "prepare all scores of the list" engraves them in the background at the
// view's size: each then opens from the cache; what could not be prepared
// is said in one message.
TEST_F(FrameFilesTest, PreparingTheListEngravesItsScoresAheadAndSaysWhatFailed) {
    // Both programs are needed for this test, so it is skipped, not failed, on a machine that has
    // just one of them or neither.
    if (engraving::findOnPath("lilypond").empty() || engraving::findOnPath("musicxml2ly").empty())
        GTEST_SKIP() << "LilyPond and musicxml2ly are not installed";
    skipFirstRun();
    SettingsStore &store = settings();
    store.writeInt("/midi_setting", 0);
    // The window is wider than in the test of positions, where 780 is too small to engrave; here
    // the layouts must really be made.
    store.writeInt("/main/width", 1100);
    store.writeInt("/main/height", 800);
    const std::string set = userFolder + "set/";
    writeFile(set + "first.xml", sixteenNotes());
    writeFile(set + "second.musicxml", kOneNoteScore);
    writeFile(set + "list.txt", "list of files CantorelloV3\r\nfirst.xml\r\nsecond.musicxml\r\nmissing.xml\r\n");
    store.writeText("/edit/listName", set + "list.txt");
    store.writeText("/edit/fileName", set + "first.xml");
    start();
    auto view = [&] { return dynamic_cast<musicxmlscore *>(frame->scoreView()); };
    // The view is looked up at every call because opening a file can replace it, and the cast
    // gives null for a view of another kind. The layout counts as ready when none is running and
    // the last one succeeded.
    auto laidOut = [&] { return view() && !view()->model().layoutRunning() && view()->model().display.layoutOk; };
    ASSERT_TRUE(runEvents(60000, laidOut)) << "the first score was not engraved";
    // Its own layout goes from the cache: the list prepares it again.
    for (const auto &entry : fs::directory_iterator(store.tempFolder()))
        if (entry.path().filename().string().starts_with("CACHE_CANTORELLO")) fs::remove_all(entry.path());

    prompt.clear();
    command(ids::prepareList);
    ASSERT_TRUE(runEvents(120000, [&] { return status(1).find("scores of the list are prepared") != std::string::npos; }))
        << status(1);
    // The missing third file counts in the total but not as prepared, and does not stop the two
    // others.
    EXPECT_EQ(status(1), "2 of 3 scores of the list are prepared");
    const auto told = messages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].caption, "Prepare the list");
    EXPECT_EQ(told[0].text, "2 of 3 scores of the list are prepared\nfailed " + set + "missing.xml: missing file");

    // The second score goes first because the first one is already open; opening it afterwards
    // makes each of the two a change of file.
    for (int entry : {1, 0}) {
        SCOPED_TRACE(entry);
        command(ids::listFileFirst + entry);
        ASSERT_TRUE(view());
        ASSERT_TRUE(runEvents(60000, laidOut));
        EXPECT_TRUE(view()->model().lastLayout().cacheHit) << "engraved again";
    }
}
#endif
