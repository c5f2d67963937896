// The choice of the main Lua script and its start parameter: a small modal
// dialog over luafile_model. Closing it ends the modal run; changed() then
// tells the frame whether to open the engine again.
#pragma once

#include <memory>

#include <wx/dialog.h>

#include "dialogs/luafile_model.h"

class wxChoice;
class wxTextCtrl;

namespace cantorello {

class luafile final : public wxDialog {
public:
    luafile(wxWindow *parent, SettingsStore &store, const wxString &title = "lua script");

    bool changed() const { return model_->changed(); }
    luafile_model &model() { return *model_; }

    wxChoice *scriptChoice() const { return script_; }
    wxTextCtrl *parameterField() const { return parameter_; }
    void close();

private:
    std::unique_ptr<luafile_model> model_;
    wxChoice *script_ = nullptr;
    wxTextCtrl *parameter_ = nullptr;
};

}  // namespace cantorello
