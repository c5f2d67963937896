// Answers the set-up wizard as a performer would, while it runs modally: a
// timer looks for the wizard shown and runs the steps given, one per tick;
// with no step left it presses Cancel. Also the button presses and list
// choices the steps make.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "devices/wizard.h"

namespace cantorello::testing {

inline void press(wxWindow *button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

inline void pressNext(wizard &w) { press(w.FindWindow(wxID_FORWARD)); }
inline void pressBack(wizard &w) { press(w.FindWindow(wxID_BACKWARD)); }
inline void pressCancel(wizard &w) { press(w.FindWindow(wxID_CANCEL)); }

// Selects (or deselects) entry `n` of a list as a click does.
inline void choose(wxListBox *list, int n, bool on = true) {
    if (on) list->SetSelection(n);
    else list->Deselect(n);
    wxCommandEvent event(wxEVT_LISTBOX, list->GetId());
    event.SetEventObject(list);
    event.SetInt(n);
    list->GetEventHandler()->ProcessEvent(event);
}

// The wizard shown now, if any.
inline wizard *shownWizard() {
    for (wxWindow *window : wxTopLevelWindows)
        if (auto *w = dynamic_cast<wizard *>(window); w && w->IsShown() && w->GetCurrentPage()) return w;
    return nullptr;
}

class WizardDriver final : public wxTimer {
public:
    using Step = std::function<void(wizard &)>;

    WizardDriver() { Start(20); }
    ~WizardDriver() override { Stop(); }

    void then(Step step) { steps_.push_back(std::move(step)); }
    // Presses Next on every page, Finish on the last.
    void finish() {
        then([this](wizard &w) { finishFrom(w); });
    }
    // Waits, tick after tick, until `done` says so (false after `ms`).
    void until(std::function<bool(wizard &)> done, int ms, bool *met) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        steps_.push_back(waiting(std::move(done), end, met));
    }
    bool idle() const { return steps_.empty(); }

    // The title of every wizard seen, in order.
    std::vector<std::string> titles;

    void Notify() override {
        wizard *w = shownWizard();
        if (!w) {
            current_ = nullptr;
            return;
        }
        if (w != current_) {
            // Seen for the first time: acted on from the next tick on, once
            // its modal loop runs (a tick can come while it is being shown).
            current_ = w;
            titles.push_back(w->GetTitle().utf8_string());
            return;
        }
        if (!w->IsModal()) return;
        if (steps_.empty()) {
            pressCancel(*w);
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(*w);
    }

private:
    // A step that looks once, and when not yet met comes again first.
    Step waiting(std::function<bool(wizard &)> done, std::chrono::steady_clock::time_point end,
                 bool *met) {
        return [this, done = std::move(done), end, met](wizard &w) {
            *met = done(w);
            if (!*met && std::chrono::steady_clock::now() < end) steps_.push_front(waiting(done, end, met));
        };
    }

    void finishFrom(wizard &w) {
        const bool last = w.pageShown() == w.chain().back();
        pressNext(w);
        if (!last) steps_.push_front([this](wizard &again) { finishFrom(again); });
    }

    std::deque<Step> steps_;
    wizard *current_ = nullptr;
};

}  // namespace cantorello::testing
