// The last stage of the sound font output, run by whoever renders: the
// performer's sound level, then a peak limiter, so that a loud chord never
// clips. Real-time safe: no lock, no allocation; the level is an atomic
// that any thread may set.
#pragma once

#include <atomic>

namespace rondel {

class OutputStage {
public:
    static constexpr int kUnityLevel = 100;     // the level that leaves the sound as it is
    static constexpr float kCeiling = 0.891f;   // -1 dBFS: the limiter's ceiling

    explicit OutputStage(int sampleRate = 44100);

    // 0 (silent) to 127; 100 is unity, the scale is that of MIDI volume
    // (gain (level / 100) squared, +4.2 dB at 127).
    void setLevel(int level);
    int level() const { return level_.load(std::memory_order_relaxed); }

    // In place, on one block of the renderer.
    void process(float *left, float *right, int frames);

private:
    std::atomic<int> level_{kUnityLevel};
    float gain_ = 1.0f;      // the limiter's gain now: 1 or less
    float release_ = 0.0f;   // how much of the way back to 1 each sample goes
};

}  // namespace rondel
