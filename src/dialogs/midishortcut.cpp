/*
 * Shows the model's rows in a report list and runs the buttons on them. Each button method reads
 * the selection, changes the model, fills the list anew and selects again, so the model holds the
 * truth and list item r is row r. Editing opens a modal editshortcut, reachable through editor_
 * while it runs. Column widths are either fitted by the program or set by the user, and
 * storePlace() tells the two apart so that fitted columns stay automatic next time.
 */
#include "dialogs/midishortcut.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "dialogs/close_box.h"
#include "dialogs/dialog_place.h"
#include "dialogs/editshortcut.h"
#include "settings/settings.h"

namespace cantorello {

namespace {

constexpr const char *kWidthKey = "/shortcut/widthlist";

wxString wx(const std::string &s) { return wxString::FromUTF8(s); }

}  // namespace

midishortcut::midishortcut(wxWindow *parent, const wxString &title,
                           std::vector<std::string> actions, std::vector<std::string> allMidiIn,
                           const std::vector<std::string> &openedMidiIn, Engine &engine,
                           SettingsStore &store)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(500, 300),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      model_(std::make_unique<midishortcut_model>(
          engine, store, shortcutLists(std::move(actions), std::move(allMidiIn), openedMidiIn))) {
    list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    for (int c = 0; c < kShortcutColumns; ++c) {
        // Each column has its own sub key, its number. The default -1 and any stored width below 5
        // make the column automatic, so a column dragged almost shut comes back readable.
        const int width = store.readInt(kWidthKey, -1, false, std::to_string(c));
        const wxString heading =
            c == kShortcutKey ? _("ALT+key") : wxString(kShortcutColumnInfo[c].heading);
        list_->InsertColumn(c, heading, wxLIST_FORMAT_LEFT,
                            width < 5 ? wxLIST_AUTOSIZE_USEHEADER : width);
        autoWidth_[c] = width < 5;
    }
    // Activation is a double-click or Enter on a row, and does the same as the Edit button.
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent &) { editSelected(); });

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    // The handler copies the member pointer, since the parameter run is gone when the button is
    // clicked. The outer lambda may capture by reference because it is used only inside this
    // constructor.
    auto button = [&](const char *label, void (midishortcut::*run)()) {
        auto *b = new wxButton(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        b->Bind(wxEVT_BUTTON, [this, run](wxCommandEvent &) { (this->*run)(); });
        buttons->Add(b, 0, wxALL, 3);
    };
    button("Delete", &midishortcut::deleteSelected);
    button("Add", &midishortcut::addRow);
    button("Edit", &midishortcut::editSelected);
    button("Up", &midishortcut::upSelected);
    button("Down", &midishortcut::downSelected);
    button("Close", &midishortcut::close);

    auto *top = new wxBoxSizer(wxVERTICAL);
    top->Add(list_, 1, wxEXPAND | wxALL, 3);
    top->Add(buttons, 0);
    SetSizer(top);
    bindCloseBox(this, [this] { close(); });
    showRows();
}

// Rebuilding the list loses the selection, so callers that want to keep one call select()
// afterwards.
void midishortcut::showRows() {
    list_->DeleteAllItems();
    const auto &rows = model_->rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        // InsertItem creates the row with its first column; the other columns can be set only once
        // the item exists.
        const long item = list_->InsertItem(static_cast<long>(r), wx(rows[r][0]));
        for (int c = 1; c < kShortcutColumns; ++c) list_->SetItem(item, c, wx(rows[r][c]));
    }
    // A column without a stored width fits its heading and its texts.
    for (int c = 0; c < kShortcutColumns; ++c) {
        if (!autoWidth_[c]) continue;
        // The heading is measured first, then the texts, and the wider one wins: heading 80 and
        // texts 50 give 80, texts 120 give 120. Without rows there are no texts to measure and the
        // heading's width stays.
        list_->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
        const int heading = list_->GetColumnWidth(c);
        if (!rows.empty()) {
            list_->SetColumnWidth(c, wxLIST_AUTOSIZE);
            if (list_->GetColumnWidth(c) < heading) list_->SetColumnWidth(c, heading);
        }
        // Remembered so that storePlace() can tell whether the user has moved the column since.
        fittedWidth_[c] = list_->GetColumnWidth(c);
    }
}

