// A settings store and an engine of the test's own: the store in a fresh
// folder (configuration file, program folder, user and resources folders),
// the engine opened on the recorder script, which notes the luabass calls the
// program makes and answers device questions from the lists a test gives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/init.h>

#include "engine.h"
#include "settings/settings.h"
#include "ui/scripted_prompt.h"

namespace cantorello::test {

namespace fs = std::filesystem;

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { init_ = std::make_unique<wxInitializer>(); }
    void TearDown() override { init_.reset(); }

private:
    std::unique_ptr<wxInitializer> init_;
};

inline std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void writeFile(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("cantorello-devices-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "program");
        fs::create_directories(root_ / "docs");
        store_ = std::make_unique<SettingsStore>(SettingsPaths{
            (root_ / "config" / "CantorelloV3.conf").string(), (root_ / "program").string(),
            (root_ / "docs").string()});
    }
    void TearDown() override {
        engine_.close();
        store_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Opens the engine on the recorder script, then runs `setup` (Lua) in it.
    void openEngine(const std::string &setup = "", bool openDevices = false) {
        EngineOpenArgs args;
        args.script = std::string(CANTORELLO_SOURCE_DIR) + "/tests/devices/recorder.lua";
        args.openDevices = openDevices;
        args.logPath = (root_ / "log").string();
        args.luaPath = std::string(CANTORELLO_PROGRAM_DIR) + "/?.lua";
        args.mainProgram = true;
        ASSERT_TRUE(engine_.open(args)) << log();
        configure(setup);
    }
    void configure(const std::string &chunk) {
        if (chunk.empty()) return;
        ASSERT_TRUE(engine_.call("_G", "configure", "s", {chunk}).ok) << log();
    }
    std::vector<std::string> calls() {
        CallResult r = engine_.call("_G", "recorded", ">s");
        return r.ok ? splitLines(r.texts[0]) : std::vector<std::string>{};
    }
    // The recorded calls of one luabass function.
    std::vector<std::string> calls(const std::string &function) {
        std::vector<std::string> out;
        for (const std::string &line : calls())
            if (line == function || line.rfind(function + " ", 0) == 0) out.push_back(line);
        return out;
    }
    std::vector<std::string> calledFunctions() {
        CallResult r = engine_.call("_G", "calledFunctions", ">s");
        return r.ok ? splitLines(r.texts[0]) : std::vector<std::string>{};
    }
    void clearRecorded() { engine_.call("_G", "clearRecorded", ""); }

    // The engine log's lines without their time stamps.
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        for (const std::string &line : splitLines(log())) {
            // "YYYY-MM-DD HH:MM:SS.mmm text"
            out.push_back(line.size() > 24 ? line.substr(24) : line);
        }
        return out;
    }
    std::string log() const {
        std::ifstream in(root_ / "log.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path resources() const { return fs::path(store_->resourcesFolder()); }

    fs::path root_;
    std::unique_ptr<SettingsStore> store_;
    Engine engine_;
    ScriptedPrompt prompt_;
};

}  // namespace cantorello::test
