/*
 * Builds the mixer window and keeps its controls in step with model_, which holds the values. A
 * user event goes from a control to a model call; for choices and instruments showRows() then
 * redraws from the model, while slider calls return text for the status label. rows_[t] and the
 * model's rows and tracks share the index t. updating_ marks a redraw, so that events it raises
 * are not taken for user input.
 */
#include "dialogs/mixer.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/settings.h>
#include <wx/wrapsizer.h>

#include "dialogs/dialog_place.h"

namespace cantorello {

namespace {

wxString wx(const std::string &text) { return wxString::FromUTF8(text); }

wxArrayString wxList(const std::vector<std::string> &items) {
    wxArrayString out;
    for (const auto &item : items) out.Add(wx(item));
    return out;
}

}  // namespace

mixer::mixer(wxWindow *parent, Engine &engine, SettingsStore &store,
             const std::vector<std::string> &scoreTracks,
             const std::vector<std::string> &allOutputs,
             const std::vector<std::string> &openedOutputs, const wxString &title,
             const std::vector<bool> &percussionTracks)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(500, 350),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      model_(std::make_unique<mixer_model>(engine, store, scoreTracks, allOutputs, openedOutputs,
                                           percussionTracks)) {
    // Needs model_, which the initialiser list has already made: the controls take their entries
    // and starting values from it.
    build();
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &event) {
        // The Close button arrives here too, through Close(). A close that can be vetoed leaves
        // the dialog hidden but alive, ready to be shown again; a forced one must destroy it.
        model_->closed();
        Hide();
        if (event.CanVeto()) event.Veto();
        else Destroy();
    });
}

