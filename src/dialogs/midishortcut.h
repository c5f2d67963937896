// The MIDI shortcut list: a report of the shortcuts with the buttons
// "Delete", "Add", "Edit", "Up", "Down" and "Close", over midishortcut_model.
// The frame creates it hidden at every reset, has it send the shortcuts to
// the engine, shows it modally from the Setting menu and takes the ALT+letter
// entries of the Action menu from it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "dialogs/midishortcut_model.h"

class wxListCtrl;

namespace cantorello {

class editshortcut;

// The codes a modal run ends with.
inline constexpr int kShortcutsChanged = 4;
inline constexpr int kShortcutsUnchanged = 16;

class midishortcut final : public wxDialog {
public:
    midishortcut(wxWindow *parent, const wxString &title, std::vector<std::string> actions,
                 std::vector<std::string> allMidiIn, const std::vector<std::string> &openedMidiIn,
                 Engine &engine, SettingsStore &store);

    midishortcut_model &model() { return *model_; }
    void send() { model_->send(); }
    std::vector<std::string> menuEntries() { return model_->menuEntries(); }
    void trigger(int menuPosition) { model_->trigger(menuPosition); }

    // The editor while it is open (the frame hands it the MIDI input).
    editshortcut *currentEditor() const { return editor_; }

    // The stored place, applied when plausible; the dialog stays hidden.
    void restorePlace();
    // Size, position and column widths.
    void storePlace();

    // The buttons, as a click runs them.
    void deleteSelected();
    void addRow();
    void editSelected();
    void upSelected();
    void downSelected();
    void close();

    wxListCtrl *list() const { return list_; }

private:
    void showRows();
    std::vector<int> selectedRows() const;
    void select(int row);
    // Opens the editor on a row; true when it ended with OK.
    bool edit(int row);

    std::unique_ptr<midishortcut_model> model_;
    wxListCtrl *list_ = nullptr;
    editshortcut *editor_ = nullptr;
    std::array<bool, kShortcutColumns> autoWidth_{};  // no width stored
    std::array<int, kShortcutColumns> fittedWidth_{};  // the width the program gave it
};

}  // namespace cantorello
