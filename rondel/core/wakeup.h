// Wakes a waiting thread from any other thread, a real-time one included:
// sem_post takes no lock and never waits (it is async-signal-safe), unlike
// notifying a condition variable, whose waiter holds a mutex.
#pragma once

#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <chrono>

namespace rondel {

class Wakeup {
public:
    Wakeup() { sem_init(&sem_, 0, 0); }
    ~Wakeup() { sem_destroy(&sem_); }
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    void post() { sem_post(&sem_); }

    // Waits for a post (one post wakes one wait).
    void wait()
    {
        while (sem_wait(&sem_) != 0 && errno == EINTR) {
        }
    }

    // Waits up to `limit`; true when woken by a post.
    bool waitFor(std::chrono::milliseconds limit)
    {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        const long long ns = until.tv_nsec + static_cast<long long>(limit.count() % 1000) * 1000000;
        until.tv_sec += static_cast<time_t>(limit.count() / 1000 + ns / 1000000000);
        until.tv_nsec = static_cast<long>(ns % 1000000000);
        while (sem_timedwait(&sem_, &until) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }

private:
    sem_t sem_;
};

}  // namespace rondel
