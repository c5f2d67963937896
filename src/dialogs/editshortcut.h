// The editor of one MIDI shortcut: a modal form of its ten fields beside the
// list of the MIDI messages that arrive while it is open; a double-click on
// a message fills the form from it (MIDI learn). A thin window over
// editshortcut_model.
#pragma once

#include <array>
#include <string>

#include <wx/dialog.h>

#include "dialogs/editshortcut_model.h"

class wxChoice;
class wxListBox;
class wxTextCtrl;

namespace cantorello {

class editshortcut final : public wxDialog {
public:
    editshortcut(wxWindow *parent, const wxString &title, const ShortcutRow &row,
                 const ShortcutLists &lists);

    // The fields as they stand; written back by the list only after OK.
    ShortcutRow row() const;

    // A MIDI input notification (device and channel from 0): one line more,
    // selected, so that the newest stays in view.
    void messageLine(int device, int type, int channel, int data1, int data2);
    // The reaction to a double-click on line n of the detected messages.
    void learn(int n);

    // For tests and the list dialog.
    wxTextCtrl *nameField() const { return name_; }
    wxTextCtrl *parameterField() const { return parameter_; }
    wxChoice *choice(ShortcutColumn column) const { return choices_.at(column); }
    wxListBox *messages() const { return messages_; }
    // What the OK button does: refused (and said through the prompt) while
    // the name is empty.
    void pressOk();

private:
    const ShortcutLists &lists_;
    ShortcutRow original_;
    wxTextCtrl *name_ = nullptr;
    wxTextCtrl *parameter_ = nullptr;
    std::array<wxChoice *, kShortcutColumns> choices_{};
    wxListBox *messages_ = nullptr;
};

}  // namespace cantorello
