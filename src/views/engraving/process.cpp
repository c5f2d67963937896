/*
 * Runs external programs, collects their output as lines, and locates the LilyPond tools. A
 * child_process owns the process id and the parent's pipe ends: spawn creates it, wait reads both
 * outputs until they close or a stop or deadline cuts in, and kill makes sure the program is
 * reaped. runProcess does all this in one call. A started_process splits it: start launches the
 * program with its input held open, and release later sends the input, closes it and waits.
 */
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace cantorello::engraving {

namespace fs = std::filesystem;

namespace {

// Empty lines are kept, but a final line end adds none: "a\r\n\nb\n" gives "a", "" and "b".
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

// Resetting to -1 makes a second call harmless; wait closes descriptors that the destructor goes
// over again.
void closeIfOpen(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The child's end of the pipes and its working folder, given to
// posix_spawn; the parent's ends are close-on-exec.
struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ok = false;

    spawn_setup(int inFd, int outFd, int errFd, const std::string &dir) {
        if (posix_spawn_file_actions_init(&actions) != 0) return;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        // Blocked and ignored signals survive an exec. The empty mask and the default SIGPIPE keep
        // the parent's settings from reaching the program.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        // The chain stops at the first failure and leaves ok false, so spawn does not start a
        // half-prepared program. The folder change happens before the exec, so a relative program
        // path containing a slash is resolved from the new folder. The attribute values take
        // effect only through the flags set last.
        ok = (inFd >= 0 ? posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO)
                        : posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO) == 0 &&
             (dir.empty() || posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) == 0) &&
             // A group of its own: a kill reaches the programs it starts.
             posix_spawnattr_setpgroup(&attributes, 0) == 0 && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
             posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
             posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~spawn_setup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    spawn_setup(const spawn_setup &) = delete;
    spawn_setup &operator=(const spawn_setup &) = delete;
};

using clock = std::chrono::steady_clock;

// Milliseconds to wait in poll: until the deadline, and in short steps
// when a stop can be requested; -1 for as long as it takes.
int waitStep(clock::time_point deadlineAt, bool stoppable) {
    int timeout = -1;
    if (deadlineAt != clock::time_point::max()) {
        // Rounding up avoids a busy loop of zero waits in the last fraction of a millisecond. The
        // clamp turns a passed deadline into 0, as a negative value would make poll wait without
        // limit; the 60 second cap only costs an extra round, since the caller checks the deadline
        // again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadlineAt - clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (stoppable) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
    return timeout;
}

}  // namespace

// A program running, with the parent's ends of its output pipes and, for a
// program started ahead, of its standard input.
struct child_process {
    pid_t pid = -1;
    int out = -1, err = -1, in = -1;
    // Once reaped, the system may give the pid to another process, so it must not be signalled or
    // waited for again.
    bool reaped = false;
    int status = 0;

    // Only closes descriptors. Ending and reaping the program is left to wait or kill, which the
    // owner has to call first.
    ~child_process() {
        for (int *fd : {&out, &err, &in}) closeIfOpen(*fd);
    }

    // Kills the whole group and reaps the program.
    void kill() {
        // The pid check matters: with -1, the second call below would signal every process this
        // user may signal.
        if (reaped || pid <= 0) return;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }

    // Starts argv; null when it cannot start. With `withInput`, its standard
    // input is one end of a socket pair (a write to a program that is gone
    // fails instead of raising SIGPIPE), else /dev/null.
    static std::unique_ptr<child_process> spawn(const std::vector<std::string> &argv, const fs::path &workingDir,
                                                bool withInput) {
        if (argv.empty() || argv[0].empty()) return nullptr;
        std::vector<char *> args;
        args.reserve(argv.size() + 1);
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);

        auto child = std::make_unique<child_process>();
        int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, input[2] = {-1, -1};
        // A failed step leaves the later descriptors at -1, which closeIfOpen skips. Close-on-exec
        // keeps these ends out of other programs started meanwhile, which could otherwise hold a
        // pipe open.
        bool ok = ::pipe2(outPipe, O_CLOEXEC) == 0 && ::pipe2(errPipe, O_CLOEXEC) == 0 &&
                  (!withInput || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) == 0);
        int spawned = -1;
        if (ok) {
            spawn_setup setup(input[1], outPipe[1], errPipe[1], workingDir.string());
            // An exec or chdir that fails is reported here, not by the child.
            if (setup.ok)
                spawned = ::posix_spawnp(&child->pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
        }
        // The parent must drop its copies of the child's ends, or the outputs would not reach end
        // of file when the program exits.
        for (int *fd : {&outPipe[1], &errPipe[1], &input[1]}) closeIfOpen(*fd);
        child->out = outPipe[0];
        child->err = errPipe[0];
        child->in = input[0];
        // Still -1 if the pipes or the setup failed. The pid is reset because its value is not
        // defined after a failed spawn.
        if (spawned != 0) {
            child->pid = -1;
            return nullptr;
        }
        return child;
    }

    // Reads both outputs until they close and waits for the end, within the
    // deadline and until a stop.
    void wait(const process_options &options, process_result &result) {
        // Zero or less means no deadline. The time runs from this call, so for a program started
        // ahead it excludes the time before release.
        const clock::time_point deadlineAt =
            options.deadline.count() > 0 ? clock::now() + options.deadline : clock::time_point::max();
        const bool stoppable = options.stop.stop_possible();
        auto mustEnd = [&] {
            if (options.stop.stop_requested()) result.cancelled = true;
            else if (clock::now() >= deadlineAt) result.timedOut = true;
            return result.cancelled || result.timedOut;
        };

        // A stop request wakes the wait at once, through an event the poll
        // watches beside the two outputs.
        int wake = stoppable ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
        std::optional<std::stop_callback<std::function<void()>>> onStop;
        if (wake >= 0)
            onStop.emplace(options.stop, std::function<void()>([wake] {
                const std::uint64_t one = 1;
                ssize_t written = ::write(wake, &one, sizeof one);
                (void)written;
            }));
        std::string collected[2];
        // poll skips negative descriptors, so a missing wake event or a finished output can keep
        // its place in the array.
        struct pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {wake, POLLIN, 0}};
        int open = 0;
        for (int i = 0; i < 2; ++i) open += fds[i].fd >= 0 ? 1 : 0;
        std::vector<char> buffer(65536);
        while (open > 0 && !mustEnd()) {
            // The short polling steps are needed only when a stop is possible but the wake event
            // could not be created.
            int n = ::poll(fds, 3, waitStep(deadlineAt, stoppable && wake < 0));
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2 && n > 0; ++i) {
                // Any event leads to a read, not just POLLIN: a hang-up without data then shows as
                // a read of 0 and ends that output.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                ssize_t r = ::read(fds[i].fd, buffer.data(), buffer.size());
                if (r > 0) {
                    collected[i].append(buffer.data(), static_cast<size_t>(r));
                    // Passes 1 for standard output and 2 for standard error. A chunk can end in
                    // the middle of a line, and its bytes are overwritten by the next read.
                    if (options.output) options.output(i + 1, std::string_view(buffer.data(), static_cast<size_t>(r)));
                } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        // Must come before closing wake: destroying the callback waits for one running on another
        // thread, so none can write to a closed or reused descriptor.
        onStop.reset();
        closeIfOpen(wake);
        closeIfOpen(out);
        closeIfOpen(err);

        // The output closed: the program is ending, or it closed its output
        // and goes on, in which case the deadline and a stop still hold.
        while (!reaped && !result.cancelled && !result.timedOut) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                reaped = true;
                break;
            }
            if (r < 0 && errno != EINTR) break;
            if (mustEnd()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Does nothing if the program was reaped above; after a stop or a timeout it ends the
        // whole group.
        kill();
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        // A signal is reported only if it was not the result of a stop or deadline. Lines read up
        // to that point are returned in either case.
        if (WIFSIGNALED(status) && !result.cancelled && !result.timedOut) result.signal = WTERMSIG(status);
        splitLines(collected[0], result.outLines);
        splitLines(collected[1], result.errLines);
    }
};

