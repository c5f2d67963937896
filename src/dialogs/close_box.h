// The window's close box of a dialog does what its Close button does; a
// close that cannot be refused (the program ending) destroys the dialog.
#pragma once

#include <functional>

#include <wx/dialog.h>

namespace cantorello {

inline void bindCloseBox(wxDialog *dialog, std::function<void()> close) {
    dialog->Bind(wxEVT_CLOSE_WINDOW, [dialog, close = std::move(close)](wxCloseEvent &event) {
        if (!event.CanVeto()) {
            dialog->Destroy();
            return;
        }
        event.Veto();
        close();
    });
}

}  // namespace cantorello
