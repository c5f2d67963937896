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
    enum class Kind { message, question, buttons, textEntry, choice, multiChoice, file, url };
    struct Request {
        Kind kind;
        std::string text;
        std::string caption;
        int defaultButton = 0;  // of a buttons box
        std::string value;      // the text a text entry offered
    };
    // One reply: the number answers question (non-zero = Yes), buttons and
    // choice; the text answers textEntry and file (empty = cancelled), and
    // multiChoice as the indexes chosen, in order, separated by commas
    // ("2,0"; empty = cancelled).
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
        record(Kind::message, text, caption);
        if (whileShown) whileShown(requests_.back());
    }
    bool question(const std::string &text, const std::string &caption, PromptIcon) override {
        record(Kind::question, text, caption);
        return next(0).number != 0;
    }
    int buttons(const std::string &text, const std::string &caption,
                const std::vector<std::string> &, bool, PromptIcon, int defaultButton) override {
        record(Kind::buttons, text, caption, defaultButton);
        return next(-1).number;
    }
    bool textEntry(const std::string &text, const std::string &caption,
                   std::string &value) override {
        record(Kind::textEntry, text, caption, 0, value);
        Reply r = next(0);
        if (r.number == 0 && r.text.empty()) return false;
        value = r.text;
        return true;
    }
    int choice(const std::string &text, const std::string &caption,
               const std::vector<std::string> &) override {
        record(Kind::choice, text, caption);
        return next(-1).number;
    }
    std::vector<int> multiChoice(const std::string &text, const std::string &caption,
                                 const std::vector<std::string> &) override {
        record(Kind::multiChoice, text, caption);
        std::vector<int> chosen;
        std::string list = next(0).text;
        for (size_t at = 0; at < list.size();) {
            size_t comma = list.find(',', at);
            if (comma == std::string::npos) comma = list.size();
            chosen.push_back(std::stoi(list.substr(at, comma - at)));
            at = comma + 1;
        }
        return chosen;
    }
    std::string file(const FileDialogRequest &request) override {
        record(Kind::file, request.message, {});
        return next(0).text;
    }
    void openUrl(const std::string &url) override { record(Kind::url, url, {}); }

private:
    void record(Kind kind, const std::string &text, const std::string &caption, int defaultButton = 0,
                const std::string &value = {}) {
        requests_.push_back({kind, text, caption, defaultButton, value});
    }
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
