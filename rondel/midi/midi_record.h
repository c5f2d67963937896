// One MIDI input message on its way from the thread that received it (a
// real-time one) to the thread that plays it, and the ring that carries it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "core/spsc_queue.h"

namespace rondel {

// One channel message as an input's thread received it.
struct MidiRecord {
    std::int64_t steadyNs = 0;  // steady_clock when it was received
    std::uint32_t epoch = 0;    // the opening of the input that received it
    std::int16_t device = 0;    // the input's device number
    std::uint8_t size = 0;      // 1 to 3
    std::uint8_t bytes[3] = {0, 0, 0};
};
using MidiRing = SpscQueue<MidiRecord>;

// Whether these bytes are one channel message (status 0x80-0xEF, at most three
// bytes): the only messages the input path takes.
inline bool isChannelMessage(const std::uint8_t *bytes, std::size_t size)
{
    return bytes && size >= 1 && size <= 3 && bytes[0] >= 0x80 && bytes[0] < 0xF0;
}

// Nanoseconds of std::chrono::steady_clock (safe on a real-time thread).
inline std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace rondel