process_result runProcess(const std::vector<std::string> &argv, const fs::path &workingDir,
                          const process_options &options) {
    process_result result;
    // A stop requested beforehand gives cancelled with started still false, unlike in release,
    // where the program already runs.
    if (options.stop.stop_requested()) {
        result.cancelled = true;
        return result;
    }
    std::unique_ptr<child_process> child = child_process::spawn(argv, workingDir, false);
    if (!child) return result;
    result.started = true;
    child->wait(options, result);
    return result;
}

started_process::started_process(std::unique_ptr<child_process> child) : child_(std::move(child)) {}

// Ends a program that was started but not released; after release it is already reaped and kill
// returns at once.
started_process::~started_process() {
    if (child_) child_->kill();
}

std::unique_ptr<started_process> started_process::start(const std::vector<std::string> &argv,
                                                        const fs::path &workingDir) {
    std::unique_ptr<child_process> child = child_process::spawn(argv, workingDir, true);
    if (!child) return nullptr;
    return std::unique_ptr<started_process>(new started_process(std::move(child)));
}

bool started_process::ended() {
    if (!child_ || child_->reaped) return true;
    // Asks without blocking. A program found ended is reaped here, so its status is kept for a
    // later wait.
    if (::waitpid(child_->pid, &child_->status, WNOHANG) == child_->pid) child_->reaped = true;
    return child_->reaped;
}

process_result started_process::release(std::string_view input, const process_options &options) {
    process_result result;
    if (!child_) return result;
    result.started = true;
    if (options.stop.stop_requested()) {
        result.cancelled = true;
        child_->kill();
        return result;
    }
    while (!input.empty()) {
        // May send only part, hence the loop. MSG_NOSIGNAL turns a closed peer into an error,
        // which ends the sending but still lets wait collect the output and exit code.
        const ssize_t n = ::send(child_->in, input.data(), input.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        input.remove_prefix(static_cast<size_t>(n));
    }
    // Signals end of input; a program that reads to the end would otherwise keep waiting.
    closeIfOpen(child_->in);
    child_->wait(options, result);
    return result;
}

// Returns the first match in PATH order. Empty entries are skipped, so "/usr/bin::/opt" tries just
// the two named folders.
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

// Each program is looked for in the installation's own folder, then on PATH, and last set to its
// bare name, so no field is left empty.
lilypond_programs findLilypondPrograms(const fs::path &programDir) {
    lilypond_programs programs;
    const fs::path bin = programDir / "lilypond" / "bin";
    std::error_code ec;

    // Needs only a regular file, whereas onPath also requires execute permission.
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
        // Directory iteration has no fixed order; sorting makes the choice repeatable, with
        // "python3" ahead of "python3.10" in the same folder.
        std::sort(candidates.begin(), candidates.end());
        if (!candidates.empty()) programs.python = candidates.front();
    }
    if (programs.python.empty()) programs.python = onPath({"python3", "python"});
    if (programs.python.empty()) programs.python = "python3";
    return programs;
}

}  // namespace cantorello::engraving
