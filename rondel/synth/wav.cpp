/*
 * Loads a whole WAV file into memory, walks its chunks for the format and the sample bytes, and
 * turns them into two float channels at the caller's rate. readWav checks the format, channel
 * count and rates before it works out a frame size; le16, le32 and sample then read bytes by
 * position with no bounds checks of their own. The output is touched only after these checks, so a
 * failed read leaves it as it was and fills the error text.
 */
#include "synth/wav.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace rondel {
namespace {

std::uint32_t le32(const unsigned char *p)
{
    // The top byte is made unsigned before the shift: as a plain int, 128 or more shifted by 24
    // would run into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

float sample(const unsigned char *p, int format, int bits)
{
    if (format == 3 && bits == 32) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned around 128: 0 gives -1.0, 128 gives silence.
        return (p[0] - 128) / 128.0f;
    case 16:
        return static_cast<std::int16_t>(le16(p)) / 32768.0f;
    case 24: {
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        // Extends the sign of 24 bits by hand: 0xFFFFFF is 16777215, less 16777216 gives -1.
        if (v & 0x800000)
            v -= 0x1000000;
        return v / 8388608.0f;
    }
    case 32:
        return static_cast<std::int32_t>(le32(p)) / 2147483648.0f;
    }
    return 0;
}

}  // namespace

bool readWav(const std::string &path, int rate, StereoSound &out, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    std::uint32_t fileRate = 0;
    const unsigned char *samples = nullptr;
    size_t sampleBytes = 0;
    for (size_t pos = 12; pos + 8 <= data.size();) {
        const std::uint32_t size = le32(&data[pos + 4]);
        const size_t body = pos + 8;
        const size_t available = data.size() - body;
        if (std::memcmp(&data[pos], "fmt ", 4) == 0 && size >= 16 && available >= 16) {
            format = le16(&data[body]);
            channels = le16(&data[body + 2]);
            fileRate = le32(&data[body + 4]);
            bits = le16(&data[body + 14]);
            if (format == 0xFFFE && size >= 26 && available >= 26)
                format = le16(&data[body + 24]);  // WAVE_FORMAT_EXTENSIBLE sub-format
        } else if (std::memcmp(&data[pos], "data", 4) == 0) {
            samples = &data[body];
            // A chunk may claim more bytes than the file holds, so the size is cut to what is
            // there.
            sampleBytes = std::min<size_t>(size, available);
            break;
        }
        // Chunks start at even offsets: a body of 5 bytes is followed by one pad byte.
        pos = body + size + (size & 1);
    }
    const bool supported = (format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                           (format == 3 && bits == 32);
    if (!samples || !supported || channels < 1 || fileRate == 0 || rate <= 0) {
        error = path + ": unsupported WAV format";
        return false;
    }
    const size_t frameBytes = static_cast<size_t>(channels) * (bits / 8);
    const size_t frames = sampleBytes / frameBytes;
    const double step = static_cast<double>(fileRate) / rate;
    // From 22050 to 44100 Hz the step is 0.5, so 100 frames become 200.
    const size_t outFrames = static_cast<size_t>(frames / step);
    out.left.resize(outFrames);
    out.right.resize(outFrames);
    const auto at = [&](size_t frame, int channel) {
        return sample(samples + frame * frameBytes + static_cast<size_t>(channel) * (bits / 8),
                      format, bits);
    };
    for (size_t i = 0; i < outFrames; ++i) {
        const double x = i * step;
        const size_t a = static_cast<size_t>(x);
        // The last frame has no successor and is blended with itself.
        const size_t b = a + 1 < frames ? a + 1 : a;
        const float t = static_cast<float>(x - a);
        const int rc = channels > 1 ? 1 : 0;
        out.left[i] = at(a, 0) * (1 - t) + at(b, 0) * t;
        out.right[i] = at(a, rc) * (1 - t) + at(b, rc) * t;
    }
    return true;
}

}  // namespace rondel
