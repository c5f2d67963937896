/*
 * Checks how number lists are parsed, how notes and direct levels become DMX frames, and what
 * reaches a serial port. The frame arithmetic runs on a link that discards its data, with the test
 * stepping each frame itself. The pseudo-terminal tests let the output send on its own and read
 * the bytes at the other end; they are skipped where no pair can be made. In both, the output
 * takes ownership of the link in open, which must succeed before levels can be set.
 */
#include "dmx/dmx_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "pty_pair.h"

namespace rondel {
namespace {

TEST(Dmx, NumberListsSplitAtEverySeparator)
{
    EXPECT_EQ(parseNumberList("1;  3/5"), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(parseNumberList("1,2,3,4"), (std::vector<int>{1, 2, 3, 4}));
    // An entry that is not wholly a number is dropped, so 9a does not yield 9.
    EXPECT_EQ(parseNumberList("7:x,,9a 10"), (std::vector<int>{7, 10}));
    EXPECT_TRUE(parseNumberList("").empty());
}

TEST(Dmx, NotesDriveMappedChannelsWithRampingAndTenuto)
{
    class Null : public SerialLink {
        bool sendBreak() override { return true; }
        bool write(const std::uint8_t *, std::size_t) override { return true; }
    };
    DmxOutput dmx;
    ASSERT_TRUE(dmx.open(std::make_unique<Null>(), 4, false));  // frames stepped here

    // The first two numbers are those of setTiming: frames held after a note-off, then the
    // ramping, where 0 jumps straight to the target. Then come the tracks followed and the 1-based
    // DMX channels.
    dmx.setFollow(2, 0, "1, 3", "2,4");
    EXPECT_TRUE(dmx.follows(3));
    EXPECT_FALSE(dmx.follows(2));
    dmx.note(61, 127);  // 61 % 2 = 1: the second entry, DMX channel 4
    EXPECT_EQ(dmx.step()[3], 255);
    dmx.note(61, 0);  // held two frames, then dark
    EXPECT_EQ(dmx.step()[3], 255);
    EXPECT_EQ(dmx.step()[3], 255);
    EXPECT_EQ(dmx.step()[3], 0);

    dmx.setTiming(0, 128);  // halfway each frame
    dmx.note(60, 50);       // DMX channel 2 towards 101
    // 60 % 2 = 0 picks channel 2, index 1 here. Halving the distance to 101 gives about 50, then
    // about 75.
    const int first = dmx.step()[1];
    const int second = dmx.step()[1];
    EXPECT_GT(first, 30);
    EXPECT_LT(first, 70);
    EXPECT_GT(second, first);
    EXPECT_LT(second, 101);

    // Levels are indexed from 0, so four channels end at 3, and a value must fit in a byte.
    EXPECT_FALSE(dmx.setLevel(4, 10));
    EXPECT_FALSE(dmx.setLevel(0, 256));
    EXPECT_TRUE(dmx.setLevel(0, 200));
    EXPECT_EQ(dmx.levels()[0], 200);
    dmx.close();
}

class DmxPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pty.start("dmx"))
            GTEST_SKIP() << "socat could not make a pseudo-terminal pair";
    }
    test::PtyPair pty;
};

TEST_F(DmxPty, FramesCarryStartCodeAndLevels)
{
    std::string error;
    auto link = openSerialLink(pty.port, error);
    ASSERT_NE(link, nullptr) << error;
    DmxOutput dmx;
    ASSERT_TRUE(dmx.open(std::move(link), 4));
    ASSERT_TRUE(dmx.setLevel(0, 255));
    ASSERT_TRUE(dmx.setLevel(2, 128));
    pty.read(60);  // frames from before the levels were set
    const auto bytes = pty.read(200);
    // About one frame every 25 ms, each of 5 bytes: start code, then 4 levels.
    EXPECT_GE(bytes.size(), 5u * 4);
    // A remainder would mean a torn frame.
    EXPECT_EQ(bytes.size() % 5, 0u);
    EXPECT_TRUE(test::PtyPair::contains(bytes, {0, 255, 0, 128, 0}));
    dmx.close();
    const auto last = pty.read(100);
    EXPECT_TRUE(test::PtyPair::contains(last, {0, 0, 0, 0, 0}));  // dark on close
    EXPECT_FALSE(dmx.isOpen());
}

TEST_F(DmxPty, APortThatDisappearsStopsTheOutput)
{
    std::string error;
    auto link = openSerialLink(pty.port, error);
    ASSERT_NE(link, nullptr) << error;
    // Declared before dmx so that they outlive it, since its log callback refers to both.
    std::vector<std::string> logged;
    std::mutex m;
    DmxOutput dmx([&](std::string_view line) {
        std::lock_guard lock(m);
        logged.emplace_back(line);
    });
    ASSERT_TRUE(dmx.open(std::move(link), 8));
    pty.read(60);
    pty.stop();
    for (int i = 0; i < 100 && dmx.isOpen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(dmx.isOpen());
    {
        std::lock_guard lock(m);
        // The loss is logged once, not again for each frame that cannot be sent.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("lost"), std::string::npos);
    }
    dmx.close();
}

TEST(DmxPorts, MissingPortFailsWithAReason)
{
    std::string error;
    EXPECT_EQ(openSerialLink("/nonexistent/tty-" + std::to_string(getpid()), error), nullptr);
    EXPECT_FALSE(error.empty());
    listSerialPorts();  // must return (possibly empty) without a port present
    DmxOutput dmx;
    EXPECT_FALSE(dmx.open(nullptr, 4));
    // Index and value are in range; it is refused because nothing is open.
    EXPECT_FALSE(dmx.setLevel(0, 1));
}

}  // namespace
}  // namespace rondel
