// Runs the toolkit's events for a while, as the program's main loop would,
// in a test that makes windows.
#pragma once

#include <chrono>
#include <functional>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

namespace cantorello::testing {

// Runs the toolkit's events for up to `ms`, or until `done` says so.
inline bool runEvents(int ms, const std::function<bool()> &done = {}) {
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (loop.Pending()) loop.Dispatch();
        if (wxTheApp) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();  // windows destroyed by Destroy() go here
        }
        if (done && done()) return true;
        wxMilliSleep(2);
    }
    return done ? done() : true;
}

}  // namespace cantorello::testing
