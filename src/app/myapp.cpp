// The application: names the settings store, installs the prompt, creates
// the frame hidden (its first timer tick shows it) and hands key presses to
// the script before any window sees them.
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "app/frame.h"
#include "settings/settings.h"
#include "ui/prompt_wx.h"

namespace cantorello {

class MyApp final : public wxApp {
public:
    bool OnInit() override {
        if (!wxApp::OnInit()) return false;
        SetAppName(kAppName);
        wxImage::AddHandler(new wxPNGHandler);
        wxImage::AddHandler(new wxJPEGHandler);
        wxImage::AddHandler(new wxXPMHandler);
        installPrompt(&prompt_);
        // No window of ours handles idle or update-UI events: send them only
        // to windows that ask for them (mode 1 of both), not to every window
        // after every event.
        wxIdleEvent::SetMode(static_cast<wxIdleMode>(1));
        wxUpdateUIEvent::SetMode(static_cast<wxUpdateUIMode>(1));
        theFrame = new Cantorello(nullptr, wxID_ANY, kAppName, wxPoint(30, 30), wxSize(500, 400));
        theFrame->setStartFile(startFile_);
        prompt_.setParent(theFrame);
        wxString icon = wxString::FromUTF8(settings().programFolder() + "images/cantorello.png");
        if (wxFileExists(icon)) theFrame->SetIcon(wxIcon(icon, wxBITMAP_TYPE_PNG));
        theFrame->SetStatusText(wxEmptyString, 1);
        return true;
    }

    // One optional file to open (the desktop's "Open with"); the toolkit's
    // own options (--help) stay.
    void OnInitCmdLine(wxCmdLineParser &parser) override {
        wxApp::OnInitCmdLine(parser);
        parser.AddParam("score file, chord grid or list of files", wxCMD_LINE_VAL_STRING,
                        wxCMD_LINE_PARAM_OPTIONAL);
    }
    bool OnCmdLineParsed(wxCmdLineParser &parser) override {
        if (parser.GetParamCount() > 0) {
            // Taken before the program changes its working folder.
            wxFileName file(parser.GetParam(0));
            file.MakeAbsolute();
            startFile_ = file.GetFullPath().utf8_string();
        }
        return wxApp::OnCmdLineParsed(parser);
    }

    int OnExit() override {
        installPrompt(nullptr);
        releaseSettings();
        return wxApp::OnExit();
    }

    int FilterEvent(wxEvent &event) override {
        return filterKeyEvent(event) ? Event_Processed : Event_Skip;
    }

private:
    WxPrompt prompt_;
    std::string startFile_;
};

}  // namespace cantorello

wxIMPLEMENT_APP(cantorello::MyApp);
