/*
 * Turns each request into a modal wx dialog and its outcome back into the plain values callers
 * expect. Text enters as UTF-8, is converted for the toolkit, and is converted back to UTF-8 on
 * return. Each call builds its own dialog on the stack over the current parent window, so no
 * dialog state survives between calls. The caller is held until the dialog closes, although events
 * are still handled meanwhile.
 */
#include "ui/prompt_wx.h"

#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/rearrangectrl.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

namespace cantorello {
namespace {

long iconStyle(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::information: return wxICON_INFORMATION;
    case PromptIcon::warning: return wxICON_WARNING;
    case PromptIcon::error: return wxICON_ERROR;
    case PromptIcon::question: return wxICON_QUESTION;
    case PromptIcon::none: break;
    }
    return wxICON_NONE;
}

// Text that is not valid UTF-8 converts to an empty string, so callers must pass UTF-8.
wxString wx(const std::string &s) { return wxString::FromUTF8(s); }

}  // namespace

void WxPrompt::message(const std::string &text, const std::string &caption, PromptIcon icon) {
    wxMessageBox(wx(text), wx(caption), wxOK | wxCENTRE | iconStyle(icon), parent_);
}

bool WxPrompt::question(const std::string &text, const std::string &caption, PromptIcon icon) {
    // Anything but wxYES counts as No.
    return wxMessageBox(wx(text), wx(caption), wxYES_NO | wxCENTRE | iconStyle(icon), parent_) ==
           wxYES;
}

// Labels are mapped by position onto the toolkit's Yes, No and Cancel buttons, and the result is
// mapped back to an index. With three labels, wxID_CANCEL is the third button and gives 2; with
// two, it can only mean the box was dismissed and gives -1.
int WxPrompt::buttons(const std::string &text, const std::string &caption,
                      const std::vector<std::string> &labels, bool help, PromptIcon icon,
                      int defaultButton) {
    // The toolkit's message box carries up to three buttons of our own.
    long style = wxCENTRE | iconStyle(icon);
    if (labels.size() <= 1) style |= wxOK;
    else if (labels.size() == 2) style |= wxYES_NO;
    else style |= wxYES_NO | wxCANCEL;
    if (help) style |= wxHELP;
    // The size tests keep a default from naming a button the box does not have. Index 0 needs no
    // flag, as the first button is the default anyway.
    if (labels.size() >= 2 && defaultButton == 1) style |= wxNO_DEFAULT;
    if (labels.size() >= 3 && defaultButton == 2) style |= wxCANCEL_DEFAULT;
    wxMessageDialog dialog(parent_, wx(text), wx(caption), style);
    if (labels.size() == 1) dialog.SetOKLabel(wx(labels[0]));
    if (labels.size() == 2) dialog.SetYesNoLabels(wx(labels[0]), wx(labels[1]));
    if (labels.size() >= 3)
        dialog.SetYesNoCancelLabels(wx(labels[0]), wx(labels[1]), wx(labels[2]));
    switch (dialog.ShowModal()) {
    case wxID_OK:
    case wxID_YES: return 0;
    case wxID_NO: return 1;
    case wxID_CANCEL: return labels.size() >= 3 ? 2 : -1;
    // Help takes the index just past the labels: with two labels it returns 2.
    case wxID_HELP: return static_cast<int>(labels.size());
    default: return -1;
    }
}

bool WxPrompt::textEntry(const std::string &text, const std::string &caption, std::string &value) {
    wxTextEntryDialog dialog(parent_, wx(text), wx(caption), wx(value));
    // On cancel, value keeps what the caller passed in. An empty text confirmed with OK still
    // returns true.
    if (dialog.ShowModal() != wxID_OK) return false;
    value = dialog.GetValue().utf8_string();
    return true;
}

int WxPrompt::choice(const std::string &text, const std::string &caption,
                     const std::vector<std::string> &items) {
    wxArrayString choices;
    for (const auto &item : items) choices.Add(wx(item));
    wxSingleChoiceDialog dialog(parent_, wx(text), wx(caption), choices);
    dialog.SetSize(150, 200);
    dialog.Centre();
    if (dialog.ShowModal() != wxID_OK) return -1;
    return dialog.GetSelection();
}

std::vector<int> WxPrompt::multiChoice(const std::string &text, const std::string &caption,
                                       const std::vector<std::string> &items) {
    // Every item starts unticked; the user ticks the ones wanted and may move
    // them up and down to give their order.
    wxArrayString labels;
    wxArrayInt order;
    for (size_t i = 0; i < items.size(); ++i) {
        labels.Add(wx(items[i]));
        // The control reads a negative entry as unticked and recovers the index by complement:
        // item 0 goes in as -1, item 2 as -3. Plain negation would not do, since it leaves 0
        // unchanged and so ticked.
        order.Add(~static_cast<int>(i));
    }
    wxRearrangeDialog dialog(parent_, wx(text), wx(caption), order, labels);
    // Up and Down are enabled by update-UI events, which the program sends
    // only to the windows that ask for them.
    for (int id : {wxID_UP, wxID_DOWN})
        if (wxWindow *button = dialog.FindWindow(id))
            button->SetExtraStyle(button->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
    dialog.Centre();
    if (dialog.ShowModal() != wxID_OK) return {};
    std::vector<int> chosen;
    // The order comes back in the same coding. For {2, -2, 0}, item 1 is unticked and the result
    // is {2, 0}.
    for (int item : dialog.GetOrder())
        if (item >= 0) chosen.push_back(item);
    return chosen;
}

bool WxPrompt::multilineEntry(const std::string &text, const std::string &caption,
                              std::string &value) {
    // A style given here replaces the default one, so the standard dialog style is repeated to
    // keep the OK and Cancel buttons.
    wxTextEntryDialog dialog(parent_, wx(text), wx(caption), wx(value),
                             wxTextEntryDialogStyle | wxTE_MULTILINE);
    dialog.SetSize(wxSize(460, 300));
    dialog.Centre();
    if (dialog.ShowModal() != wxID_OK) return false;
    value = dialog.GetValue().utf8_string();
    return true;
}

std::string WxPrompt::file(const FileDialogRequest &request) {
    long style = request.save ? wxFD_SAVE : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // The overwrite question belongs to saving only; overwritePrompt is ignored when opening.
    if (request.save && request.overwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
    wxFileDialog dialog(parent_, wx(request.message), wx(request.defaultDir),
                        wx(request.defaultFile),
                        request.wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr)
                                                 : wx(request.wildcard),
                        style);
    if (dialog.ShowModal() != wxID_OK) return {};
    return dialog.GetPath().utf8_string();
}

void WxPrompt::openUrl(const std::string &url) { wxLaunchDefaultBrowser(wx(url)); }

}  // namespace cantorello
