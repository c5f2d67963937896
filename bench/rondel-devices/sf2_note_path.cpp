// The engine's note path onto a sound font while the synthesizer is being
// rendered, as an audio output renders it: a key press that starts a group
// of 10 notes on four tracks and its release, through the router into
// FluidSynth, with a thread rendering 64-frame blocks at the audio pace.
// Prints median and 99th percentile of the press beside the target (the
// whole press well under 0.2 ms at the 99th percentile).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
    std::vector<double> press, release;
    std::vector<int> ids(kNotes);
    for (int i = 0; i < kPresses; ++i) {
        const int shift = i % 12;
        auto start = Clock::now();
        for (int n = 0; n < kNotes; ++n)
            ids[static_cast<size_t>(n)] = router.noteOn(1 + n % 4, 48 + n * 3 + shift, 64);
        press.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // A short while held, as a performer's key is.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        start = Clock::now();
        for (int id : ids)
            router.noteOffId(id);
        release.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    running = false;
    audio.join();
    std::sort(press.begin(), press.end());
    std::sort(release.begin(), release.end());
    std::printf("sound-font press of %d notes, synthesizer rendered: median %.4f ms, p99 %.4f ms, "
                "max %.4f ms (target p99 well under 0.2 ms)\n",
                kNotes, at(press, 0.5), at(press, 0.99), press.back());
    std::printf("sound-font release of %d notes: median %.4f ms, p99 %.4f ms, max %.4f ms\n", kNotes,
                at(release, 0.5), at(release, 0.99), release.back());
    return 0;
}
