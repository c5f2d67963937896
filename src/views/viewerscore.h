// The score view: one panel beside the text view, of one of three kinds (an
// engraved MusicXML score, a scanned image with chord rectangles, or the
// empty view). The frame talks to it only through these operations.
#pragma once

#include <string>

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/panel.h>

namespace cantorello {

class viewerscore : public wxPanel {
public:
    // `frame` receives the view's status texts (fields 0 and 2); not owned.
    viewerscore(wxWindow *parent, wxFrame *frame)
        : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                  wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
          frame(frame) {}

    virtual bool isOk() = 0;
    virtual bool setFile(const wxFileName &fileName) = 0;
    virtual bool displayFile(const wxSize &size) = 0;
    virtual int getTrackCount() = 0;
    virtual wxString getTrackName(int index) = 0;
    virtual void setPosition(int index, bool on) = 0;
    virtual void gotoPosition(const wxString &text) = 0;
    virtual void gotoNextPage(bool next) = 0;
    // In improvisation mode, before each position: the index of the chord
    // that comes next, for the views that mark it.
    virtual void setNextPosition(int) {}

protected:
    wxFrame *frame;
};

}  // namespace cantorello