void mixer::build() {
    // Parent windows own the controls and delete them with the dialog, so the raw pointers kept as
    // members are for access alone.
    auto *top = new wxBoxSizer(wxVERTICAL);
    panel_ = new wxScrolledWindow(this, wxID_ANY);
    // Sideways too: with long device names a row is wider than the dialog.
    panel_->SetScrollRate(10, 10);
    auto *grid = new wxFlexGridSizer(5, wxSize(4, 2));
    grid->AddGrowableCol(1);

    const wxArrayString devices = wxList(model_->devices());
    const wxArrayString channels = wxList(mixerChannelEntries());
    const auto &tracks = model_->tracks();
    for (size_t t = 0; t < tracks.size(); ++t) {
        RowControls row;
        grid->Add(new wxStaticText(panel_, wxID_ANY, wx(tracks[t].name)), 0, wxALIGN_CENTER_VERTICAL);
        row.volume = new wxSlider(panel_, wxID_ANY, model_->rows()[t].volume, 0, 127);
        row.volume->SetToolTip(wx(tracks[t].help));
        grid->Add(row.volume, 1, wxEXPAND);
        row.output = new wxChoice(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize, devices);
        grid->Add(row.output, 0, wxALIGN_CENTER_VERTICAL);
        row.channel = new wxChoice(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize, channels);
        grid->Add(row.channel, 0, wxALIGN_CENTER_VERTICAL);
        row.instrument = new wxComboBox(panel_, wxID_ANY);
        row.instrument->SetToolTip("name : [[Bank_MSB/]Bank_LSB/]Program [Control/Value]*");
        grid->Add(row.instrument, 1, wxEXPAND);

        // The handlers capture t by value, since they run long after the loop has ended, and reach
        // their controls through rows_[t] because row is a local copy.
        row.volume->Bind(wxEVT_SLIDER, [this, t](wxCommandEvent &e) {
            setStatus(model_->trackVolumeMoved(t, e.GetInt()));
        });
        row.output->Bind(wxEVT_CHOICE, [this, t](wxCommandEvent &e) {
            if (updating_) return;
            // The whole table is redrawn to show what the model made of the choice, instrument
            // lists included. Layout() follows because a new list can change the width a box asks
            // for.
            model_->outputChosen(t, e.GetSelection());
            showRows();
            Layout();
        });
        row.channel->Bind(wxEVT_CHOICE, [this, t](wxCommandEvent &e) {
            if (updating_) return;
            model_->channelChosen(t, e.GetSelection());
            showRows();
        });
        // One handler serves both typing and picking from the list. Typing therefore leads to a
        // redraw, which is why showRows() compares the text before writing it.
        auto instrument = [this, t](wxCommandEvent &) {
            if (updating_) return;
            model_->instrumentChanged(t, rows_[t].instrument->GetValue().utf8_string());
            showRows();
        };
        row.instrument->Bind(wxEVT_TEXT, instrument);
        row.instrument->Bind(wxEVT_COMBOBOX, instrument);
        rows_.push_back(row);
    }
    panel_->SetSizer(grid);
    top->Add(panel_, 1, wxEXPAND | wxALL, 4);

    auto *mainRow = new wxBoxSizer(wxHORIZONTAL);
    mainRow->Add(new wxStaticText(this, wxID_ANY, "MAIN volume"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    main_ = new wxSlider(this, wxID_ANY, model_->mainVolume(), 0, 127);
    main_->SetToolTip("Main volume which influence all tracks");
    main_->Bind(wxEVT_SLIDER, [this](wxCommandEvent &e) { setStatus(model_->mainVolumeMoved(e.GetInt())); });
    mainRow->Add(main_, 1, wxEXPAND);
    mainRow->Add(new wxStaticText(this, wxID_ANY, "SOUND level"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
    level_ = new wxSlider(this, wxID_ANY, model_->soundLevel(), 0, 127, wxDefaultPosition, wxDefaultSize,
                          wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
    level_->SetToolTip("Level of the sound fonts' audio output (100: as set up; a limiter keeps loud chords from clipping)");
    level_->Bind(wxEVT_SLIDER, [this](wxCommandEvent &e) { setStatus(model_->soundLevelMoved(e.GetInt())); });
    mainRow->Add(level_, 1, wxEXPAND);
    top->Add(mainRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);

    // Wraps when the dialog is narrower than the row.
    auto *buttons = new wxWrapSizer(wxHORIZONTAL);
    auto *byDefault = new wxButton(this, wxID_ANY, "Default...");
    byDefault->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { model_->askDefault(); });
    auto *neutral = new wxButton(this, wxID_ANY, "Neutral");
    neutral->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        model_->neutral();
        showRows();
    });
    auto *noteOff = new wxButton(this, wxID_ANY, "All Note off");
    noteOff->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { model_->allNoteOff(); });
    extended_ = new wxCheckBox(this, wxID_ANY, "extended channels");
    extended_->SetValue(model_->extendedChannels());
    // The box takes effect at the next reset.
    extended_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent &e) { model_->setExtendedChannels(e.IsChecked()); });
    auto *close = new wxButton(this, wxID_ANY, "Close");
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { Close(); });
    status_ = new wxStaticText(this, wxID_ANY, "");
    // The casts give the braced list one element type; pointers to different classes would not
    // deduce.
    for (wxWindow *w : {static_cast<wxWindow *>(byDefault), static_cast<wxWindow *>(neutral),
                        static_cast<wxWindow *>(noteOff), static_cast<wxWindow *>(extended_),
                        static_cast<wxWindow *>(close)})
        buttons->Add(w, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    buttons->Add(status_, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(buttons, 0, wxEXPAND | wxALL, 4);
    SetSizer(top);
    // The choices have no selection and the instrument boxes no text until this first redraw.
    showRows();
}

void mixer::showRows() {
    // Held for the whole redraw: without it, an event raised by changing a list or text would come
    // back as a user's edit and enter showRows() again.
    updating_ = true;
    const auto &rows = model_->rows();
    for (size_t t = 0; t < rows_.size(); ++t) {
        const MixerRow &row = rows[t];
        RowControls &c = rows_[t];
        if (c.volume->GetValue() != row.volume) c.volume->SetValue(row.volume);
        c.output->SetSelection(row.output);
        c.channel->SetSelection(row.channel);
        // The list goes in before the text, as replacing the entries can disturb what the box
        // shows.
        const wxArrayString list = wxList(model_->instruments(row.instrumentList));
        if (c.instrument->GetStrings() != list) c.instrument->Set(list);
        // ChangeValue() sends no text event, unlike SetValue(). Equal text is left alone so that
        // the caret stays put while someone types.
        if (c.instrument->GetValue().utf8_string() != row.instrument)
            c.instrument->ChangeValue(wx(row.instrument));
    }
    if (main_->GetValue() != model_->mainVolume()) main_->SetValue(model_->mainVolume());
    updating_ = false;
}

void mixer::setStatus(const std::string &text) {
    if (!text.empty()) status_->SetLabel(wx(text));
}

void mixer::refresh() {
    if (!IsShown()) return;
    if (model_->refresh()) showRows();
}

void mixer::restorePlace() {
    const DialogPlace p = readDialogPlace(model_->store(), kMixerPlace);
    // The size is set before fitRows(), which measures the current client area, and showing comes
    // last so that the dialog does not visibly jump. Without a stored place to apply, the
    // constructor's 500 by 350 is the starting size.
    if (p.apply) SetSize(p.x, p.y, p.width, p.height);
    fitRows();
    Show(p.visible);
}

void mixer::fitRows() {
    // Wide enough for a whole row, the instrument box included (a stored or
    // default size can be narrower), as far as the screen allows.
    wxSizer *rows = panel_->GetSizer();
    if (!rows) return;
    // The 8 is the panel's border of 4 on both sides, and room for the scroll bar is kept even
    // when none shows. Rows of 700 and a bar of 17 need a client area 725 wide.
    const int rowWidth = rows->GetMinSize().x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 8;
    const wxSize client = GetClientSize();
    if (client.x >= rowWidth) return;
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    // rowWidth measures the inside, so the frame is added before comparing with the screen.
    const int width = std::min(ClientToWindowSize(wxSize(rowWidth, client.y)).x, screen.width);
    wxRect place = GetRect();
    place.width = width;
    // Moves the dialog left when widening pushes it over the right edge: on a screen from 0 to
    // 1919, a width of 700 puts it at 1219. The max() keeps the left edge from leaving the screen.
    if (place.GetRight() > screen.GetRight()) place.x = std::max(screen.x, screen.GetRight() - width);
    SetSize(place);
    Layout();
}

void mixer::storePlace() {
    const wxPoint at = GetPosition();
    const wxSize size = GetSize();
    // Outer position and size, the same measures that restorePlace() hands to SetSize().
    storeDialogPlace(model_->store(), kMixerPlace, at.x, at.y, size.x, size.y);
}

}  // namespace cantorello
