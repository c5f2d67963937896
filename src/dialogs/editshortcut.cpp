/*
 * Edits one shortcut row in a form, beside a running list of incoming MIDI messages. The
 * constructor fills the controls from the row and keeps a copy of it; row() lays the controls'
 * contents over that copy, so the caller's row is not changed here. messageLine() appends each
 * message as text, and a double-click sends that text through learn(), which parses it back and
 * sets four of the choices. The text is thus the only link between the two, and its format must
 * suit both shortcutMessageLine() and learnFromLine().
 */
#include "dialogs/editshortcut.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/font.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/prompt.h"

namespace cantorello {

namespace {

// Counts the two lines of explanation too, so at most 998 messages are kept.
constexpr unsigned kMaxMessageLines = 1000;

wxString wx(const std::string &s) { return wxString::FromUTF8(s); }

wxArrayString entries(const std::vector<std::string> &list) {
    wxArrayString out;
    for (const std::string &s : list) out.Add(wx(s));
    return out;
}

}  // namespace

editshortcut::editshortcut(wxWindow *parent, const wxString &title, const ShortcutRow &row,
                           const ShortcutLists &lists)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      lists_(lists),
      original_(row) {
    auto *grid = new wxFlexGridSizer(2, wxSize(6, 4));
    grid->AddGrowableCol(1);
    // The helpers below each add a caption and a control, one full row of the two-column grid, so
    // the order of the calls is the order on screen.
    auto label = [&](const wxString &text) {
        grid->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
    };
    auto text = [&](const wxString &caption, ShortcutColumn column, const wxString &tip) {
        label(caption);
        auto *field = new wxTextCtrl(this, wxID_ANY, wx(row[column]));
        field->SetToolTip(tip);
        grid->Add(field, 1, wxEXPAND);
        return field;
    };
    auto choice = [&](const wxString &caption, ShortcutColumn column,
                      const std::vector<std::string> &list, const wxString &tip) {
        label(caption);
        auto *field = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, entries(list));
        field->SetStringSelection(wx(row[column]));  // no selection when not an entry
        field->SetToolTip(tip);
        grid->Add(field, 1, wxEXPAND);
        // Filed by column, so that row() and learn() reach a control by its column number. The two
        // free-text columns are held in name_ and parameter_ instead.
        choices_[column] = field;
    };
    name_ = text("Name", kShortcutName, "Any name. Free text");
    choice(_("ALT+Keyboard-shortcut"), kShortcutKey, lists.keys,
           "a key from the computer keyboard, to be adde din the menu Action");
    choice("Device", kShortcutDevice, lists.devices, "Midiin device trigger");
    choice("Channel", kShortcutChannel, lists.channels, "Midiin channel trigger");
    choice("Event", kShortcutEvent, lists.events, "Midiin event trigger");
    choice("Min Value", kShortcutMin, lists.mins,
           _("Data1 of the midi-message.\nPitch of the note, control number, or program number"));
    choice("Max Value", kShortcutMax, lists.maxs,
           _("Maximum value (included ) for the pitch of the note, control number, or program "
             "number"));
    choice("Action", kShortcutAction, lists.actions, "Action triggered");
    choice("On match", kShortcutOnMatch, lists.matches,
           _("On match, continue or stop the analysis of next selectors"));
    parameter_ = text("Parameter", kShortcutParam, "Action parameter");

    auto *right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(this, wxID_ANY, "MIDI event detected"), 0, wxBOTTOM, 2);
    messages_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(380, 240));
    messages_->SetToolTip("Double-click to copy");
    messages_->SetFont(wxFont(wxFontInfo(8).Family(wxFONTFAMILY_TELETYPE)));
    // These two lines take positions 0 and 1; messageLine() deletes from position 2 on, so adding
    // or removing a line here means changing that number.
    messages_->Append("Valid Midi-In ports are opened.");
    messages_->Append("MIDI events are displayed. Double-click to fill automatically the form.");
    messages_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent &e) { learn(e.GetSelection()); });
    right->Add(messages_, 1, wxEXPAND);

    auto *both = new wxBoxSizer(wxHORIZONTAL);
    both->Add(grid, 1, wxEXPAND | wxALL, 6);
    both->Add(right, 1, wxEXPAND | wxALL, 6);
    auto *top = new wxBoxSizer(wxVERTICAL);
    top->Add(both, 1, wxEXPAND);
    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    auto *buttons = new wxStdDialogButtonSizer;
    auto *ok = new wxButton(this, wxID_OK);
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    buttons->Realize();
    // The handler does not call Skip(), so the dialog's built-in handling of OK does not run and
    // pressOk() alone decides whether it closes.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { pressOk(); });
    top->Add(buttons, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);
}

void editshortcut::pressOk() {
    if (name_->GetValue().empty()) {
        // The toolkit's own words for an empty required field.
        prompt().message(_("Required information entry is empty.").utf8_string(),
                         _("Validation conflict").utf8_string(), PromptIcon::error);
        name_->SetFocus();
        return;
    }
    // EndModal() is valid only during ShowModal(). Otherwise just the return code is set, and the
    // dialog stays as it is.
    if (IsModal()) EndModal(wxID_OK);
    else SetReturnCode(wxID_OK);
}

ShortcutRow editshortcut::row() const {
    // Starting from the original keeps the columns that the loop below leaves out.
    ShortcutRow row = original_;
    row[kShortcutName] = name_->GetValue().utf8_string();
    row[kShortcutParam] = parameter_->GetValue().utf8_string();
    for (int c = 0; c < kShortcutColumns; ++c) {
        // A stored text that is none of the entries stays as it was.
        if (choices_[c] && choices_[c]->GetSelection() != wxNOT_FOUND)
            row[c] = choices_[c]->GetStringSelection().utf8_string();
    }
    return row;
}

void editshortcut::messageLine(int device, int type, int channel, int data1, int data2) {
    const std::optional<std::string> line = shortcutMessageLine(device, type, channel, data1, data2);
    // A message for which no line is made is ignored, and the selection stays where it was.
    if (!line) return;
    // A knob turned for long would grow the list without end: the oldest
    // messages go (the two lines of explanation stay).
    while (messages_->GetCount() >= kMaxMessageLines) messages_->Delete(2);
    // Trimming came first, so a full list goes from 1000 to 999 and back to 1000. Selecting the
    // new line keeps the latest message in view.
    const int n = messages_->Append(wx(*line));
    messages_->SetSelection(n);
    messages_->EnsureVisible(n);
}

void editshortcut::learn(int n) {
    // Guards against an event without a valid line, since GetString() needs an existing position.
    if (n < 0 || n >= static_cast<int>(messages_->GetCount())) return;
    const std::optional<LearnedMessage> m =
        learnFromLine(messages_->GetString(n).utf8_string(), lists_);
    // A line that cannot be parsed leaves the form as it was.
    if (!m) return;
    // The positions refer to lists_, and the choices were filled from the same lists in the same
    // order; sorting or filtering a choice would select wrong entries. The maximum, the action and
    // the remaining fields keep what the user entered.
    choices_[kShortcutEvent]->SetSelection(m->event);
    choices_[kShortcutDevice]->SetSelection(m->device);
    choices_[kShortcutChannel]->SetSelection(m->channel);
    choices_[kShortcutMin]->SetSelection(m->min);
}

}  // namespace cantorello
