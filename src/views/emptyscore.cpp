/*
 * Paints one fixed line of text where a score would be, and can explain in a dialog why there is
 * none. The text is drawn both on paint events and directly by setFile.
 */
#include "views/emptyscore.h"

#include <wx/dcclient.h>

#include "settings/settings.h"
#include "ui/prompt.h"

namespace cantorello {

std::string websiteAddress() { return websiteAddress(settings()); }

emptyscore::emptyscore(wxWindow *parent, wxFrame *frame) : viewerscore(parent, frame) {
    Bind(wxEVT_PAINT, &emptyscore::onPaint, this);
    Bind(wxEVT_SIZE, &emptyscore::onSize, this);
}

void emptyscore::onPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.DrawText("No image score", 20, 20);
}

void emptyscore::onSize(wxSizeEvent &event) {
    Refresh();
    event.Skip();
}

bool emptyscore::setFile(const wxFileName &) {
    {
        // Drawn at once rather than left to a later paint event, and in its own block so that the
        // device context is gone before the dialog opens.
        wxClientDC dc(this);
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
        dc.DrawText("No image score", 20, 20);
    }
    if (settings().readInt("/warningscore", 1) == 1) {
        int answer = prompt().buttons("No score available", "Score viewer",
                                      {"OK", "Don't show again this message"}, true,
                                      PromptIcon::information);
        // Answer 1 stores 0, which keeps later calls from asking.
        if (answer == 2) prompt().openUrl(websiteAddress() + kHelpPage);
        else if (answer == 1) settings().writeInt("/warningscore", 0);
    }
    return true;
}

}  // namespace cantorello
