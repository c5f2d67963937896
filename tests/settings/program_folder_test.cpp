// Where the programs find their installation data: beside the executable in
// a build tree, in <prefix>/share/cantorello in an installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/program_folder.h"

namespace {

namespace fs = std::filesystem;

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "program-folder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Makes the files (paths below the root); a name ending in "/" is a folder.
    void make(const std::vector<std::string> &paths) {
        for (const std::string &p : paths) {
            if (p.back() == '/') {
                fs::create_directories(root_ / p);
                continue;
            }
            fs::create_directories((root_ / p).parent_path());
            std::ofstream(root_ / p) << "-- script\n";
        }
    }
    fs::path root_;
};

TEST_F(ProgramFolderTest, TheDataBesideTheExecutableElseTheInstalledDataFolder) {
    struct Case {
        const char *what;
        std::vector<std::string> files;
        const char *exeFolder, *expected;
    };
    const Case cases[] = {
        {"build tree", {"build/bin/cantorello.lua", "build/bin/cantorello"}, "build/bin", "build/bin"},
        {"installation", {"usr/bin/cantorello", "usr/share/cantorello/cantorello.lua"}, "usr/bin",
         "usr/share/cantorello"},
        {"data beside the executable wins", {"opt/bin/cantorello.lua", "opt/share/cantorello/cantorello.lua"},
         "opt/bin", "opt/bin"},
        {"an installed folder without the script", {"usr/bin/cantorello", "usr/share/cantorello/example/"},
         "usr/bin", "usr/bin"},
        {"nothing anywhere", {"empty/bin/"}, "empty/bin", "empty/bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        make(c.files);
        EXPECT_EQ(cantorello::programFolderFor(root_ / c.exeFolder), root_ / c.expected);
    }
}

TEST(RunningProgramFolder, IsTheBuildTreesProgramFolder) {
    // This test runs from the build tree's program folder, which holds the data.
    EXPECT_EQ(fs::canonical(cantorello::runningProgramFolder()), fs::canonical(CANTORELLO_PROGRAM_DIR));
}

}  // namespace
