// The engine's note path onto a sound font while the synthesizer is being
// rendered, as an audio output renders it: a key press that starts a group
// of 10 notes on four tracks and its release, through the router into
// FluidSynth, with a thread rendering 64-frame blocks at the audio pace.
// Two figures for each press: the sender's part (the router, the queue) and
// the whole path, until the renderer has played all ten notes into
// FluidSynth and rendered the block they start in, which includes waiting
// for the next block. Targets: the sender's part well under 0.2 ms; the
// whole path within one block (1.45 ms at 44.1 kHz) and 0.2 ms.
//
// Two paces in one run. The performer's: a chord every 50-100 ms, held
// until the next is near, each released; its figures are the ones compared
// with the targets. The flood: chords 200 us apart, far faster than anyone
// plays; their release tails pile up to hundreds of voices, and FluidSynth's
// time for a block grows with them. It is printed beside, with the voices
// that sounded and the render time per block, to show where its time goes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "devices/router.h"
#include "sched/scheduler.h"
#include "synth/synth.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
const char *const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kNotes = 10;
constexpr int kFrames = 64;

double at(const std::vector<double> &sorted, double p)
{
    return sorted.empty() ? 0.0 : sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
}

struct Pace {
    const char *name;
    int presses;
    int minGapUs, maxGapUs;  // from a release to the next press
    int holdUs;              // from a press played to its release
};

// One block rendered: how late it began against the audio pace, how long
// it took, how many voices sounded after, when it was done and how many
// messages the renderer had played by then.
struct Block {
    double lateMs;
    double ms;
    int voices;
    Clock::time_point done;
    std::uint64_t played;
};

