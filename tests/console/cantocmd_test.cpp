// cantocmd driven as a child process through pipes, as another program
// would drive it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An exitCode of -1 means there was no normal exit: the pipes could not be made, or a signal ended
// the child.
struct Session {
    std::string out;
    std::string err;
    int exitCode = -1;
};

// Starts cantocmd with `args` in folder `cwd`, writes `input` to its standard
// input and closes it, and collects both outputs until it ends.
Session runCantocmd(const std::vector<std::string> &args, const std::string &input,
                const std::filesystem::path &cwd) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // After dup2 the child needs only descriptors 0 to 2. If it kept its copy of in[1], it
        // would hold its own input open and never see the end of it.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // _exit skips the exit handlers and stream buffers copied from the test process. 126 tells
        // a bad folder from 127, a program that could not be started.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // The pointers refer to the strings in args, which stay alive until execv replaces the
        // process. execv needs the closing null pointer to find the end of the list.
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(CANTOCMD_PATH));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(CANTOCMD_PATH, argv.data());
        _exit(127);
    }
    // The parent drops the child's ends. A read reports the end of output only when every writing
    // end is closed, so keeping out[1] or err[1] here would leave the loop below waiting until its
    // time limit.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The child may stop reading while its own output pipe is full. A blocking write here would
    // then leave both processes waiting for each other.
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    Session run;
    size_t written = 0;
    int inFd = in[1];
    // With nothing to send, the input is closed at once so that the child sees its end; -1 marks
    // it closed from here on.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        // The limit is 20 seconds without any event, not for the whole run. Leaving here keeps
        // outOpen or errOpen true, which leads to the kill below.
        if (poll(fds, inFd >= 0 ? 3 : 2, 20000) <= 0) break;  // a hung child fails the test
        char buffer[4096];
        for (int k = 0; k < 2; ++k) {
            // Any event counts, not only POLLIN: a closed pipe may report just POLLHUP, and the
            // read that returns 0 is what clears the flag.
            if (fds[k].revents == 0) continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            } else {
                (k == 0 ? outOpen : errOpen) = false;
            }
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            // A pipe may take only part of the input, so written remembers where the next round
            // continues.
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    close(out[0]);
    close(err[0]);
    int status = 0;
    // An output still open means the loop gave up. The child must be killed before waitpid, which
    // would otherwise wait for a hung process without limit.
    if (outOpen || errOpen) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Gives each test a folder of its own with a script whose functions print their name and
// arguments, so that the child's standard output shows which function a command line reached and
// with what.
class CantocmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "cantocmd-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The functions named exit and "?" show when a special word is passed on to the script.
        // The result of require "mod" is dropped, so mod is no global, and mod.fn must be found by
        // its module name.
        write("test.lua", R"(
            local function args(...) return select('#', ...) .. ": " .. table.concat({...}, "|") end
            function show(...) print("show " .. args(...)) end
            function exit(...) print("global exit with " .. args(...)) end
            _G["?"] = function(...) print("question with " .. args(...)) end
            function help() print("script help") end
            function boom() error("boom") end
            function onClose() print("closing") end
            require "mod"
            luabass.outAllNoteOff = function(...) print("outAllNoteOff " .. args(...)) end
            print("loaded with <" .. rondel_parameter .. ">")
        )");
        write("mod.lua", R"(
            local M = {}
            function M.fn(...) print("mod.fn " .. table.concat({...}, "|")) end
            return M
        )");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    Session run(const std::string &input) {
        // The child starts in "/", so test.lua is found only if cantocmd goes by the folder in its
        // third argument.
        return runCantocmd({"test.lua", "the param", dir_.string()}, input, "/");
    }

    std::filesystem::path dir_;
};

