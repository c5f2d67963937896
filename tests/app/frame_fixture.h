// A frame under a real toolkit (the test runs under its own X server), with a
// temporary home, configuration and user folder, the test script as the main
// script and a scripted prompt.
#pragma once

#include "support/run_events.h"
#include "support/toolkit_environment.h"
#include "support/wizard_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "app/frame.h"
#include "settings/settings.h"
#include "ui/scripted_prompt.h"

namespace cantorello::testing {

namespace fs = std::filesystem;


// The toolkit as the program starts it (its name, the PNG images), for the
// one global environment of a frame test program.
inline ToolkitEnvironment *frameToolkit(const char *program) {
    return new ToolkitEnvironment(program, [] {
        wxTheApp->SetAppName(kAppName);
        wxImage::AddHandler(new wxPNGHandler);
    });
}

inline std::string readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const fs::path &p, const std::string &content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("cantorello-frame-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "home" / ".local" / "share");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        releaseSettings();
        SettingsStore &store = settings();
        userFolder = store.userFolder();
        resources = store.resourcesFolder();
        fs::copy_file(fs::path(CANTORELLO_SOURCE_DIR) / "tests/app/frame_script.lua",
                      resources + "cantorello.lua", fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        delete frame;
        frame = nullptr;
        releaseSettings();
        fs::remove_all(root);
    }

    // Marks the first run as done, so that start-up only reads what is stored.
    void skipFirstRun() {
        settings().writeInt("/initialized", 1);
        settings().writeText("/mididevice/midiin", "keyboard", false, "0");
    }

    // Creates the frame and lets its first tick run the deferred start-up.
    // The engine and script are real; without `devices` MIDI and audio stay
    // the null devices, so that the machine's sound system plays no part
    // (a test that allows them brings a JACK server of its own).
    void start(bool devices = false) {
        frame = new Cantorello(nullptr, wxID_ANY, kAppName, wxPoint(30, 30), wxSize(500, 400));
        theFrame = frame;
        frame->setDevicesAllowed(devices);
        frame->setStartFile(startFile);
        ASSERT_TRUE(runEvents(3000, [&] { return !frame->initPending(); }));
        runEvents(50);
    }

    // Destroys the frame (its shutdown writes the settings) and opens the
    // store again.
    SettingsStore &stop() {
        delete frame;
        frame = nullptr;
        return settings();
    }

    std::string scriptText(const std::string &function) {
        CallResult r = frame->engine().call("_G", function, ">s");
        return r.texts.empty() ? std::string() : r.texts[0];
    }
    int scriptCount(const std::string &name) {
        CallResult r = frame->engine().call("_G", "callCount", "s>i", {name});
        return r.ints.empty() ? -1 : r.ints[0];
    }

    fs::path root;
    std::string userFolder, resources;
    std::string startFile;  // as named on the command line
    ScriptedPrompt prompt;
    // Cancels the set-up wizard when it shows, unless a test gives steps.
    WizardDriver wizards;
    Cantorello *frame = nullptr;
};

}  // namespace cantorello::testing
