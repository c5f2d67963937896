// A JACK server of the test's own, with the dummy backend: started in a
// fixture, found by clients through JACK_DEFAULT_SERVER, stopped at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rtmidi/RtMidi.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace rondel::test {

class JackServer {
public:
    ~JackServer() { stop(); }

    // Starts `jackd -n <unique name> -d dummy -r 48000 -p <period>` and waits
    // until it answers. False when jackd is missing or does not come up.
    bool start(const std::string &prefix = "rondel-test", int period = 64)
    {
        name_ = prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter()++);
        const std::string p = std::to_string(period);
        std::vector<std::string> args = {"jackd", "-n", name_, "-d", "dummy", "-r", "48000",
                                         "-p", p};
        if (!spawn(args, pid_, true))
            return false;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        pid_t waiter = 0;
        if (!spawn({"jack_wait", "-s", name_, "-w", "-t", "10"}, waiter, true))
            return false;
        int status = 0;
        waitpid(waiter, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
        // Servers started side by side may refuse ports for a moment after
        // they answer: wait until one can be made.
        for (int i = 0; i < 100; ++i) {
            try {
                RtMidiIn check(RtMidi::UNIX_JACK, "ready-check");
                check.openVirtualPort("check");
                return true;
            } catch (const std::exception &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return false;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = 0;
            unsetenv("JACK_DEFAULT_SERVER");
        }
    }

    const std::string &name() const { return name_; }

private:
    static int &counter()
    {
        static int n = 0;
        return n;
    }
    static bool spawn(const std::vector<std::string> &args, pid_t &pid, bool quiet)
    {
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }

    std::string name_;
    pid_t pid_ = 0;
};

}  // namespace rondel::test
