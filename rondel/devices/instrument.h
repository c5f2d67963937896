// An instrument text of the mixer or a script,
// "name : [[Bank_MSB/]Bank_LSB/]Program [Control/Value]*", turned into the
// bank select, program change and controls that choose that sound.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rondel {

struct Instrument {
    std::string name;  // the text before the colon, trimmed
    int bankMsb = -1;  // -1: not given
    int bankLsb = -1;
    int program = -1;
    std::vector<std::pair<int, int>> controls;  // (control, value) in text order
    std::vector<std::string> ignored;           // parts that were not understood

    bool empty() const { return bankMsb < 0 && bankLsb < 0 && program < 0 && controls.empty(); }
};

// Numbers are MIDI values as sent (0-127). Parts out of range or not numeric
// are collected in `ignored` and sent nothing; the rest still applies.
Instrument parseInstrument(std::string_view text);

// The MIDI messages (status with channel 0-15) that select the instrument:
// bank select MSB (control 0), LSB (control 32), program change, controls.
std::vector<std::vector<unsigned char>> instrumentMessages(const Instrument &instrument,
                                                           int channel);

}  // namespace rondel
