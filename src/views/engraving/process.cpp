#include "process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cantorello::engraving {

namespace fs = std::filesystem;

namespace {

void splitLines(const std::string &text, std::vector<std::string> &lines) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
}

bool isExecutableFile(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

void closeIfOpen(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

process_result runProcess(const std::vector<std::string> &argv, const fs::path &workingDir) {
    process_result result;
    if (argv.empty() || argv[0].empty()) return result;

    // Everything the child needs is prepared before the fork: after it the
    // child only calls functions that are safe there.
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const std::string dir = workingDir.string();

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int execPipe[2] = {-1, -1};  // carries errno when exec fails
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        closeIfOpen(outPipe[0]);
        closeIfOpen(outPipe[1]);
        return result;
    }
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        for (int *fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) closeIfOpen(*fd);
        return result;
    }

    pid_t pid = ::fork();
    if (pid == 0) {
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        int err = 0;
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
            err = errno;
        } else {
            ::execvp(args[0], args.data());
            err = errno;
        }
        ssize_t written = ::write(execPipe[1], &err, sizeof err);
        (void)written;
        ::_exit(127);
    }
    closeIfOpen(outPipe[1]);
    closeIfOpen(errPipe[1]);
    closeIfOpen(execPipe[1]);
    if (pid < 0) {
        closeIfOpen(outPipe[0]);
        closeIfOpen(errPipe[0]);
        closeIfOpen(execPipe[0]);
        return result;
    }

    int childErr = 0;
    ssize_t got;
    do {
        got = ::read(execPipe[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    closeIfOpen(execPipe[0]);
    result.started = got == 0;  // the pipe closed on a successful exec

    std::string out, err;
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&out, &err};
    int open = 2;
    char buffer[8192];
    while (open > 0) {
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto &fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (result.started) {
        splitLines(out, result.outLines);
        splitLines(err, result.errLines);
    }
    return result;
}

fs::path findOnPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    if (!path || name.empty()) return {};
    std::string_view rest = path;
    while (true) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

lilypond_programs findLilypondPrograms(const fs::path &programDir) {
    lilypond_programs programs;
    const fs::path bin = programDir / "lilypond" / "bin";
    std::error_code ec;

    auto below = [&](std::initializer_list<const char *> names) -> fs::path {
        for (const char *name : names) {
            fs::path p = bin / name;
            if (fs::is_regular_file(p, ec)) return p;
        }
        return {};
    };
    auto onPath = [](std::initializer_list<const char *> names) -> fs::path {
        for (const char *name : names) {
            fs::path p = findOnPath(name);
            if (!p.empty()) return p;
        }
        return {};
    };

    programs.lilypond = below({"lilypond", "lilypond.exe"});
    if (programs.lilypond.empty()) programs.lilypond = onPath({"lilypond"});
    if (programs.lilypond.empty()) programs.lilypond = "lilypond";

    programs.converter = below({"musicxml2ly.py", "musicxml2ly"});
    if (programs.converter.empty()) programs.converter = onPath({"musicxml2ly"});
    if (programs.converter.empty()) programs.converter = "musicxml2ly";

    // The interpreter shipped with an installation: the first executable
    // whose name starts with "python" in that folder or below, in name order.
    if (fs::is_directory(bin, ec)) {
        std::vector<fs::path> candidates;
        for (auto it = fs::recursive_directory_iterator(bin, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            if (it->path().filename().string().starts_with("python") && isExecutableFile(it->path()))
                candidates.push_back(it->path());
        }
        std::sort(candidates.begin(), candidates.end());
        if (!candidates.empty()) programs.python = candidates.front();
    }
    if (programs.python.empty()) programs.python = onPath({"python3", "python"});
    if (programs.python.empty()) programs.python = "python3";
    return programs;
}

}  // namespace cantorello::engraving
