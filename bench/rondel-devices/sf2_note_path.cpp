// The engine's note path onto a sound font while the synthesizer is being
// rendered, as an audio output renders it: a key press that starts a group
// of 10 notes on four tracks and its release, through the router into
// FluidSynth, with a thread rendering 64-frame blocks at the audio pace.
// Two figures for each press: the sender's part (the router, the queue) and
// the whole path, until the renderer has played all ten notes into
// FluidSynth and rendered the block they start in, which includes waiting
// for the next block. Prints median and 99th percentile beside the targets:
// the sender's part well under 0.2 ms; the whole path within one block
// (1.45 ms at 44.1 kHz) and 0.2 ms.
#include <algorithm>
#include <atomic>
#include <chrono>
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
const char *const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kNotes = 10;
constexpr int kPresses = 5000;

double at(const std::vector<double> &sorted, double p)
{
    return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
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
    std::atomic<bool> running{true};
    std::thread audio([&] {
        constexpr int kFrames = 64;
        std::vector<float> left(kFrames), right(kFrames);
        const auto period = std::chrono::microseconds(1000000 * kFrames / synth.sampleRate());
        auto next = Clock::now();
        while (running) {
            synth.render(left.data(), right.data(), kFrames);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });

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
    std::vector<double> press, played, release;
    std::vector<int> ids(kNotes);
    size_t unplayed = 0;
    // A press comes at any moment of a block, as a performer's does: the
    // wait for the release below would otherwise start every press just
    // after a block was rendered, the worst moment.
    std::mt19937 random(18);
    std::uniform_int_distribution<int> phaseUs(0, 1000000 * 64 / synth.sampleRate());
    for (int i = 0; i < kPresses; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
        const int shift = i % 12;
        const auto before = synth.playedCount();
        auto start = Clock::now();
        for (int n = 0; n < kNotes; ++n)
            ids[static_cast<size_t>(n)] = router.noteOn(1 + n % 4, 48 + n * 3 + shift, 64);
        const auto sent = Clock::now();
        press.push_back(std::chrono::duration<double, std::milli>(sent - start).count());
        while (synth.playedCount() < before + kNotes && Clock::now() - sent < std::chrono::seconds(1))
            std::this_thread::yield();
        if (synth.playedCount() >= before + kNotes)
            played.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        else
            ++unplayed;
        // A short while held, as a performer's key is.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        start = Clock::now();
        for (int id : ids)
            router.noteOffId(id);
        release.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The release is played too before the next press is counted.
        const auto released = Clock::now();
        while (synth.playedCount() < before + 2 * kNotes && Clock::now() - released < std::chrono::seconds(1))
            std::this_thread::yield();
    }
    running = false;
    audio.join();
    std::sort(press.begin(), press.end());
    std::sort(played.begin(), played.end());
    std::sort(release.begin(), release.end());
    const double blockMs = 64 * 1000.0 / synth.sampleRate();
    std::printf("sound-font press of %d notes, sender's part: median %.4f ms, p99 %.4f ms, "
                "max %.4f ms (target p99 well under 0.2 ms)\n",
                kNotes, at(press, 0.5), at(press, 0.99), press.back());
    if (!played.empty())
        std::printf("sound-font press of %d notes, until rendered: median %.4f ms, p99 %.4f ms, "
                    "max %.4f ms, %zu never played (target p99 <= %.2f ms): %s\n",
                    kNotes, at(played, 0.5), at(played, 0.99), played.back(), unplayed, blockMs + 0.2,
                    at(played, 0.99) <= blockMs + 0.2 ? "met" : "NOT met");
    std::printf("sound-font release of %d notes: median %.4f ms, p99 %.4f ms, max %.4f ms\n", kNotes,
                at(release, 0.5), at(release, 0.99), release.back());
    return 0;
}
