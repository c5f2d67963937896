// The score view when there is no score: a notice on a plain panel.
#pragma once

#include "views/viewerscore.h"

namespace cantorello {

class emptyscore final : public viewerscore {
public:
    emptyscore(wxWindow *parent, wxFrame *frame);

    bool isOk() override { return false; }
    bool setFile(const wxFileName &fileName) override;
    bool displayFile(const wxSize &) override { return true; }
    int getTrackCount() override { return 0; }
    wxString getTrackName(int) override { return wxString(); }
    void setPosition(int, bool) override {}
    void gotoPosition(const wxString &) override {}
    void gotoNextPage(bool) override {}

    // The maker's site, for the help page of the notice.
    static constexpr const char *kHelpPage = "/help/imagechord.html";

private:
    void onPaint(wxPaintEvent &event);
    void onSize(wxSizeEvent &event);
};

// The web site the help pages live on ("/website" in the settings).
std::string websiteAddress();

}  // namespace cantorello
