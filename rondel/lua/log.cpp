/*
 * Keeps one log file open and appends stamped lines to it, with mutex_ guarding file_ and path_;
 * path_ is set only while a file is open.
 */
#include "lua/log.h"

#include <chrono>
#include <ctime>

namespace rondel {

Log::~Log() { close(); }

bool Log::open(const std::string &path) {
    std::lock_guard guard(mutex_);
    if (file_ != nullptr && path == path_) return true;
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    path_.clear();
    if (path.empty()) return false;
    // Mode "w" empties an existing file, so the check for the same path must come first. After a
    // failure path_ stays empty and the next open tries again.
    file_ = std::fopen(path.c_str(), "w");
    if (file_ != nullptr) path_ = path;
    return file_ != nullptr;
}

void Log::close() {
    std::lock_guard guard(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    path_.clear();
}

bool Log::isOpen() const {
    std::lock_guard guard(mutex_);
    return file_ != nullptr;
}

void Log::write(std::string_view line) {
    // The stamp is made before the lock is taken, so lines from different threads may stand
    // slightly out of time order.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[40];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03d ", static_cast<int>(millis));

    std::lock_guard guard(mutex_);
    if (file_ == nullptr) return;
    std::fputs(stamp, file_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace rondel
