// The frame's MIDI shortcuts and script choice: the dialog each reset makes
// and places, the ALT+letter entries of the Action menu and their trigger,
// the Setting menu's two modal dialogs and the reset after a change, and
// the MIDI input the poll loop hands to the shortcut editor.
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "app/input_queue.h"
#include "dialogs/editshortcut.h"
#include "dialogs/midishortcut.h"
#include "frame_fixture.h"

using namespace cantorello;
using namespace cantorello::testing;
using base::PlayMode;

namespace {

// Runs `step` inside the next modal loop.
void inNextModal(std::function<void()> step) { wxTheApp->CallAfter(std::move(step)); }

// ProcessEvent runs the handler before it returns, so a command that opens a modal dialog comes
// back only once that dialog has closed. Steps meant for the dialog must therefore be queued with
// inNextModal beforehand.
void command(Cantorello *frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(event);
}

class FrameShortcutsTest : public FrameTest {
protected:
    // A chord text: the frame runs in improvisation mode after its start.
    void startWithShortcut(const std::string &key) {
        // The shortcut is written under index "0" before start(), since the frame reads its
        // settings while starting. The assertion at the end leaves this helper only: after a
        // failure there the calling test still goes on.
        skipFirstRun();
        SettingsStore &store = settings();
        store.writeInt("/shortcut/selectornb", 1);
        store.writeText("/shortcut/name", "Panic pedal", false, "0");
        store.writeText("/shortcut/key", key, false, "0");
        store.writeText("/shortcut/event", "control", false, "0");
        store.writeText("/shortcut/min", "64", false, "0");
        store.writeText("/shortcut/action", "Stop all", false, "0");
        store.writeInt("/shortcut/x", 60);
        store.writeInt("/shortcut/y", 70);
        store.writeInt("/shortcut/width", 640);
        store.writeInt("/shortcut/height", 320);
        writeFile(userFolder + "chords.txt", "C G\n");
        store.writeText("/edit/fileName", userFolder + "chords.txt");
        start();
        ASSERT_EQ(frame->playMode(), PlayMode::improvisation);
    }
    // Found by position in the menu bar: a menu inserted before it would make these tests search
    // the wrong one.
    wxMenu *actionMenu() { return frame->GetMenuBar()->GetMenu(2); }
};

TEST_F(FrameShortcutsTest, EachResetMakesThePlacedDialogAndTheAltEntriesTriggerIt) {
    startWithShortcut("b");
    midishortcut *dialog = frame->shortcutDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), "shortcut");
    EXPECT_FALSE(dialog->IsShown());
    // The size comes from the stored width and height.
    EXPECT_EQ(dialog->GetSize(), wxSize(640, 320));
    wxMenuItem *item = actionMenu()->FindItem(ids::shortcutFirst);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabel(), "Panic pedal\tALT+B");
    // The key was stored as "b": the capital shows up in the stored setting too, not just in the
    // menu label.
    EXPECT_EQ(settings().readText("/shortcut/key", "", false, "0"), "B");

    command(frame, ids::shortcutFirst);
    EXPECT_EQ(scriptCount("action 0"), 1) << "the shortcut's action ran";
    // An id past the last entry must do nothing, so the count stays at 1.
    command(frame, ids::shortcutFirst + 5);  // no such entry
    EXPECT_EQ(scriptCount("action 0"), 1);

    // The next reset makes a new dialog; the frame's end stores its place.
    frame->resetAll(false);
    EXPECT_NE(frame->shortcutDialog(), nullptr);
    // A size unlike the stored 640 x 320, so that the 700 read back below can come only from the
    // dialog's state at the end.
    frame->shortcutDialog()->SetSize(700, 300);
    SettingsStore &store = stop();
    EXPECT_EQ(store.readInt("/shortcut/width", 0), 700);
    EXPECT_TRUE(store.hasKey("/shortcut/widthlist", "9"));
}

