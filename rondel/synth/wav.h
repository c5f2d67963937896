// A WAV file read into floating-point stereo frames at a given rate, for the
// sound test of the audio output.
#pragma once

#include <string>
#include <vector>

namespace rondel {

struct StereoSound {
    std::vector<float> left, right;
};

// PCM 8/16/24/32-bit integer or 32-bit float, mono or more channels (the
// first two are used), resampled linearly to `rate`. False for anything else.
bool readWav(const std::string &path, int rate, StereoSound &out, std::string &error);

}  // namespace rondel
