// A JACK server of the test's own, with the dummy backend: started in a
// fixture, found by clients through JACK_DEFAULT_SERVER, stopped at the end.
// Every wait is bounded, and the server dies with the test process, so a
// test that is stopped leaves no server behind. When it does not start,
// failure() says why, with what jackd printed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jack_registry.h"

namespace cantorello::testing {

class JackServer {
public:
    JackServer() = default;
    JackServer(const JackServer &) = delete;
    JackServer &operator=(const JackServer &) = delete;
    ~JackServer() { stop(); }

    // Starts `jackd -S -t 2000 -n <fresh name> -d dummy -r 48000 -p <period>`
    // and waits until it takes clients. A start that fails is tried once more
    // under a fresh name; a server refused because the machine runs as many
    // servers as JACK allows (other tests' servers: they end within seconds)
    // is tried again for up to half a minute. False when none came up.
    bool start(const std::string &prefix = "rondel-test", int period = 64) {
        failure_.clear();
        const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int tries = 0, failures = 0;
        std::string first, last;
        while (true) {
            reclaimDeadJackServers();
            ++tries;
            if (startOnce(prefix, period, last)) return true;
            stop();
            if (first.empty()) first = last;
            const bool busy = last.find("oo many servers already active") != std::string::npos;
            if (busy && std::chrono::steady_clock::now() < busyUntil) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                continue;
            }
            if (busy || ++failures >= 2) break;
        }
        failure_ = "jackd (dummy backend) could not be started (" + std::to_string(tries) +
                   " tries); the first: " + first + (last != first ? "the last: " + last : "");
        return false;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!waitFor(pid_, 3000)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = 0;
            unsetenv("JACK_DEFAULT_SERVER");
        }
        if (!output_.empty()) {
            // RONDEL_TEST_JACK_LOG names a file that keeps the servers' own
            // messages (xruns, clients it gave up on), to see what a loaded
            // machine did.
            if (const char *log = std::getenv("RONDEL_TEST_JACK_LOG"); log && *log)
                std::ofstream(log, std::ios::app) << "== " << name_ << "\n" << printed(output_);
            std::filesystem::remove(output_, ignored_);
            std::filesystem::remove(output_ + ".lsp", ignored_);
            output_.clear();
        }
    }

    const std::string &name() const { return name_; }
    // Why the last start() failed ("" after a start that worked).
    const std::string &failure() const { return failure_; }

private:
    bool startOnce(const std::string &prefix, int period, std::string &why) {
        name_ = prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter()++);
        output_ = (std::filesystem::temp_directory_path() / ("jackd-" + name_ + ".log")).string();
        // Synchronous mode: each cycle waits for every client to finish (up
        // to the timeout, two seconds here, as a sanitizer slows clients
        // down), so that a client a loaded machine schedules late delays the
        // cycle instead of losing what it sends in it.
        if (!spawn({"jackd", "-S", "-t", "2000", "-n", name_, "-d", "dummy", "-r", "48000", "-p",
                    std::to_string(period)},
                   pid_, output_)) {
            why = "jackd could not be run";
            return false;
        }
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // No client of the test's starts a server of its own (with the name
        // above, on a sound card) when this one is not up yet.
        setenv("JACK_NO_START_SERVER", "1", 1);
        // Up when a client of its own process can open on it (the test's
        // process opens no JACK client before the test does): jack_lsp, tried
        // until it answers; the server gets ten seconds. jack_lsp finds the
        // server through JACK_DEFAULT_SERVER: its own -s option copies the
        // name into a buffer one byte short, and a name of 24 characters
        // (a 5-digit pid in "cantorello-mixer-<pid>-0") broke its heap.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string lastClient = "none made";
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                why = "jackd ended at once (" + describe(status) + "); it printed:\n" + printed(output_);
                return false;
            }
            pid_t lister = 0;
            int listed = 0;
            std::filesystem::remove(output_ + ".lsp", ignored_);
            if (spawn({"jack_lsp"}, lister, output_ + ".lsp")) {
                if (waitFor(lister, 5000, &listed)) {
                    if (WIFEXITED(listed) && WEXITSTATUS(listed) == 0) return true;
                    lastClient = "jack_lsp ended with " + describe(listed);
                    // A client that crashed will crash again: a server of
                    // another name is tried.
                    if (WIFSIGNALED(listed)) break;
                } else {
                    kill(lister, SIGKILL);
                    waitpid(lister, nullptr, 0);
                    lastClient = "jack_lsp did not answer within 5 s";
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        why = "jackd took no client (the last try: " + lastClient + ", which printed:\n" +
              printed(output_ + ".lsp") + "); jackd printed:\n" + printed(output_);
        return false;
    }

    // The last lines a program wrote (jackd: its banner first, the reason last).
    static std::string printed(const std::string &file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::ostringstream out;
        const size_t from = lines.size() > 20 ? lines.size() - 20 : 0;
        for (size_t i = from; i < lines.size(); ++i) out << "  " << lines[i] << "\n";
        return out.str();
    }

    static std::string describe(int status) {
        if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "?";
    }

    // Waits up to `ms` for the process to end.
    static bool waitFor(pid_t pid, int ms, int *status = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                if (status) *status = st;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    static int &counter() {
        static int n = 0;
        return n;
    }

    // fork and exec with stdout and stderr into `output`, the child told to
    // end when the test process ends. Only async-signal-safe calls between
    // fork and exec: the arguments are made before.
    static bool spawn(const std::vector<std::string> &args, pid_t &pid, const std::string &output) {
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid < 0) {
            pid = 0;
            return false;
        }
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            const int sink = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (sink >= 0) {
                dup2(sink, 1);
                dup2(sink, 2);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return true;
    }

    std::string name_;
    std::string output_;
    std::string failure_;
    std::error_code ignored_;
    pid_t pid_ = 0;
};

}  // namespace cantorello::testing
