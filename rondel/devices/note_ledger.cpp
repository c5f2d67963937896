/*
 * Keeps a counter per channel and pitch, fed by raw MIDI messages, so that the notes still owed a
 * note-off can be listed at any time. Counters stop at 0 and 255 instead of wrapping, so a stray
 * note-off has no effect.
 */
#include "devices/note_ledger.h"

#include <algorithm>

namespace rondel {

void NoteLedger::record(const std::uint8_t *bytes, std::size_t size)
{
    if (size < 3)
        return;
    const int kind = bytes[0] & 0xF0;
    const int channel = bytes[0] & 0x0F;
    if (kind == 0x90 && bytes[2] > 0) {
        auto &c = counts_[index(channel, bytes[1])];
        if (c < 255)
            ++c;
    } else if (kind == 0x80 || kind == 0x90) {
        auto &c = counts_[index(channel, bytes[1])];
        if (c > 0)
            --c;
    } else if (kind == 0xB0 && (bytes[1] == 123 || bytes[1] == 120)) {
        // Each channel owns 128 consecutive counters, as in index(): channel 2 clears 256 to 383.
        std::fill_n(counts_.begin() + channel * 128, 128, 0);
    }
}

bool NoteLedger::anySounding() const
{
    return std::any_of(counts_.begin(), counts_.end(), [](auto c) { return c > 0; });
}

std::vector<std::pair<int, int>> NoteLedger::sounding() const
{
    std::vector<std::pair<int, int>> out;
    for (int ch = 0; ch < 16; ++ch)
        for (int p = 0; p < 128; ++p)
            if (counts_[index(ch, p)] > 0)
                out.emplace_back(ch, p);
    return out;
}

}  // namespace rondel