TEST_F(FrameShortcutsTest, TheListShownFromTheMenuResetsOnlyAfterAChange) {
    startWithShortcut("");
    EXPECT_EQ(actionMenu()->FindItem(ids::shortcutFirst), nullptr) << "no key: no menu entry";
    midishortcut *first = frame->shortcutDialog();
    bool editModeWhileShown = false;
    // Queued before the command, because the command stays inside the dialog's modal loop until
    // this step closes it. The step notes the edit mode in a local, to be checked after the loop
    // has ended.
    inNextModal([&] {
        editModeWhileShown = frame->editMode();
        first->close();
    });
    command(frame, ids::midiShortcuts);
    EXPECT_TRUE(editModeWhileShown);
    EXPECT_FALSE(frame->editMode());
    EXPECT_EQ(frame->shortcutDialog(), first) << "unchanged: no reset";

    // A key given in the editor, learnt from a message the poll loop hands over.
    inNextModal([&] {
        // Two loops are nested here. This outer step runs in the list's loop and queues the inner
        // step first; editSelected() then opens the editor's loop, which runs the inner step and
        // returns after its EndModal. Queued after editSelected(), the inner step would never get
        // to the editor.
        inNextModal([&] {
            editshortcut *editor = frame->shortcutDialog()->currentEditor();
            ASSERT_NE(editor, nullptr);
            // A control change (11) on channel 3, counted from zero, with controller 66. After
            // learning it the settings hold "channel#4", counted from one, and a minimum of "66"
            // in place of the stored "64".
            midiInputQueue().push({5, 0, 11, 3, 66, 127});
            ASSERT_TRUE(runEvents(2000, [&] { return editor->messages()->GetCount() == 3; }))
                << "the message did not reach the editor";
            // Row 2 is the last of the three rows waited for above.
            editor->learn(2);
            editor->choice(kShortcutKey)->SetStringSelection("K");
            editor->EndModal(wxID_OK);
        });
        first->list()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        first->editSelected();
        first->close();
    });
    command(frame, ids::midiShortcuts);
    // From here `first` serves for comparison only; it is no longer the frame's dialog and must
    // not be used as one.
    ASSERT_NE(frame->shortcutDialog(), first) << "changed: the frame reset";
    EXPECT_EQ(settings().readText("/shortcut/channel", "", false, "0"), "channel#4");
    EXPECT_EQ(settings().readText("/shortcut/min", "", false, "0"), "66");
    wxMenuItem *item = actionMenu()->FindItem(ids::shortcutFirst);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabel(), "Panic pedal\tALT+K");
}

TEST_F(FrameShortcutsTest, AResetWhileTheListIsShownKeepsItUntilItCloses) {
    startWithShortcut("p");
    midishortcut *shown = frame->shortcutDialog();
    inNextModal([&] {
        inNextModal([&] {
            // A pedal's "next file" or a script command resets meanwhile.
            frame->resetAll(true);
            // The list and its editor are both open at this point, so replacing the dialog now
            // would pull it away under two running modal loops.
            EXPECT_EQ(frame->shortcutDialog(), shown);
            runEvents(50);
            frame->shortcutDialog()->currentEditor()->EndModal(wxID_CANCEL);
        });
        shown->list()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        shown->editSelected();
        // Its shortcuts reached the new engine.
        command(frame, ids::shortcutFirst);
        // The count belongs to the script as opened by the reset, so it starts at zero there and
        // this one trigger makes 1.
        EXPECT_EQ(scriptCount("action 0"), 1);
        shown->close();
    });
    command(frame, ids::midiShortcuts);
    // Leaves the event loop time for the reset that had to wait for the list to close.
    runEvents(50);
    EXPECT_NE(frame->shortcutDialog(), shown) << "made again once closed";
    command(frame, ids::shortcutFirst);
    // Again 1 and not 2: the dialog was made together with a newly opened script, whose count
    // began at zero.
    EXPECT_EQ(scriptCount("action 0"), 1);
}

TEST_F(FrameShortcutsTest, TheScriptChoiceOpensTheEngineAgainWithTheNewParameter) {
    startWithShortcut("");
    // rfind with position 0 tests how the text begins. No script parameter is set yet, so the part
    // before the blank is empty.
    EXPECT_EQ(scriptText("parameter").rfind(" -k 49|50|", 0), 0u);
    midishortcut *before = frame->shortcutDialog();
    inNextModal([&] {
        // wxWidgets appends each new top-level window to this list, so the last one is the dialog
        // just opened; the cast gives null if it is anything else.
        auto *dialog = dynamic_cast<wxDialog *>(wxTopLevelWindows.GetLast()->GetData());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetTitle(), "lua script");
        dialog->Close();
    });
    command(frame, ids::luaFiles);
    EXPECT_EQ(frame->shortcutDialog(), before) << "untouched: no reset";

    inNextModal([&] {
        auto *dialog = dynamic_cast<wxDialog *>(wxTopLevelWindows.GetLast()->GetData());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(frame->editMode());
        // The loop does not stop at a match, so the last text field among the dialog's children is
        // used.
        wxTextCtrl *field = nullptr;
        for (wxWindow *child : dialog->GetChildren())
            if (auto *text = dynamic_cast<wxTextCtrl *>(child)) field = text;
        ASSERT_NE(field, nullptr);
        // SetValue sends the text event that typing would send; ChangeValue would not.
        field->SetValue("--fast");
        dialog->Close();
    });
    command(frame, ids::luaFiles);
    EXPECT_FALSE(frame->editMode());
    EXPECT_EQ(settings().readText("/script/luaparameter", ""), "--fast");
    EXPECT_EQ(scriptText("parameter").rfind("--fast -k 49|50|", 0), 0u) << "the engine opened again";
}

}  // namespace