// The search runs down from the top, so the result is ascending and front() is the topmost
// selected row.
std::vector<int> midishortcut::selectedRows() const {
    std::vector<int> rows;
    for (long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = list_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(static_cast<int>(item));
    return rows;
}

// Clears the old selection first, because the list allows several selected rows. A position
// outside the list, such as row 0 of an empty one, leaves nothing selected.
void midishortcut::select(int row) {
    for (int r : selectedRows()) list_->SetItemState(r, 0, wxLIST_STATE_SELECTED);
    if (row >= 0 && row < list_->GetItemCount()) {
        list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        list_->EnsureVisible(row);
    }
}

bool midishortcut::edit(int row) {
    editshortcut editor(this, "edit midishortcut", model_->rowForEditor(row), model_->lists());
    // Set just for the modal run, in which MIDI input still arrives and is passed to the editor.
    // It has to be cleared before this function returns, as the editor lives on its stack.
    editor_ = &editor;
    const int result = editor.ShowModal();
    editor_ = nullptr;
    if (result != wxID_OK) return false;
    // Puts the fields into the model without committing them; addRow() and editSelected() call
    // commit() after a true result.
    model_->setRow(row, editor.row());
    return true;
}

void midishortcut::deleteSelected() {
    const std::vector<int> selected = selectedRows();
    if (selected.empty()) return;
    // The whole selection goes over in one call, so the positions all refer to the list as it
    // stood before the deletion.
    model_->remove(selected);
    showRows();
}

void midishortcut::addRow() {
    const std::vector<int> selected = selectedRows();
    // Without a selection the position passed is the number of rows: with three rows that is 3,
    // just past the last one.
    const int row = model_->add(selected.empty() ? static_cast<int>(model_->rows().size())
                                                 : selected.front());
    showRows();
    select(row);
    // The new row is in the model before the editor opens, because edit() reads it from there.
    // Leaving the editor without OK therefore has to take it out again.
    if (!edit(row)) model_->remove({row});
    else model_->commit();
    showRows();
    select(row);
}

void midishortcut::editSelected() {
    const std::vector<int> selected = selectedRows();
    if (selected.empty()) return;
    // The list is filled again even after a cancel, and the selection is then put back on the
    // edited row.
    if (edit(selected.front())) model_->commit();
    showRows();
    select(selected.front());
}

void midishortcut::upSelected() {
    const std::vector<int> selected = selectedRows();
    // The test for an empty selection must come first, since front() needs an element. When the
    // model refuses the move, list and selection stay untouched.
    if (selected.empty() || !model_->moveUp(selected.front())) return;
    showRows();
    // Follows the moved row, so that pressing the button repeatedly carries the same shortcut
    // further.
    select(selected.front() - 1);
}

void midishortcut::downSelected() {
    const std::vector<int> selected = selectedRows();
    if (selected.empty() || !model_->moveDown(selected.front())) return;
    showRows();
    select(selected.front() + 1);
}

void midishortcut::close() {
    // The exit code tells the caller whether the model changed. Outside a modal run EndModal is
    // not allowed, so the window is just hidden.
    if (IsModal()) EndModal(model_->changed() ? kShortcutsChanged : kShortcutsUnchanged);
    else Hide();
}

void midishortcut::restorePlace() {
    const DialogPlace p = readDialogPlace(model_->store(), kShortcutPlace);
    if (p.apply) SetSize(p.x, p.y, p.width, p.height);
    // Unlike size and position, the stored visibility is not used.
    Hide();
}

void midishortcut::storePlace() {
    const wxPoint at = GetPosition();
    const wxSize size = GetSize();
    storeDialogPlace(model_->store(), kShortcutPlace, at.x, at.y, size.x, size.y);
    for (int c = 0; c < kShortcutColumns; ++c) {
        // A column the program fitted stays automatic; one the user sized keeps its width.
        const int width = list_->GetColumnWidth(c);
        // A fitted column still at 80 is written as -1 and is automatic again at the next start;
        // dragged to 120 it is written as 120. A column that began with a stored width has
        // autoWidth_ false and keeps its number.
        const bool fitted = autoWidth_[c] && width == fittedWidth_[c];
        model_->store().writeInt(kWidthKey, fitted ? -1 : width, false, std::to_string(c));
    }
}

}  // namespace cantorello
