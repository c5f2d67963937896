// The lock-free queue between a real-time thread and an ordinary one.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "core/spsc_queue.h"

namespace {

TEST(SpscQueue, HoldsItsCapacityInOrderAndRefusesMore)
{
    rondel::SpscQueue<int> queue(5);  // rounded up to 8
    EXPECT_EQ(queue.capacity(), 8u);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.front(), nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(queue.push(i));
    EXPECT_FALSE(queue.push(8)) << "a full queue took one more";
    int value = -1;
    for (int round = 0; round < 3; ++round) {  // the indexes go round the ring
        for (int i = 0; i < 8; ++i) {
            ASSERT_NE(queue.front(), nullptr);
            EXPECT_EQ(*queue.front(), round * 8 + i);
            ASSERT_TRUE(queue.pop(value));
            EXPECT_EQ(value, round * 8 + i);
            EXPECT_TRUE(queue.push((round + 1) * 8 + i));
        }
    }
    EXPECT_FALSE(queue.empty());
}

// Every element arrives once, in order, while both sides run flat out (under
// ThreadSanitizer this also checks that the ordering publishes the element).
TEST(SpscQueue, CarriesEveryElementOnceInOrderBetweenTwoThreads)
{
    struct Item {
        std::uint64_t sequence;
        std::uint64_t check;
    };
    rondel::SpscQueue<Item> queue(64);
    constexpr std::uint64_t kCount = 200000;
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < kCount;) {
            if (queue.push({i, ~i}))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    std::uint64_t expected = 0;
    bool intact = true;
    while (expected < kCount) {
        Item item{};
        if (!queue.pop(item)) {
            std::this_thread::yield();
            continue;
        }
        intact &= item.sequence == expected && item.check == ~expected;
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(intact);
    EXPECT_TRUE(queue.empty());
}

}  // namespace
