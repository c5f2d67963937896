// The expression dialog: a thin window over expression_model, one labelled
// slider per value of the script, a status label and "Close" (closing hides).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "dialogs/expression_model.h"

class wxSlider;
class wxStaticText;

namespace cantorello {

class expression final : public wxDialog {
public:
    expression(wxWindow *parent, Engine &engine, SettingsStore &store,
               const wxString &title = "Expression");

    expression_model &model() { return *model_; }
    void reapply() { model_->reapply(); }
    // The half-second refresh; does nothing while hidden.
    void refresh();
    void restorePlace();
    void storePlace();

    wxSlider *slider(size_t k) const { return sliders_.at(k); }
    wxStaticText *statusLabel() const { return status_; }

private:
    std::unique_ptr<expression_model> model_;
    std::vector<wxSlider *> sliders_;
    wxStaticText *status_ = nullptr;
};

}  // namespace cantorello
