// The prompt of a real run: the toolkit's message boxes and dialogs.
#pragma once

#include "ui/prompt.h"

class wxWindow;

namespace cantorello {

class WxPrompt final : public Prompt {
public:
    // Dialogs are centred on `parent` when it is set (it may change later).
    void setParent(wxWindow *parent) { parent_ = parent; }

    void message(const std::string &text, const std::string &caption, PromptIcon icon) override;
    bool question(const std::string &text, const std::string &caption, PromptIcon icon) override;
    int buttons(const std::string &text, const std::string &caption,
                const std::vector<std::string> &labels, bool help, PromptIcon icon,
                int defaultButton) override;
    bool textEntry(const std::string &text, const std::string &caption,
                   std::string &value) override;
    int choice(const std::string &text, const std::string &caption,
               const std::vector<std::string> &items) override;
    std::vector<int> multiChoice(const std::string &text, const std::string &caption,
                                 const std::vector<std::string> &items) override;
    bool multilineEntry(const std::string &text, const std::string &caption,
                        std::string &value) override;
    std::string file(const FileDialogRequest &request) override;
    void openUrl(const std::string &url) override;

private:
    wxWindow *parent_ = nullptr;
};

}  // namespace cantorello
