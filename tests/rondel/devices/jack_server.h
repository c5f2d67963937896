// A JACK server of the test's own, with the dummy backend: started in a
// fixture, found by clients through JACK_DEFAULT_SERVER, stopped at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>


#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../support/jack_registry.h"

namespace rondel::test {

class JackServer {
public:
    ~JackServer() { stop(); }

    // Starts `jackd -n <unique name> -d dummy -r 48000 -p <period>` and waits
    // until it answers and takes ports. False when jackd is missing or does
    // not come up (a second attempt is made with a fresh name).
    bool start(const std::string &prefix = "rondel-test", int period = 64)
    {
        cantorello::testing::reclaimDeadJackServers();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (startOnce(prefix, period))
                return true;
            stop();
        }
        return false;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!waitFor(pid_, 3000)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = 0;
            unsetenv("JACK_DEFAULT_SERVER");
        }
    }

    const std::string &name() const { return name_; }

private:
    bool startOnce(const std::string &prefix, int period)
    {
        name_ = prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter()++);
        const std::string p = std::to_string(period);
        // RONDEL_TEST_JACK_LOG names a file for the server's own messages
        // (xruns, clients it gave up on), to see what a loaded machine did.
        const char *logFile = std::getenv("RONDEL_TEST_JACK_LOG");
        // Synchronous mode: each cycle waits for every client to finish (up
        // to the timeout), so that a client a loaded machine schedules late
        // delays the cycle instead of losing what it sends in it.
        if (!spawn({"jackd", "-S", "-n", name_, "-d", "dummy", "-r", "48000", "-p", p}, pid_, true,
                   logFile ? logFile : ""))
            return false;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // jack_wait's own timeout does not cover a server that hangs while
        // starting: it gets ten seconds from here.
        pid_t waiter = 0;
        if (!spawn({"jack_wait", "-s", name_, "-w", "-t", "10"}, waiter, true))
            return false;
        int status = 0;
        if (!waitFor(waiter, 10000, &status)) {
            kill(waiter, SIGKILL);
            waitpid(waiter, nullptr, 0);
            return false;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        // A server that answers may still refuse ports for a moment.
        // A client of the server's own tools, in a process of its own: the
        // test's process opens no JACK client of its own before the test does.
        for (int i = 0; i < 100; ++i) {
            pid_t lister = 0;
            int listed = 0;
            if (spawn({"jack_lsp", "-s", name_}, lister, true) && waitFor(lister, 5000, &listed) &&
                WIFEXITED(listed) && WEXITSTATUS(listed) == 0)
                return true;
            if (lister > 0 && kill(lister, 0) == 0) {
                kill(lister, SIGKILL);
                waitpid(lister, nullptr, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits up to `ms` for the process to end.
    static bool waitFor(pid_t pid, int ms, int *status = nullptr)
    {
        for (int i = 0; i < ms / 10; ++i) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                if (status)
                    *status = st;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static int &counter()
    {
        static int n = 0;
        return n;
    }
    // fork and exec, with the child told to end when the test process ends
    // (a test killed on a timeout leaves no server behind).
    static bool spawn(const std::vector<std::string> &args, pid_t &pid, bool quiet,
                      const std::string &output = "")
    {
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            if (quiet) {
                const int sink = output.empty()
                                     ? ::open("/dev/null", O_WRONLY)
                                     : ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                dup2(sink, 1);
                dup2(sink, 2);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return true;
    }

    std::string name_;
    pid_t pid_ = 0;
};

}  // namespace rondel::test
