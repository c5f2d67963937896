// The window's thread for tests of work done in the background: tasks are
// posted from any thread (as a window's CallAfter takes them) and run by the
// test's thread when it pumps.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cantorello::testing {

class task_queue {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Runs the tasks posted so far and those they post.
    void runPending() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    // Runs tasks until `done` holds; false after `limit`.
    bool runUntil(const std::function<bool()> &done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            runPending();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Forgets the tasks posted, without running them (their poster is gone).
    void dropPending() {
        std::lock_guard lock(mutex_);
        tasks_.clear();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace cantorello::testing
