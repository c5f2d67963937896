// What the track router plays through: a MIDI output port or a virtual
// instrument, each taking plain MIDI channel messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rondel {

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // One complete channel message (status byte first). False when the device
    // could not take it (port gone, synth closed).
    virtual bool send(const std::uint8_t *bytes, std::size_t size) = 0;
    virtual std::string name() const = 0;
};

}  // namespace rondel
