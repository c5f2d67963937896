// A fresh engine per test: a script written into a folder of its own, the
// engine opened on it, the log read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rondel.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rondel-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        rondel_close();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    void writeFile(const std::string &name, const std::string &text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Writes main.lua and opens the engine on it, as the console host does
    // (no devices, no callback), with the folder as the Lua search path.
    bool open(const std::string &script, const std::string &parameter = "",
              rondel_input_callback callback = nullptr) {
        writeFile("main.lua", script);
        return openFile(path("main.lua"), parameter, callback);
    }
    bool openFile(const std::string &scriptPath, const std::string &parameter = "",
                  rondel_input_callback callback = nullptr) {
        const std::string luaPath = (dir_ / "?.lua").string();
        return rondel_open(scriptPath.c_str(), parameter.c_str(), false, -1, callback,
                           path("log").c_str(), luaPath.c_str(), false, 20);
    }

    std::string log() const {
        std::ifstream in(dir_ / "log.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
};
