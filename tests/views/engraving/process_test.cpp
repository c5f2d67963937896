// Running the outside programs from argument lists, and finding them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "views/engraving/lilypond_source.h"
#include "views/engraving/process.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

struct temp_folder {
    fs::path path;
    explicit temp_folder(const std::string &name) {
        path = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~temp_folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A program that prints its working folder and then each argument on a line
// of its own, and one line on standard error.
fs::path echoProgram(const fs::path &dir) {
    const fs::path p = dir / "echo args";
    std::ofstream(p) << "#!/bin/sh\npwd\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\necho done >&2\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

}  // namespace

TEST(Process, ArgumentsReachTheProgramUnchanged) {
    temp_folder dir("process");
    const fs::path program = echoProgram(dir.path);
    const std::vector<std::string> args = {
        program.string(), "two words", "semi;colon", "\"quoted\"", "$(touch injected)", "`touch injected`", "a|b", ""};
    const process_result r = runProcess(args, dir.path);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> expected = {fs::canonical(dir.path).string()};
    expected.insert(expected.end(), args.begin() + 1, args.end());
    EXPECT_EQ(r.outLines, expected);
    EXPECT_EQ(r.errLines, std::vector<std::string>{"done"});
    EXPECT_FALSE(fs::exists(dir.path / "injected"));
}

TEST(Process, TemplateCommandWithAnOddCacheFolderRunsAsWritten) {
    // The cache folder of a user named with blanks, quotes and ";".
    temp_folder dir("process-odd");
    const fs::path odd = dir.path / "my \"cache\"; touch injected";
    fs::create_directories(odd);
    const fs::path program = echoProgram(dir.path);
    template_values v;
    v.engraveValues = {program.string(), (odd / "cantorello_out").string(), (odd / "cantorello_setting.ly").string(),
                       (odd / "cantorello_out.ly").string()};
    const auto filled = fillTemplate({"%%%%%%%%translate_ly_to_png:%s -dresolution=72 -o %s -dinclude-settings=%s %s"}, v);
    const process_result r = runProcess(filled.engraveArguments, odd);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.outLines, (std::vector<std::string>{fs::canonical(odd).string(), "-dresolution=72", "-o",
                                                    v.engraveValues[1], "-dinclude-settings=" + v.engraveValues[2],
                                                    v.engraveValues[3]}));
    EXPECT_FALSE(fs::exists(dir.path / "injected"));
    EXPECT_FALSE(fs::exists(odd / "injected"));
}

TEST(Process, FailureToStartIsTheOnlyFailure) {
    temp_folder dir("process-fail");
    EXPECT_FALSE(runProcess({(dir.path / "missing").string()}, dir.path).started);
    EXPECT_FALSE(runProcess({}, dir.path).started);
    EXPECT_FALSE(runProcess({"/bin/true"}, dir.path / "no such folder").started);

    const process_result failing = runProcess({"/bin/sh", "-c", "echo out; exit 3"}, dir.path);
    EXPECT_TRUE(failing.started);
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.outLines, std::vector<std::string>{"out"});
}

TEST(Process, LargeOutputOnBothStreamsDoesNotBlock) {
    temp_folder dir("process-large");
    const process_result r =
        runProcess({"/bin/sh", "-c", "i=0; while [ $i -lt 20000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"},
                   dir.path);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.outLines.size(), 20000u);
    ASSERT_EQ(r.errLines.size(), 20000u);
    EXPECT_EQ(r.outLines.back(), "out19999");
    EXPECT_EQ(r.errLines.back(), "err19999");
}

TEST(Process, ProgramsBelowTheProgramFolderComeFirst) {
    temp_folder dir("programs");
    const fs::path bin = dir.path / "lilypond" / "bin";
    fs::create_directories(bin / "python-3.11");
    for (const fs::path &p : {bin / "lilypond", bin / "musicxml2ly.py", bin / "python-3.11" / "python3.exe"}) {
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    const auto found = findLilypondPrograms(dir.path);
    EXPECT_EQ(found.lilypond, bin / "lilypond");
    EXPECT_EQ(found.converter, bin / "musicxml2ly.py");
    EXPECT_EQ(found.python, bin / "python-3.11" / "python3.exe") << "a folder is not an interpreter";

    // Without an installation below the program folder: the PATH, or the
    // bare name, which fails to start.
    const auto elsewhere = findLilypondPrograms(dir.path / "none");
    const fs::path onPath = findOnPath("lilypond");
    EXPECT_EQ(elsewhere.lilypond, onPath.empty() ? fs::path("lilypond") : onPath);
    EXPECT_TRUE(findOnPath("no-such-program-cantorello").empty());
}
