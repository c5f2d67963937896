// Runs a program without a shell and waits for it, for the tests that drive
// outside programs and the command-line tool.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct process_result {
    int status = -1;       // exit status, or -1 when it did not exit normally
    bool signalled = false;
    std::string out;       // standard output
    std::string err;       // standard error
};

// Standard output and error go to files in `scratch` and are read back.
inline process_result run_program(const std::vector<std::string>& argv, const std::filesystem::path& scratch) {
    static std::atomic<int> counter{0};
    std::string tag = std::to_string(getpid()) + "_" + std::to_string(++counter);
    auto out_path = scratch / ("out_" + tag), err_path = scratch / ("err_" + tag);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    process_result r;
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.signalled = WIFSIGNALED(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    std::error_code ec;
    std::filesystem::remove(out_path, ec);
    std::filesystem::remove(err_path, ec);
    return r;
}

// A fresh folder below the system's temporary folder, removed at the end.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cantorello_musicxml_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// Converts each MusicXML file to LilyPond ("x.xml" to "x.ly" beside it) with
// musicxml2ly, several at once; the results in the order of the files.
inline std::vector<process_result> run_musicxml2ly_all(const std::vector<std::filesystem::path>& written,
                                                       const std::filesystem::path& scratch) {
    std::vector<process_result> results(written.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency()); ++w)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < written.size();) {
                auto ly = written[i];
                ly.replace_extension(".ly");
                results[i] = run_program({"musicxml2ly", "-o", ly.string(), written[i].string()}, scratch);
            }
        });
    for (auto& w : workers) w.join();
    return results;
}

// The last lines of a program's standard error, for a failure message.
inline std::string error_tail(const process_result& r) {
    return r.err.substr(r.err.size() > 600 ? r.err.size() - 600 : 0);
}
