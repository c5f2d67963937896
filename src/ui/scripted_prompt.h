// A prompt that answers from a script of replies and records every request,
// so that tests can drive the program's questions and check its messages.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/prompt.h"

namespace cantorello {

class ScriptedPrompt final : public Prompt {
public:
    enum class Kind { message, question, buttons, textEntry, choice, file, url };
    struct Request {
        Kind kind;
        std::string text;
        std::string caption;
        int defaultButton = 0;  // of a buttons box
    };
    // One reply: the number answers question (non-zero = Yes), buttons and
    // choice; the text answers textEntry and file (empty = cancelled).
    struct Reply {
        int number = 0;
        std::string text;
    };

    ScriptedPrompt() { previous_ = installPrompt(this); }
    ~ScriptedPrompt() override { installPrompt(previous_); }
    ScriptedPrompt(const ScriptedPrompt &) = delete;
    ScriptedPrompt &operator=(const ScriptedPrompt &) = delete;

    void reply(int number, std::string text = {}) { replies_.push_back({number, std::move(text)}); }
    const std::vector<Request> &requests() const { return requests_; }
    std::vector<Request> requestsOf(Kind kind) const {
        std::vector<Request> out;
        for (const auto &r : requests_)
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    void clear() { requests_.clear(); }
    // Called with each request as it is made, as a real dialog would run the
    // event loop while it is shown.
    std::function<void(const Request &)> whileShown;

    void message(const std::string &text, const std::string &caption, PromptIcon) override {
        requests_.push_back({Kind::message, text, caption});
        if (whileShown) whileShown(requests_.back());
    }
    bool question(const std::string &text, const std::string &caption, PromptIcon) override {
        requests_.push_back({Kind::question, text, caption});
        return next(0).number != 0;
    }
    int buttons(const std::string &text, const std::string &caption,
                const std::vector<std::string> &, bool, PromptIcon, int defaultButton) override {
        requests_.push_back({Kind::buttons, text, caption, defaultButton});
        return next(-1).number;
    }
    bool textEntry(const std::string &text, const std::string &caption,
                   std::string &value) override {
        requests_.push_back({Kind::textEntry, text, caption});
        Reply r = next(0);
        if (r.number == 0 && r.text.empty()) return false;
        value = r.text;
        return true;
    }
    int choice(const std::string &text, const std::string &caption,
               const std::vector<std::string> &) override {
        requests_.push_back({Kind::choice, text, caption});
        return next(-1).number;
    }
    std::string file(const FileDialogRequest &request) override {
        requests_.push_back({Kind::file, request.message, {}});
        return next(0).text;
    }
    void openUrl(const std::string &url) override { requests_.push_back({Kind::url, url, {}}); }

private:
    Reply next(int fallback) {
        if (replies_.empty()) return {fallback, {}};
        Reply r = replies_.front();
        replies_.pop_front();
        return r;
    }

    Prompt *previous_ = nullptr;
    std::deque<Reply> replies_;
    std::vector<Request> requests_;
};

}  // namespace cantorello
