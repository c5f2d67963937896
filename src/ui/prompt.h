// The one way the program asks or tells the user something: message boxes,
// questions, text entry, choices and file dialogs. MyApp installs the wx
// implementation; tests install a scripted one that answers in their place.
#pragma once

#include <string>
#include <vector>

namespace cantorello {

enum class PromptIcon { none, information, warning, error, question };

struct FileDialogRequest {
    std::string message;
    std::string defaultDir;
    std::string defaultFile;
    std::string wildcard;  // wx form: "Text (*.txt)|*.txt|All|*"
    bool save = false;
    bool overwritePrompt = true;
};

class Prompt {
public:
    virtual ~Prompt() = default;

    virtual void message(const std::string &text, const std::string &caption,
                         PromptIcon icon = PromptIcon::information) = 0;
    // Yes / No question; true for Yes.
    virtual bool question(const std::string &text, const std::string &caption,
                          PromptIcon icon = PromptIcon::question) = 0;
    // A box with its own buttons; returns the index of the button chosen,
    // buttons.size() for the Help button when `help` is set, -1 when closed.
    // `defaultButton` is the one Enter presses.
    virtual int buttons(const std::string &text, const std::string &caption,
                        const std::vector<std::string> &labels, bool help, PromptIcon icon,
                        int defaultButton = 0) = 0;
    // Text entry; false when cancelled.
    virtual bool textEntry(const std::string &text, const std::string &caption,
                           std::string &value) = 0;
    // Single choice; the index chosen or -1 when cancelled.
    virtual int choice(const std::string &text, const std::string &caption,
                       const std::vector<std::string> &items) = 0;
    // Several choices, which the user may also put in an order of their
    // own: the indexes chosen, in that order; empty when cancelled or when
    // nothing was chosen.
    virtual std::vector<int> multiChoice(const std::string &, const std::string &,
                                         const std::vector<std::string> &) {
        return {};
    }
    // Text entry over several lines ("\n" between them); false when cancelled.
    virtual bool multilineEntry(const std::string &text, const std::string &caption,
                                std::string &value) {
        return textEntry(text, caption, value);
    }
    // File dialog; the full path, empty when cancelled.
    virtual std::string file(const FileDialogRequest &request) = 0;
    // Opens an address in the default browser.
    virtual void openUrl(const std::string &url) = 0;
};

// The prompt in use. Before one is installed, a quiet one answers: messages
// go to standard error, questions get No, entries and choices are cancelled.
Prompt &prompt();
// Installs `p` (not owned) and returns the previous one; nullptr restores
// the quiet default.
Prompt *installPrompt(Prompt *p);

}  // namespace cantorello
