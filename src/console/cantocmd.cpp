// cantocmd [script [parameter [working folder]]]
//
// Opens a Lua script through the engine and calls the functions typed on
// standard input, one per line: "function arg ..." or "module.function arg
// ...", at most four text arguments. Answers ">Done" or ">Error command <line>"
// on standard output; "exit", "quit", "close" or "end" (or the end of the
// input) closes the engine and ends the program.
//
// A script named without a folder that the working folder lacks is taken
// from the program folder, where an installation keeps cantocmd.lua and the
// modules the scripts require (searched after the working folder).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "rondel.h"
#include "settings/program_folder.h"

namespace {

constexpr size_t maxLine = 999;        // longer lines are taken in pieces of this size
constexpr size_t maxModuleName = 255;

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isClosingCommand(const std::string &line) {
    return line == "exit" || line == "quit" || line == "close" || line == "end";
}

void printError(const std::string &line) { std::printf(">Error command <%s>\n", line.c_str()); }

void usage() {
    std::fputs("usage: cantocmd [SCRIPT [PARAMETER [WORKING_FOLDER]]]\n"
               "Opens SCRIPT (default cantocmd.lua) through the engine and calls the functions\n"
               "typed on standard input, one a line: \"function arg ...\" or \"module.function\n"
               "arg ...\", at most four arguments; answers \">Done\" or \">Error command <line>\".\n"
               "exit, quit, close, end or the end of the input leave. Type help for the\n"
               "script's functions. The log is cantocmd_log.txt in the working folder.\n",
               stdout);
}

// The script as named, or the program folder's one of that name when the
// working folder has none.
std::string scriptPath(const std::string &name, const std::filesystem::path &programFolder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path named(name);
    if (named.has_parent_path() || fs::exists(named, error)) return name;
    const fs::path installed = programFolder / named;
    return fs::is_regular_file(installed, error) ? installed.string() : name;
}

void runCommand(const std::string &line) {
    if (line == "?" || line == "help") std::fputs("type help for list of functions available\n", stdout);

    const std::vector<std::string> words = split(line, ' ');
    if (words.empty()) return;

    std::string module = "_G";
    std::string function = words[0];
    const std::vector<std::string> names = split(words[0], '.');
    if (names.size() >= 2) {
        module = names[0].substr(0, maxModuleName);
        function = names[1];
    }

    const size_t count = words.size() - 1;
    if (count > 4) {
        std::fputs("too many arguments\n", stdout);
        printError(line);
        return;
    }
    const char *m = module.c_str();
    const char *f = function.c_str();
    auto arg = [&](size_t k) { return words[k + 1].c_str(); };
    bool done = false;
    switch (count) {
    case 0: done = rondel_call(m, f, ""); break;
    case 1: done = rondel_call(m, f, "s", arg(0)); break;
    case 2: done = rondel_call(m, f, "ss", arg(0), arg(1)); break;
    case 3: done = rondel_call(m, f, "sss", arg(0), arg(1), arg(2)); break;
    default: done = rondel_call(m, f, "ssss", arg(0), arg(1), arg(2), arg(3)); break;
    }
    if (done)
        std::fputs(">Done\n", stdout);
    else
        printError(line);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage();
        return 0;
    }
    const std::filesystem::path programFolder = cantorello::runningProgramFolder();
    const std::string parameter = argc > 2 ? argv[2] : "";
    if (argc > 3 && chdir(argv[3]) != 0)
        std::fprintf(stderr, "cannot change to working directory %s\n", argv[3]);
    const std::string script = scriptPath(argc > 1 ? argv[1] : "cantocmd.lua", programFolder);
    const std::string luaPath = "./?.lua;" + (programFolder / "?.lua").string();

    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (error) std::fputs("cannot calculate working directory\n", stderr);
    std::fprintf(stderr,
                 "rondel_open argv[1].scriptlua=<%s> argv[2].param=<%s> "
                 "(in argv[3].working_directory=%s)\n",
                 script.c_str(), parameter.c_str(), folder.c_str());

    const bool opened = rondel_open(script.c_str(), parameter.c_str(), true, 0, nullptr,
                                    "cantocmd_log", luaPath.c_str(), false, 20);
    std::fprintf(stderr, "Return code rondel_open =%s\n", opened ? "OK" : "Error");
    std::fputs("type help for list of functions available\n", stderr);

    char buffer[maxLine + 1];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        size_t length = std::strlen(buffer);
        if (length == 0) continue;
        if (buffer[length - 1] == '\n') buffer[--length] = '\0';
        const std::string line(buffer, length);
        if (isClosingCommand(line)) {
            rondel_close();
            return 0;
        }
        runCommand(line);
        // Whoever drives us through a pipe waits for each answer.
        std::fflush(stdout);
    }
    // The end of the input (or a read error) ends the session like "exit".
    rondel_close();
    return 0;
}
