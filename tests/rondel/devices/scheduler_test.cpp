/*
 * Posts timed actions, with delays in milliseconds, and checks them against the real clock. The
 * actions run off the test's thread, so each test either sleeps well past the longest delay or
 * calls close before it looks at the results.
 */
#include "sched/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace rondel {
namespace {

using namespace std::chrono_literals;

TEST(Scheduler, RunsActionsInTimeOrder)
{
    Scheduler scheduler;
    std::mutex m;
    std::vector<int> order;
    const auto record = [&](int n) {
        // Copies n because the returned action outlives this call; a reference to it would dangle.
        return [&, n] {
            std::lock_guard lock(m);
            order.push_back(n);
        };
    };
    scheduler.post(40, record(3));
    scheduler.post(10, record(1));
    scheduler.post(25, record(2));
    scheduler.post(10, record(11));  // same time: posting order
    std::this_thread::sleep_for(120ms);
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{1, 11, 2, 3}));
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST(Scheduler, ActionRunsNoEarlierThanAsked)
{
    Scheduler scheduler;
    // Stays at -1 if the action never runs, so the check below fails then too.
    std::atomic<long long> lateness{-1};
    const auto start = std::chrono::steady_clock::now();
    scheduler.post(20.5, [&] {
        lateness = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start - 20500us)
                       .count();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_GE(lateness.load(), 0);
}

TEST(Scheduler, CloseRunsEndingsAndDropsTheRest)
{
    Scheduler scheduler;
    std::vector<int> ran;
    // Delays of seconds mean only close can run these during the test. The endings run by due
    // time, 3000 before 5000, not in posting order.
    scheduler.post(5000, [&] { ran.push_back(2); }, true);
    scheduler.post(3000, [&] { ran.push_back(1); }, true);
    scheduler.post(4000, [&] { ran.push_back(99); }, false);
    scheduler.close();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(scheduler.post(0, [&] { ran.push_back(3); }));
    scheduler.close();  // twice is harmless
    EXPECT_EQ(ran.size(), 2u);
}

TEST(Scheduler, ActionsMayPostMore)
{
    Scheduler scheduler;
    std::atomic<int> count{0};
    std::function<void()> again = [&] {
        // Runs one to four post again; the fifth makes the count 5 and stops.
        if (++count < 5)
            scheduler.post(1, again);
    };
    scheduler.post(1, again);
    for (int i = 0; i < 100 && count < 5; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(count.load(), 5);
}

}  // namespace
}  // namespace rondel
