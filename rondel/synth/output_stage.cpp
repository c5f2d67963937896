#include "synth/output_stage.h"

#include <algorithm>
#include <cmath>

namespace rondel {

namespace {
constexpr float kReleaseSeconds = 0.15f;
}

OutputStage::OutputStage(int sampleRate)
    : release_(1.0f - std::exp(-1.0f / (kReleaseSeconds * static_cast<float>(std::max(1, sampleRate)))))
{
}

void OutputStage::setLevel(int level) { level_.store(std::clamp(level, 0, 127), std::memory_order_relaxed); }

void OutputStage::process(float *left, float *right, int frames)
{
    const float ratio = static_cast<float>(level()) / kUnityLevel;
    const float scale = ratio * ratio;
    for (int i = 0; i < frames; ++i) {
        const float l = left[i] * scale, r = right[i] * scale;
        const float loudest = std::max(std::fabs(l), std::fabs(r));
        // The gain comes back slowly after a loud moment; a sample that
        // would pass the ceiling takes it down at once, so a chord's attack
        // is held under the ceiling without distorting what follows.
        gain_ += (1.0f - gain_) * release_;
        if (loudest * gain_ > kCeiling)
            gain_ = kCeiling / loudest;
        left[i] = l * gain_;
        right[i] = r * gain_;
    }
}

}  // namespace rondel
