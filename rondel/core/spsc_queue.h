// What a real-time thread hands to an ordinary one, or the other way round:
// a queue of fixed capacity between one producer thread and one consumer
// thread that never locks, allocates or waits once it is made. The storage
// is allocated by the constructor; push and pop only copy. The ordering is
// that of std::atomic (acquire/release), which ThreadSanitizer follows.
//
// "One producer" means one at a time: several threads may push when they
// serialise themselves (a mutex of their own), and likewise for popping.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace rondel {

template <typename T>
class SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>, "the queue copies its elements as bytes");

public:
    // The capacity is rounded up to a power of two (at least 2).
    explicit SpscQueue(std::size_t capacity)
    {
        std::size_t size = 2;
        while (size < capacity)
            size *= 2;
        slots_ = std::make_unique<T[]>(size);
        mask_ = size - 1;
    }
    SpscQueue(const SpscQueue &) = delete;
    SpscQueue &operator=(const SpscQueue &) = delete;

    // Producer. False (and nothing queued) when the queue is full.
    bool push(const T &value)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) > mask_)
            return false;
        slots_[tail & mask_] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer: the oldest element, or null when the queue is empty. It stays
    // valid until pop().
    const T *front() const
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return nullptr;
        return &slots_[head & mask_];
    }

    // Consumer. False when the queue is empty.
    bool pop(T &value)
    {
        const T *first = front();
        if (!first)
            return false;
        value = *first;
        pop();
        return true;
    }
    // Consumer: drops the element front() gave.
    void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Either side; a snapshot.
    bool empty() const
    {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }
    std::size_t capacity() const { return mask_ + 1; }

private:
    std::unique_ptr<T[]> slots_;
    std::size_t mask_ = 0;
    // Apart, so that the two sides do not share a cache line.
    alignas(64) std::atomic<std::size_t> head_{0};  // next to read; written by the consumer
    alignas(64) std::atomic<std::size_t> tail_{0};  // next to write; written by the producer
};

}  // namespace rondel
