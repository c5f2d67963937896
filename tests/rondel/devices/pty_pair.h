// A pseudo-terminal pair from socat that stands in for a serial port: the
// code under test opens `port`, the test reads what arrives at `far`.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace rondel::test {

class PtyPair {
public:
    // False when socat is missing or the pair does not appear.
    bool start(const std::string &tag)
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("rondel-pty-" + tag + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        port = (dir_ / "port").string();
        far = (dir_ / "far").string();
        const std::string a = "pty,raw,echo=0,link=" + port;
        const std::string b = "pty,raw,echo=0,link=" + far;
        char *argv[] = {const_cast<char *>("socat"), const_cast<char *>(a.c_str()),
                        const_cast<char *>(b.c_str()), nullptr};
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, argv, environ) != 0) {
            pid_ = 0;
            return false;
        }
        for (int i = 0; i < 200 && !(std::filesystem::exists(port) && std::filesystem::exists(far));
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fd_ = ::open(far.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        return fd_ >= 0;
    }
    // Ends socat: the port goes away as an unplugged adapter would.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    ~PtyPair()
    {
        if (fd_ >= 0)
            ::close(fd_);
        stop();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // Everything that arrives at the far end within `ms`.
    std::vector<std::uint8_t> read(int ms)
    {
        std::vector<std::uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                std::uint8_t buf[512];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0)
                    out.insert(out.end(), buf, buf + n);
            }
        }
        return out;
    }

    static bool contains(const std::vector<std::uint8_t> &hay,
                         const std::vector<std::uint8_t> &needle)
    {
        return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
    }

    std::string port, far;

private:
    std::filesystem::path dir_;
    pid_t pid_ = 0;
    int fd_ = -1;
};

}  // namespace rondel::test