class Renderer {
public:
    explicit Renderer(rondel::Synth &synth) : synth_(synth), blocks_(kMaxBlocks)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Renderer()
    {
        running_ = false;
        thread_.join();
    }
    int voices() const { return voices_.load(std::memory_order_relaxed); }
    size_t blockCount() const { return count_.load(std::memory_order_acquire); }
    const Block &block(size_t i) const { return blocks_[i]; }
    // Waits (sleeping, so as not to take the renderer's processor) until a
    // block from `from` on has played `count` messages in all; that block.
    const Block *waitPlayed(size_t from, std::uint64_t count, std::chrono::milliseconds limit) const
    {
        const auto end = Clock::now() + limit;
        for (size_t i = from;;) {
            for (; i < blockCount(); ++i)
                if (blocks_[i].played >= count)
                    return &blocks_[i];
            if (Clock::now() > end || blockCount() >= kMaxBlocks)
                return nullptr;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

private:
    static constexpr size_t kMaxBlocks = 1 << 20;

    void run()
    {
        std::vector<float> left(kFrames), right(kFrames);
        const auto period = std::chrono::microseconds(1000000 * kFrames / synth_.sampleRate());
        auto next = Clock::now();
        while (running_) {
            const auto start = Clock::now();
            const double lateMs = Ms(start - next).count();
            synth_.render(left.data(), right.data(), kFrames);
            const auto done = Clock::now();
            const double ms = Ms(done - start).count();
            const std::uint64_t played = synth_.playedCount();
            const int voices = synth_.activeVoices();
            voices_.store(voices, std::memory_order_relaxed);
            const size_t n = count_.load(std::memory_order_relaxed);
            if (n < kMaxBlocks) {
                blocks_[n] = {lateMs, ms, voices, done, played};
                count_.store(n + 1, std::memory_order_release);
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    rondel::Synth &synth_;
    std::vector<Block> blocks_;
    std::atomic<size_t> count_{0};
    std::atomic<int> voices_{0};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct Figures {
    std::vector<double> press, played, release, voicesAtPress;
    size_t unplayed = 0;
    size_t firstBlock = 0, lastBlock = 0;
};

Figures play(const Pace &pace, rondel::Router &router, rondel::Synth &synth, const Renderer &renderer)
{
    Figures f;
    std::vector<int> ids(kNotes);
    // A press comes at any moment of a block, as a performer's does.
    std::mt19937 random(18);
    std::uniform_int_distribution<int> gapUs(pace.minGapUs, pace.maxGapUs);
    f.firstBlock = renderer.blockCount();
    for (int i = 0; i < pace.presses; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        const int shift = i % 12;
        const auto before = synth.playedCount();
        const size_t from = renderer.blockCount();
        f.voicesAtPress.push_back(renderer.voices());
        const auto start = Clock::now();
        for (int n = 0; n < kNotes; ++n)
            ids[static_cast<size_t>(n)] = router.noteOn(1 + n % 4, 48 + n * 3 + shift, 64);
        const auto sent = Clock::now();
        f.press.push_back(Ms(sent - start).count());
        // Until the end of the render of the block that played the tenth
        // note, as the renderer saw it.
        if (const Block *block = renderer.waitPlayed(from, before + kNotes, std::chrono::seconds(1)))
            f.played.push_back(Ms(block->done - start).count());
        else
            ++f.unplayed;
        std::this_thread::sleep_for(std::chrono::microseconds(pace.holdUs));
        const auto releaseStart = Clock::now();
        const size_t fromRelease = renderer.blockCount();
        for (int id : ids)
            router.noteOffId(id);
        f.release.push_back(Ms(Clock::now() - releaseStart).count());
        // The release is played too before the next press is counted.
        renderer.waitPlayed(fromRelease, before + 2 * kNotes, std::chrono::seconds(1));
    }
    f.lastBlock = renderer.blockCount();
    std::sort(f.press.begin(), f.press.end());
    std::sort(f.played.begin(), f.played.end());
    std::sort(f.release.begin(), f.release.end());
    std::sort(f.voicesAtPress.begin(), f.voicesAtPress.end());
    return f;
}

// Render time per block, by the voices sounding, over the blocks of a pace.
void printRenderTimes(const Renderer &renderer, size_t first, size_t last)
{
    const int bounds[] = {16, 64, 128, 256, 1 << 30};
    int low = 0;
    for (int high : bounds) {
        std::vector<double> ms;
        for (size_t i = first; i < last; ++i)
            if (renderer.block(i).voices >= low && renderer.block(i).voices < high)
                ms.push_back(renderer.block(i).ms);
        if (!ms.empty()) {
            std::sort(ms.begin(), ms.end());
            if (high == bounds[4])
                std::printf("    render per block, %d voices or more: ", low);
            else
                std::printf("    render per block, %d-%d voices: ", low, high - 1);
            std::printf("%zu blocks, median %.4f ms, p99 %.4f ms\n", ms.size(), at(ms, 0.5), at(ms, 0.99));
        }
        low = high;
    }
    std::vector<double> late;
    for (size_t i = first; i < last; ++i)
        late.push_back(renderer.block(i).lateMs);
    std::sort(late.begin(), late.end());
    if (!late.empty())
        std::printf("    renderer's wake-up after its block was due: median %.4f ms, p99 %.4f ms, max %.4f ms\n",
                    at(late, 0.5), at(late, 0.99), late.back());
}

}  // namespace

int main()
{
    if (!std::filesystem::exists(kFont)) {
        std::printf("no sound font at %s: nothing measured\n", kFont);
        return 0;
    }
    rondel::Synth synth;
    rondel::OutputDevice *font = synth.load(kFont);
    if (!font) {
        std::printf("%s could not be loaded\n", kFont);
        return 1;
    }
    Renderer renderer(synth);

    rondel::Scheduler scheduler;
    rondel::Router router(&scheduler);
    router.addDevice(1000, font);
    for (int track = 1; track <= 4; ++track) {
        rondel::TrackSetup setup;
        setup.track = track;
        setup.device = 1000;
        setup.channel = track - 1;
        router.openTrack(setup);
    }
    const double blockMs = kFrames * 1000.0 / synth.sampleRate();
    const Pace paces[] = {
        {"performer's pace (a chord every 50-100 ms, each released)", 500, 20000, 70000, 30000},
        {"flood (a chord every 0.2 ms plus the wait for its block)", 5000, 0, 1000000 * kFrames / 44100, 200},
    };
    bool first = true;
    for (const Pace &pace : paces) {
        const Figures f = play(pace, router, synth, renderer);
        std::printf("%s, %d presses of %d notes, voices sounding at a press: median %.0f, max %.0f\n",
                    pace.name, pace.presses, kNotes, at(f.voicesAtPress, 0.5), f.voicesAtPress.back());
        std::printf("  sender's part: median %.4f ms, p99 %.4f ms, max %.4f ms (target p99 well under "
                    "0.2 ms)\n",
                    at(f.press, 0.5), at(f.press, 0.99), f.press.back());
        if (!f.played.empty())
            std::printf("  until rendered: median %.4f ms, p99 %.4f ms, max %.4f ms, %zu never played "
                        "(target p99 <= %.2f ms)%s\n",
                        at(f.played, 0.5), at(f.played, 0.99), f.played.back(), f.unplayed, blockMs + 0.2,
                        first ? (at(f.played, 0.99) <= blockMs + 0.2 && f.unplayed == 0 ? ": met" : ": NOT met")
                              : " (not a performer's case: shown, not compared)");
        std::printf("  release: median %.4f ms, p99 %.4f ms, max %.4f ms\n", at(f.release, 0.5),
                    at(f.release, 0.99), f.release.back());
        printRenderTimes(renderer, f.firstBlock, f.lastBlock);
        first = false;
    }
    return 0;
}
