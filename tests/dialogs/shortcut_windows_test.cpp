// The MIDI shortcut list, its editor and the script choice as windows, run
// modally as the frame runs them: each step of a test runs inside the modal
// loop that the step before opened, and the messages they show go through
// the scripted prompt.
#include "support/toolkit_environment.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "device_fixture.h"
#include "dialogs/editshortcut.h"
#include "dialogs/luafile.h"
#include "dialogs/midishortcut.h"

namespace cantorello::test {
namespace {

using ::testing::ElementsAre;

// Drives the real dialogs without a user. Helpers find a control, set it and send the event that a
// user's action would cause, and the tests then look at the controls, the store and the script to
// see the effect. As a modal dialog blocks its caller, what should happen inside it has to be
// queued before the ShowModal() or the click that opens it. Editor steps are therefore queued from
// within a step of the list. The engine uses the rows that the windows send, so a replayed message
// shows whether an edit arrived.
const auto *toolkit = ::testing::AddGlobalTestEnvironment(
    new cantorello::testing::ToolkitEnvironment("shortcut_windows_test"));

// Runs `step` inside the next modal loop (it starts processing the
// application's pending calls at once).
void inNextModal(std::function<void()> step) { wxTheApp->CallAfter(std::move(step)); }

void click(wxWindow *dialog, const char *label) {
    // OK is found by its standard id and other buttons by their label, searched within this
    // dialog.
    wxWindow *found = std::string(label) == "OK" ? dialog->FindWindow(wxID_OK)
                                                 : wxWindow::FindWindowByLabel(label, dialog);
    auto *button = wxDynamicCast(found, wxButton);
    // A failed assertion leaves this helper but not the test that called it. The cast gives null
    // both for no window and for a window that is not a button.
    ASSERT_NE(button, nullptr) << label;
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    // The handlers run before this returns. A click that opens a modal dialog therefore comes back
    // only once that dialog is closed.
    button->GetEventHandler()->ProcessEvent(event);
}

void choose(wxChoice *choice, const std::string &text) {
    const int n = choice->FindString(text);
    ASSERT_NE(n, wxNOT_FOUND) << text;
    // Setting the selection from code sends no event in wxWidgets, so the event is built and sent
    // by hand. doubleClick() does the same for a list box.
    choice->SetSelection(n);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(n);
    choice->GetEventHandler()->ProcessEvent(event);
}

void doubleClick(wxListBox *list, int n) {
    list->SetSelection(n);
    wxCommandEvent event(wxEVT_LISTBOX_DCLICK, list->GetId());
    event.SetEventObject(list);
    event.SetInt(n);
    list->GetEventHandler()->ProcessEvent(event);
}

std::vector<std::string> listRow(wxListCtrl *list, long item) {
    std::vector<std::string> texts;
    for (int c = 0; c < list->GetColumnCount(); ++c) texts.push_back(list->GetItemText(item, c).utf8_string());
    return texts;
}

class ShortcutWindowsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // These actions note their name and the first data byte, which is enough to see which row
        // ran and on what message.
        openEngine(R"(
            ran = {}
            local function note(name)
              return function(p, m) ran[#ran + 1] = name .. " " .. (type(m) == "table" and m.data1 or "-") end
            end
            actions = { { name = "Play", callFunction = note("Play") },
                        { name = "Next page", callFunction = note("Next page") } }
            function ranText() local t = table.concat(ran, "\n"); ran = {}; return t end
        )");
    }
    // The caller ends the window with Destroy(), the wxWidgets way to delete a top-level window.
    // Two inputs are known here but just pedal:out is opened, so keys:out is missing from the
    // editor's device list.
    midishortcut *makeList() {
        return new midishortcut(nullptr, "shortcut", {"Play", "Next page"}, {"keys:out", "pedal:out"},
                                {"pedal:out"}, engine_, *store_);
    }
    std::vector<std::string> ran() {
        CallResult r = engine_.call("_G", "ranText", ">s");
        return r.ok ? splitLines(r.texts[0]) : std::vector<std::string>{};
    }
};

TEST_F(ShortcutWindowsTest, AddThroughTheEditorWithMidiLearnThenCloseReportsTheChange) {
    // A width stored before the list is built is used for column 0. The columns without one are
    // sized automatically.
    store_->writeInt("/shortcut/widthlist", 90, false, "0");
    midishortcut *list = makeList();
    EXPECT_EQ(list->GetTitle(), "shortcut");
    ASSERT_EQ(list->list()->GetColumnCount(), 10);
    std::vector<std::string> headings;
    for (int c = 0; c < 10; ++c) {
        wxListItem column;
        // The mask has to be set before GetColumn(), as it tells which parts of the column to fill
        // in.
        column.SetMask(wxLIST_MASK_TEXT);
        list->list()->GetColumn(c, column);
        headings.push_back(column.GetText().utf8_string());
    }
    EXPECT_THAT(headings, ElementsAre("name", "ALT+key", "device", "channel", "event", "min", "max",
                                      "action", "param", "on match"));
    EXPECT_EQ(list->list()->GetColumnWidth(0), 90);

    std::vector<std::string> editorLines;
    bool editorSeen = false;
    // The outer step runs in the list's modal loop, the inner one in the editor's. Each is queued
    // before the call that opens its loop. Capturing by reference works because ShowModal() below
    // returns before the locals end.
    inNextModal([&] {
        inNextModal([&] {
            editshortcut *editor = list->currentEditor();
            ASSERT_NE(editor, nullptr);
            // Noted for the check after the loop: without it, a step that did not run would leave
            // its expectations untested and the test green.
            editorSeen = editor->IsModal();
            EXPECT_EQ(editor->GetTitle(), "edit midishortcut");
            EXPECT_EQ(editor->nameField()->GetValue(), "trigger#0");
            // OK is refused while the name is empty.
            editor->nameField()->SetValue("");
            click(editor, "OK");
            // The editor is still modal, so the click was refused. The message it caused went to
            // the prompt and is checked at the end.
            EXPECT_TRUE(editor->IsModal());
            editor->nameField()->SetValue("Page turn");
            // A pedal on the second input, learnt from its message.
            editor->messageLine(1, 11, 0, 67, 127);
            editor->messageLine(1, 14, 0, 0, 64);  // pitch bend: no line
            for (unsigned n = 0; n < editor->messages()->GetCount(); ++n)
                editorLines.push_back(editor->messages()->GetString(n).utf8_string());
            EXPECT_EQ(editor->messages()->GetSelection(), 2);
            doubleClick(editor->messages(), 0);  // an explanation line: nothing
            EXPECT_EQ(editor->choice(kShortcutEvent)->GetSelection(), wxNOT_FOUND);
            // Fills in the event, device, channel and min. The action is not part of a message and
            // is chosen by hand.
            doubleClick(editor->messages(), 2);
            choose(editor->choice(kShortcutAction), "Next page");
            click(editor, "OK");
        });
        click(list, "Add");
        // A second one, cancelled: no row is left.
        inNextModal([&] { list->currentEditor()->EndModal(wxID_CANCEL); });
        click(list, "Add");
        click(list, "Close");
    });
    EXPECT_EQ(list->ShowModal(), kShortcutsChanged);
    EXPECT_TRUE(editorSeen);
    EXPECT_EQ(list->currentEditor(), nullptr);
    auto shown = prompt_.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Required information entry is empty.");
    EXPECT_THAT(editorLines,
                ElementsAre("Valid Midi-In ports are opened.",
                            "MIDI events are displayed. Double-click to fill automatically the form.",
                            "     control device= 2 channel= 1 d1= 67 d2=127"));

    ASSERT_EQ(list->list()->GetItemCount(), 1);
    // Input 1 is pedal:out, which is opened, so the row names it. Learning leaves max empty, and
    // the row then matches 67 alone.
    EXPECT_THAT(listRow(list->list(), 0), ElementsAre("Page turn", "", "pedal:out", "channel#1", "control",
                                                      "67", "", "Next page", "", "stop"));
    EXPECT_EQ(store_->readInt("/shortcut/selectornb", 0), 1);
    EXPECT_EQ(store_->readText("/shortcut/devicename", "", false, "0"), "pedal:out");
    // Sent: the pedal's message runs the action.
    engine_.inputReplay(1, 11, 0, 67, 127);
    EXPECT_THAT(ran(), ElementsAre("Next page 67"));

    // An automatic column fits its texts, and stays automatic unless sized by hand.
    wxClientDC dc(list->list());
    // Column 7 is the action, the widest text being at least "Next page".
    EXPECT_GE(list->list()->GetColumnWidth(7), dc.GetTextExtent("Next page").x);
    list->SetSize(420, 260);
    // Stands for a user dragging the edge of the device column. storePlace() then keeps 77 for it
    // and the given 90 for column 0, but writes -1 for column 7, so that one fits its texts again
    // next time.
    list->list()->SetColumnWidth(2, 77);
    list->storePlace();
    EXPECT_EQ(store_->readInt("/shortcut/width", 0), 420);
    EXPECT_EQ(store_->readInt("/shortcut/widthlist", 0, false, "0"), 90);
    EXPECT_EQ(store_->readInt("/shortcut/widthlist", 0, false, "2"), 77);
    EXPECT_EQ(store_->readInt("/shortcut/widthlist", 0, false, "7"), -1);
    list->Destroy();

    // A new list on the stored rows, closed untouched.
    midishortcut *again = makeList();
    EXPECT_EQ(again->list()->GetItemCount(), 1);
    // Closing without an edit must give the other result, even though the rows were loaded and
    // sent again.
    inNextModal([&] { again->Close(); });
    EXPECT_EQ(again->ShowModal(), kShortcutsUnchanged);
    again->Destroy();
}

TEST_F(ShortcutWindowsTest, EditMovesAndDeleteWorkOnTheSelectedRow) {
    // min holds the row's first position and does not change when the row moves or is renamed, so
    // it identifies the row later. The device and on match are not stored and get their defaults.
    for (int p = 0; p < 3; ++p) {
        const std::string i = std::to_string(p);
        store_->writeText("/shortcut/name", "row" + i, false, i);
        store_->writeText("/shortcut/action", "Play", false, i);
        store_->writeText("/shortcut/event", "note-on", false, i);
        store_->writeText("/shortcut/min", i, false, i);
        store_->writeText("/shortcut/channel", "channel#99", false, i);  // not an entry: kept
    }
    store_->writeInt("/shortcut/selectornb", 3);
    midishortcut *list = makeList();
    auto names = [&] {
        std::vector<std::string> out;
        for (long r = 0; r < list->list()->GetItemCount(); ++r) out.push_back(listRow(list->list(), r)[0]);
        return out;
    };
    // The selection goes along with the row: the next clicks on Up move the same row without
    // selecting it again.
    list->list()->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    click(list, "Up");
    EXPECT_THAT(names(), ElementsAre("row0", "row2", "row1"));
    click(list, "Up");
    click(list, "Up");  // already the first
    EXPECT_THAT(names(), ElementsAre("row2", "row0", "row1"));

    inNextModal([&] {
        editshortcut *editor = list->currentEditor();
        // The stored channel is not in the choice, so nothing is selected. Accepting the editor
        // must keep the text channel#99 and not replace it with an empty one.
        EXPECT_EQ(editor->choice(kShortcutChannel)->GetSelection(), wxNOT_FOUND);
        editor->nameField()->SetValue("first");
        editor->parameterField()->SetValue("12 34");
        editor->EndModal(wxID_OK);
    });
    click(list, "Edit");
    // The min of 2 shows that this is still the row first stored at position 2.
    EXPECT_THAT(listRow(list->list(), 0), ElementsAre("first", "", "all Midi-In", "channel#99", "note-on",
                                                      "2", "", "Play", "12 34", "stop"));
    click(list, "Down");
    EXPECT_THAT(names(), ElementsAre("row0", "first", "row1"));
    // Adds a second row to the selection. "first" at position 1 is still selected from the move,
    // so Delete removes both and leaves row0.
    list->list()->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    click(list, "Delete");
    EXPECT_THAT(names(), ElementsAre("row0"));
    EXPECT_EQ(store_->readInt("/shortcut/selectornb", 0), 1);
    EXPECT_TRUE(list->model().changed());
    list->Destroy();
}

TEST_F(ShortcutWindowsTest, LearnFillsTheFormFromTheMessageOfAnyInput) {
    const ShortcutLists lists = shortcutLists({"Play"}, {"keys:out", "pedal:out"}, {"pedal:out"});
    ShortcutRow row{"n", "", "pedal:out", "All channels", "", "", "5", "Play", "p", "continue"};
    auto *editor = new editshortcut(nullptr, "edit midishortcut", row, lists);
    // Input 0 is keys:out, which is not opened here, so learning falls back to "all Midi-In".
    // Channel 4, counted from 0, becomes channel#5.
    editor->messageLine(0, 9, 4, 60, 0);  // velocity 0, from an input that is not opened
    doubleClick(editor->messages(), 2);
    const ShortcutRow learnt = editor->row();
    EXPECT_EQ(learnt[kShortcutEvent], "note-on&off");
    EXPECT_EQ(learnt[kShortcutDevice], "all Midi-In");
    EXPECT_EQ(learnt[kShortcutChannel], "channel#5");
    EXPECT_EQ(learnt[kShortcutMin], "60");
    // The fields that learning leaves alone.
    EXPECT_EQ(learnt[kShortcutMax], "5");
    EXPECT_EQ(learnt[kShortcutOnMatch], "continue");
    EXPECT_EQ(learnt[kShortcutParam], "p");
    EXPECT_EQ(editor->messages()->GetToolTipText(), "Double-click to copy");
    editor->Destroy();
}

TEST_F(ShortcutWindowsTest, ScriptChoiceReportsAChangeOnlyWhenOneWasMade) {
    for (const char *name : {"cantorello.lua", "solo.lua"}) writeFile(fs::path(store_->programFolder()) / name, "");
    writeFile(resources() / "cantorello.lua", "");
    store_->writeText("/script/luaparameter", "x");
    auto *dialog = new luafile(nullptr, *store_);
    EXPECT_EQ(dialog->GetTitle(), "lua script");
    // Two scripts from the program folder, then one from the user's folder. The last entry is
    // therefore the second cantorello.lua, and with no script stored the first one is selected.
    ASSERT_EQ(dialog->scriptChoice()->GetCount(), 3u);
    EXPECT_EQ(dialog->scriptChoice()->GetString(2), "cantorello.lua");
    EXPECT_EQ(dialog->scriptChoice()->GetSelection(), 0);
    EXPECT_EQ(dialog->parameterField()->GetValue(), "x");
    inNextModal([&] { dialog->Close(); });
    dialog->ShowModal();
    EXPECT_FALSE(dialog->changed());

    inNextModal([&] {
        // Unlike a selection set from code, SetValue() on a text field does send a text event, so
        // the dialog sees both edits. Ending on the old text still counts as a change.
        dialog->parameterField()->SetValue("xy");
        dialog->parameterField()->SetValue("x");
        click(dialog, "Close");
    });
    dialog->ShowModal();
    EXPECT_TRUE(dialog->changed());
    EXPECT_EQ(store_->readText("/script/luaparameter", ""), "x");
    dialog->Destroy();

    auto *other = new luafile(nullptr, *store_);
    // This works without a modal loop, as the event goes straight to the handler and the choice is
    // stored at once.
    choose(other->scriptChoice(), "solo.lua");
    EXPECT_TRUE(other->changed());
    EXPECT_EQ(store_->readText("/script/luascript", ""), "solo.lua");
    other->Destroy();
}

}  // namespace
}  // namespace cantorello::test
