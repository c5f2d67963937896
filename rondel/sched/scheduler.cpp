/*
 * Keeps posted actions in a queue ordered by due time, which one thread sleeps on and empties.
 * post(), run() and close() share the queue and the closed flag under one mutex, but actions run
 * without it.
 */
#include "scheduler.h"

#include <cmath>

namespace rondel {

// run() uses the other members at once, so `thread_` must stay the last one declared, to be
// constructed after them.
Scheduler::Scheduler() : thread_([this] { run(); }) {}

Scheduler::~Scheduler() { close(); }

bool Scheduler::post(double delayMs, Action action, bool ending)
{
    if (!action)
        return false;
    // NaN and infinity cannot become a clock time, so they count as no delay.
    if (!std::isfinite(delayMs) || delayMs < 0)
        delayMs = 0;
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double, std::milli>(delayMs));
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        // The thread needs waking only for a new earliest item: with one due in 50 ms, posting 80
        // ms changes nothing, 20 ms shortens the sleep.
        const bool first = queue_.empty() || due < queue_.top().due;
        queue_.push(Item{due, next_++, ending, std::move(action)});
        if (!first)
            return true;
    }
    wake_.notify_one();
    return true;
}

void Scheduler::run()
{
    std::unique_lock lock(mutex_);
    while (!closed_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = queue_.top().due;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        // priority_queue::top is const: move the action out through a copy of the item.
        Item item = queue_.top();
        queue_.pop();
        // Unlocked so that the action can call post() without a deadlock.
        lock.unlock();
        item.action();
        lock.lock();
    }
}

void Scheduler::close()
{
    std::vector<Item> endings;
    {
        std::lock_guard lock(mutex_);
        if (closed_ && !thread_.joinable())
            return;
        closed_ = true;
        while (!queue_.empty()) {
            if (queue_.top().ending)
                endings.push_back(queue_.top());
            queue_.pop();
        }
    }
    wake_.notify_all();
    // Joining first lets a running action finish before the endings play. An action that calls
    // close() cannot join its own thread.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    for (auto &item : endings)
        item.action();
}

size_t Scheduler::pending() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace rondel
