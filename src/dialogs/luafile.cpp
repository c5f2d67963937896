/*
 * Puts a script list and a parameter field over the model and passes each change on as it is made,
 * so there is no OK step and nothing to undo on closing. The Close button and the close box both
 * end in close(), which reports through the modal result whether something was stored.
 */
#include "dialogs/luafile.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/close_box.h"

namespace cantorello {

luafile::luafile(wxWindow *parent, SettingsStore &store, const wxString &title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      model_(std::make_unique<luafile_model>(store)) {
    auto *grid = new wxFlexGridSizer(2, wxSize(6, 4));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "LUA Script"), 0, wxALIGN_CENTER_VERTICAL);
    wxArrayString names;
    for (const std::string &name : model_->scripts()) names.Add(wxString::FromUTF8(name));
    script_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, names);
    // A stored script that is in neither folder gives -1, and the choice then starts with nothing
    // selected.
    if (model_->selected() >= 0) script_->SetSelection(model_->selected());
    script_->SetToolTip(
        _("LUA script which manages user's features, in program and user's ressource dir"));
    // The entries were added in the order of scripts() and the choice does not sort, so the
    // selection is directly an index into that list.
    script_->Bind(wxEVT_CHOICE, [this](wxCommandEvent &e) { model_->chooseScript(e.GetSelection()); });
    grid->Add(script_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "LUA start parameter"), 0, wxALIGN_CENTER_VERTICAL);
    parameter_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    parameter_->ChangeValue(wxString::FromUTF8(model_->parameter()));  // no change event
    parameter_->SetToolTip("parameter for the LUA script.");
    // Runs at every edit of the text, so each keystroke writes the setting and marks the model as
    // changed.
    parameter_->Bind(wxEVT_TEXT,
                     [this](wxCommandEvent &) { model_->setParameter(parameter_->GetValue().utf8_string()); });
    grid->Add(parameter_, 1, wxEXPAND);

    auto *top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 1, wxEXPAND | wxALL, 6);
    auto *closeButton = new wxButton(this, wxID_ANY, "Close");
    closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { close(); });
    top->Add(closeButton, 0, wxALL, 6);
    SetSizerAndFit(top);
    Bind(wxEVT_SIZE, [this](wxSizeEvent &e) {
        Layout();
        // Skip() lets the default handling of the size event go on after the layout.
        e.Skip();
    });
    bindCloseBox(this, [this] { close(); });
}

void luafile::close() {
    // EndModal is valid only during a modal run, so a window opened with Show() is hidden instead.
    // wxID_OK here means that something was stored, not that a button confirmed it.
    if (IsModal()) EndModal(changed() ? wxID_OK : wxID_CANCEL);
    else Hide();
}

}  // namespace cantorello
