// Timed output: runs actions at a later time on a thread of its own, with
// about a millisecond of precision. Closing runs the actions marked as
// endings (note-offs) at once, so that nothing is left sounding, and drops
// the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace rondel {

class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using Action = std::function<void()>;

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    // Runs `action` after `delayMs` (fractions allowed; <= 0: as soon as
    // possible, on the scheduler's thread). `ending` actions still run on
    // close. Returns false once the scheduler is closed.
    bool post(double delayMs, Action action, bool ending = false);

    // Stops the thread: pending endings run now on the caller's thread, in
    // time order; other pending actions are dropped. Safe to call twice.
    void close();

    size_t pending() const;

private:
    struct Item {
        Clock::time_point due;
        std::uint64_t order;  // keeps posting order among equal times
        bool ending;
        Action action;
    };
    struct Later {
        bool operator()(const Item &a, const Item &b) const
        {
            return a.due != b.due ? a.due > b.due : a.order > b.order;
        }
    };

    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Item, std::vector<Item>, Later> queue_;
    std::uint64_t next_ = 0;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace rondel
