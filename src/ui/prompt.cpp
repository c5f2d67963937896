/*
 * Holds the pointer to the installed prompt and the fallback that stands in while the pointer is
 * null. The fallback never waits for the user: it answers at once with the values callers read as
 * No, closed or cancelled, and what it prints goes to standard error.
 */
#include "ui/prompt.h"

#include <cstdio>

namespace cantorello {
namespace {

class QuietPrompt final : public Prompt {
public:
    void message(const std::string &text, const std::string &caption, PromptIcon) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    bool question(const std::string &text, const std::string &caption, PromptIcon) override {
        std::fprintf(stderr, "%s: %s (no)\n", caption.c_str(), text.c_str());
        return false;
    }
    // Answers -1, as for a closed box, whatever default button the caller named, so no labelled
    // action is taken.
    int buttons(const std::string &text, const std::string &caption,
                const std::vector<std::string> &, bool, PromptIcon, int) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return -1;
    }
    bool textEntry(const std::string &, const std::string &, std::string &) override {
        return false;
    }
    int choice(const std::string &, const std::string &, const std::vector<std::string> &) override {
        return -1;
    }
    std::string file(const FileDialogRequest &) override { return {}; }
    void openUrl(const std::string &url) override { std::fprintf(stderr, "url: %s\n", url.c_str()); }
};

QuietPrompt quietPrompt;
Prompt *current = nullptr;

}  // namespace

Prompt &prompt() { return current ? *current : quietPrompt; }

// Passing the returned pointer back later undoes the installation, so nested installations have to
// be undone in reverse order.
Prompt *installPrompt(Prompt *p) {
    Prompt *previous = current;
    current = p;
    return previous;
}

}  // namespace cantorello
