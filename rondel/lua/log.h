// The engine log: one time-stamped line per entry in a text file, from any
// thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace rondel {

class Log {
public:
    Log() = default;
    ~Log();
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    // Starts a fresh file at `path` (replacing an older one); when the log
    // is already open on that path it goes on appending, so that one run of
    // the program, which reopens the engine often, keeps one whole log. An
    // empty path closes the log: lines are then dropped.
    bool open(const std::string &path);
    void close();
    bool isOpen() const;

    // Writes "YYYY-MM-DD HH:MM:SS.mmm <line>" and flushes, so that a crash
    // loses nothing.
    void write(std::string_view line);

private:
    mutable std::mutex mutex_;
    std::FILE *file_ = nullptr;
    std::string path_;
};

}  // namespace rondel