TEST(CantocmdDefaultScript, CallsTheEngineModuleAndAnswersDone) {
    const std::string script = std::string(CANTORELLO_PROGRAM_DIR) + "/cantocmd.lua";
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    char folder[] = "/tmp/cantocmd-default-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The answer alone is expected on standard output; the opening report goes to standard error.
    const Session r = runCantocmd({script, "", folder}, "luabass.outAllNoteOff a\nexit\n", dir);
    EXPECT_EQ(r.out, ">Done\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Return code rondel_open =OK\n"), std::string::npos) << r.err;

    const Session help = runCantocmd({script, "", folder}, "help\n", dir);
    EXPECT_NE(help.out.find("type help for list of functions available\n"), std::string::npos);
    EXPECT_NE(help.out.find("panic"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n>Done\n"), std::string::npos) << help.out;
    std::filesystem::remove_all(folder);
}

// A script named without a folder comes from the working folder, else from
// the program folder (an installation's data folder), whose modules a script
// may require.
TEST_F(CantocmdTest, ScriptsAndModulesTheWorkingFolderLacksComeFromTheProgramFolder) {
    // No arguments, and the working folder has no cantocmd.lua yet, so the default script must
    // come from the program folder.
    const Session installed = runCantocmd({}, "help\nexit\n", dir_);
    EXPECT_NE(installed.err.find("scriptlua=<" + std::string(CANTORELLO_PROGRAM_DIR) + "/cantocmd.lua>"),
              std::string::npos)
        << installed.err;
    EXPECT_NE(installed.out.find("panic"), std::string::npos) << installed.out;

    // A script of the same name in the working folder now wins over the installed one.
    write("cantocmd.lua", "function help() print('own help') end\n");
    const Session own = runCantocmd({"cantocmd.lua", "", dir_.string()}, "help\nexit\n", "/");
    EXPECT_EQ(own.out, "type help for list of functions available\nown help\n>Done\n") << own.err;

    write("chords.lua", "local t = require 'texttochord'\nfunction root() print(t.read('F#m7').root) end\n");
    const Session module = runCantocmd({"chords.lua", "", dir_.string()}, "root\nexit\n", "/");
    EXPECT_EQ(module.out, "6\n>Done\n") << module.err;
}

TEST(CantocmdHelp, SaysHowToCallIt) {
    const Session r = runCantocmd({"--help"}, "", "/");
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.out.rfind("usage: cantocmd [SCRIPT [PARAMETER [WORKING_FOLDER]]]\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(CantocmdTest, EachLineIsOneCallWithItsAnswer) {
    struct Case {
        std::string line;
        std::string output;
    };
    const std::string hint = "type help for list of functions available\n";
    // All lines go through one session, so a failed call must not stop the following ones. "exit "
    // with a trailing blank calls the script's function, while the bare word closes. Four
    // arguments pass and five are refused; in "mod.fn.extra" the third part is ignored; blank
    // lines get no answer; bytes that are not UTF-8 arrive unchanged.
    const Case cases[] = {
        {"luabass.outAllNoteOff a", "outAllNoteOff 1: a\n>Done\n"},
        {"mod.fn x y", "mod.fn x|y\n>Done\n"},
        {"mod.fn.extra z", "mod.fn z\n>Done\n"},
        {"show  a   b ", "show 2: a|b\n>Done\n"},
        {"show", "show 0: \n>Done\n"},
        {"show 1 2 3 4", "show 4: 1|2|3|4\n>Done\n"},
        {"show 1 2 3 4 5", "too many arguments\n>Error command <show 1 2 3 4 5>\n"},
        {"exit ", "global exit with 0: \n>Done\n"},
        {"?", hint + "question with 0: \n>Done\n"},
        {"help", hint + "script help\n>Done\n"},
        {"", ""},
        {"    ", ""},
        {"boom", ">Error command <boom>\n"},
        {"nomodule.fn", ">Error command <nomodule.fn>\n"},
        {"show caf\xe9 \xff", "show 2: caf\xe9|\xff\n>Done\n"},
    };
    std::string input, expected = "loaded with <the param>\n";
    for (const Case &c : cases) {
        input += c.line + "\n";
        expected += c.output;
    }
    // Nothing is expected from "show after": input behind a closing word is not run.
    input += "quit\nshow after\n";
    expected += "closing\n";
    const Session r = run(input);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(CantocmdTest, EveryClosingWordAndTheEndOfInputCloseTheEngine) {
    // "show x" is no closing word, so there the end of input alone has to close the engine.
    for (const std::string input : {"exit\n", "quit\n", "close\n", "end", "show x\n"}) {
        SCOPED_TRACE(input);
        const Session r = run(input);
        EXPECT_EQ(r.exitCode, 0);
        // Stops here on short output, because size() - 8 would wrap around and substr would throw.
        ASSERT_GE(r.out.size(), 8u);
        EXPECT_EQ(r.out.substr(r.out.size() - 8), "closing\n") << r.out;
    }
}

TEST_F(CantocmdTest, LongLinesAreTakenInPiecesOf999) {
    const std::string word(994, 'x');
    const std::string first = "show " + word;  // 999 characters
    ASSERT_EQ(first.size(), 999u);
    // The first line has 1004 characters: 999 form one call and the remaining " tail" is taken as
    // a command of its own. The second line is exactly 999 long, and its line end must not produce
    // another answer.
    const Session r = run(first + " tail\n" + first + "\n");
    EXPECT_EQ(r.out, "loaded with <the param>\n"
                     "show 1: " + word + "\n>Done\n"
                     ">Error command < tail>\n"
                     "show 1: " + word + "\n>Done\n"
                     "closing\n");
}

TEST_F(CantocmdTest, StartUpReportsOnStandardErrorAndWorksInTheGivenFolder) {
    const Session r = run("exit\n");
    // The reported folder is compared with links resolved, as the temporary folder may itself be
    // reached through one.
    const std::string folder = std::filesystem::canonical(dir_).string();
    EXPECT_NE(r.err.find("rondel_open argv[1].scriptlua=<test.lua> argv[2].param=<the param> "
                         "(in argv[3].working_directory=" + folder + ")\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Return code rondel_open =OK\ntype help for list of functions available\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "cantocmd_log.txt"));
}

TEST_F(CantocmdTest, AFailedOpeningStillTakesCommands) {
    const Session r = runCantocmd({"missing.lua", "", dir_.string()}, "show\nexit\n", "/");
    EXPECT_NE(r.err.find("Return code rondel_open =Error\n"), std::string::npos) << r.err;
    // No script was loaded, so "show" is an unknown command and no "closing" is printed; the exit
    // code remains 0 all the same.
    EXPECT_EQ(r.out, ">Error command <show>\n");
    EXPECT_EQ(r.exitCode, 0);
    std::ifstream log(dir_ / "cantocmd_log.txt");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("missing.lua"), std::string::npos) << text;
}

}  // namespace
