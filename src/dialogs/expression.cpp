/*
 * Shows the model's values as a column of sliders, where slider k and value k share their index
 * throughout. A moved slider goes to the model, which answers with the text for the status label;
 * in the other direction refresh() copies values the script changed back to the sliders. Closing
 * normally hides the window, so the model and the slider positions last until it is shown again.
 */
#include "dialogs/expression.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "dialogs/dialog_place.h"

namespace cantorello {

expression::expression(wxWindow *parent, Engine &engine, SettingsStore &store, const wxString &title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      model_(std::make_unique<expression_model>(engine, store)) {
    auto *top = new wxBoxSizer(wxVERTICAL);
    auto *grid = new wxFlexGridSizer(2, wxSize(6, 2));
    grid->AddGrowableCol(1);
    const auto &values = model_->values();
    for (size_t k = 0; k < values.size(); ++k) {
        grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(values[k].name)), 0,
                  wxALIGN_CENTER_VERTICAL);
        // The value shows beside its slider.
        auto *slider = new wxSlider(this, wxID_ANY, values[k].value, 0, 127, wxDefaultPosition,
                                    wxSize(200, -1), wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
        slider->SetToolTip(wxString::FromUTF8(values[k].help));
        // k is captured by value because the loop variable is gone when the event comes. status_
        // is created after this loop, which works since the handler reads the member when it runs.
        slider->Bind(wxEVT_SLIDER, [this, k](wxCommandEvent &e) {
            status_->SetLabel(wxString::FromUTF8(model_->sliderMoved(k, e.GetInt())));
        });
        grid->Add(slider, 1, wxEXPAND);
        sliders_.push_back(slider);
    }
    top->Add(grid, 1, wxEXPAND | wxALL, 4);
    status_ = new wxStaticText(this, wxID_ANY, "");
    top->Add(status_, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    auto *close = new wxButton(this, wxID_ANY, "Close");
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { Hide(); });
    top->Add(close, 0, wxALL, 4);
    SetSizerAndFit(top);
    // Vetoing keeps the hidden window alive for the next Show(). A close that cannot be vetoed has
    // to be obeyed, so there the window is destroyed.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &event) {
        Hide();
        if (event.CanVeto()) event.Veto();
        else Destroy();
    });
}

void expression::refresh() {
    // The order matters: a hidden dialog returns before the model asks the engine for every value.
    if (!IsShown() || !model_->refresh()) return;
    const auto &values = model_->values();
    // Sliders already in place are left alone, and SetValue sends no slider event, so a value
    // coming from the script is not stored or handed back to it.
    for (size_t k = 0; k < values.size(); ++k)
        if (sliders_[k]->GetValue() != values[k].value) sliders_[k]->SetValue(values[k].value);
}

void expression::restorePlace() {
    const DialogPlace p = readDialogPlace(model_->store(), kExpressionPlace);
    if (p.apply) SetSize(p.x, p.y, p.width, p.height);
    Show(p.visible);
}

void expression::storePlace() {
    const wxPoint at = GetPosition();
    const wxSize size = GetSize();
    storeDialogPlace(model_->store(), kExpressionPlace, at.x, at.y, size.x, size.y);
}

}  // namespace cantorello
