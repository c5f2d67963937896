// Which notes are sounding on which channel of a device: counts note-ons
// not yet matched by a note-off, from every message the router sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rondel {

class NoteLedger {
public:
    // Follows one sent message: note-on with velocity > 0 counts up, note-off
    // or note-on with velocity 0 counts down, all-notes-off / all-sound-off
    // (controls 123 / 120) clear the channel.
    void record(const std::uint8_t *bytes, std::size_t size);

    int count(int channel, int pitch) const { return counts_[index(channel, pitch)]; }
    bool sounding(int channel, int pitch) const { return count(channel, pitch) > 0; }
    bool anySounding() const;
    // (channel, pitch) of every sounding note, each once.
    std::vector<std::pair<int, int>> sounding() const;
    void clear() { counts_.fill(0); }

private:
    static std::size_t index(int channel, int pitch)
    {
        return static_cast<std::size_t>((channel & 0x0F) * 128 + (pitch & 0x7F));
    }
    std::array<std::uint8_t, 16 * 128> counts_{};
};

}  // namespace rondel
