#include "dmx/dmx_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern char **environ;

namespace rondel {
namespace {

namespace fs = std::filesystem;

TEST(Dmx, NumberListsSplitAtEverySeparator)
{
    EXPECT_EQ(parseNumberList("1;  3/5"), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(parseNumberList("1,2,3,4"), (std::vector<int>{1, 2, 3, 4}));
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
    const int first = dmx.step()[1];
    const int second = dmx.step()[1];
    EXPECT_GT(first, 30);
    EXPECT_LT(first, 70);
    EXPECT_GT(second, first);
    EXPECT_LT(second, 101);

    EXPECT_FALSE(dmx.setLevel(4, 10));
    EXPECT_FALSE(dmx.setLevel(0, 256));
    EXPECT_TRUE(dmx.setLevel(0, 200));
    EXPECT_EQ(dmx.levels()[0], 200);
    dmx.close();
}

// A pseudo-terminal pair from socat stands in for the serial port.
class DmxPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("rondel-dmx-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        port_ = (dir_ / "port").string();
        far_ = (dir_ / "far").string();
        const std::string a = "pty,raw,echo=0,link=" + port_;
        const std::string b = "pty,raw,echo=0,link=" + far_;
        char *argv[] = {const_cast<char *>("socat"), const_cast<char *>(a.c_str()),
                        const_cast<char *>(b.c_str()), nullptr};
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, argv, environ) != 0)
            GTEST_SKIP() << "socat is not installed";
        for (int i = 0; i < 200 && !(fs::exists(port_) && fs::exists(far_)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(port_) && fs::exists(far_));
        fd_ = ::open(far_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }
    std::vector<std::uint8_t> read(int ms)
    {
        std::vector<std::uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                std::uint8_t buf[512];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0)
                    out.insert(out.end(), buf, buf + n);
            }
        }
        return out;
    }
    static bool contains(const std::vector<std::uint8_t> &hay, const std::vector<std::uint8_t> &needle)
    {
        return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
    }

    fs::path dir_;
    std::string port_, far_;
    pid_t pid_ = 0;
    int fd_ = -1;
};

TEST_F(DmxPty, FramesCarryStartCodeAndLevels)
{
    std::string error;
    auto link = openSerialLink(port_, error);
    ASSERT_NE(link, nullptr) << error;
    DmxOutput dmx;
    ASSERT_TRUE(dmx.open(std::move(link), 4));
    ASSERT_TRUE(dmx.setLevel(0, 255));
    ASSERT_TRUE(dmx.setLevel(2, 128));
    read(60);  // frames from before the levels were set
    const auto bytes = read(200);
    // About one frame every 25 ms, each of 5 bytes: start code, then 4 levels.
    EXPECT_GE(bytes.size(), 5u * 4);
    EXPECT_EQ(bytes.size() % 5, 0u);
    EXPECT_TRUE(contains(bytes, {0, 255, 0, 128, 0}));
    dmx.close();
    const auto last = read(100);
    EXPECT_TRUE(contains(last, {0, 0, 0, 0, 0}));  // dark on close
    EXPECT_FALSE(dmx.isOpen());
}

TEST(DmxPorts, MissingPortFailsWithAReason)
{
    std::string error;
    EXPECT_EQ(openSerialLink("/nonexistent/tty-" + std::to_string(getpid()), error), nullptr);
    EXPECT_FALSE(error.empty());
    listSerialPorts();  // must return (possibly empty) without a port present
    DmxOutput dmx;
    EXPECT_FALSE(dmx.open(nullptr, 4));
    EXPECT_FALSE(dmx.setLevel(0, 1));
}

}  // namespace
}  // namespace rondel
