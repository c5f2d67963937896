// A JACK server of the test's own with the dummy backend, found by clients
// through JACK_DEFAULT_SERVER. Every wait is bounded, and the server dies
// with the test process, so a test that is stopped leaves no server behind.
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

#include "../support/jack_registry.h"

namespace cantorello::test {

class OwnJackServer {
public:
    ~OwnJackServer() { stop(); }

    // False when jackd is missing or does not answer within `seconds`.
    bool start(const std::string &prefix, int seconds = 5) {
        cantorello::testing::reclaimDeadJackServers();
        static int counter = 0;
        name_ = prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        server_ = spawn({"jackd", "-n", name_, "-d", "dummy", "-r", "48000", "-p", "64"});
        if (server_ <= 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (exited(server_)) {
                server_ = 0;
                return false;
            }
            const pid_t check = spawn({"jack_wait", "-s", name_, "-w", "-t", "1"});
            if (check > 0 && finished(check, deadline) == 0) {
                setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
                setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
        return false;
    }

    void stop() {
        if (server_ <= 0) return;
        kill(server_, SIGTERM);
        if (finished(server_, std::chrono::steady_clock::now() + std::chrono::seconds(3)) < 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
        server_ = 0;
        unsetenv("JACK_DEFAULT_SERVER");
    }

    const std::string &name() const { return name_; }

private:
    // The child's exit status, or -1 (the child killed) when the deadline passed.
    static int finished(pid_t pid, std::chrono::steady_clock::time_point deadline) {
        while (true) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            if (done < 0) return 128;
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static bool exited(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == pid;
    }
    // Output to /dev/null; the child gets SIGTERM when the test process dies.
    // Only async-signal-safe calls between fork and exec: the arguments are
    // made before.
    static pid_t spawn(const std::vector<std::string> &args) {
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0) return pid;
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }

    std::string name_;
    pid_t server_ = 0;
};

}  // namespace cantorello::test
