// A temporary folder of its own for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cantorello::testing {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the test name
        // does so within one of them.
        root = fs::temp_directory_path() /
               ("cantorello-files-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was broken off may have left a folder of the same name.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string write(const fs::path &relative, const std::string &bytes) {
        fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        // Binary mode keeps line ends as given, and the stream closes before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    static std::string bytesOf(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root;
};

}  // namespace cantorello::testing
