// Standard MIDI Files: writing the tracks of a recording and reading a file
// back. Recordings use 500 ticks a quarter note at 500000 microseconds a
// quarter (120 per minute), so that one tick is exactly one millisecond.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rondel::smf {

constexpr int kTicksPerQuarter = 500;
constexpr int kMicrosecondsPerQuarter = 500000;

// A channel message (status 0x80-0xEF with its data bytes) or a meta event
// (status 0xFF, `meta` its type, `bytes` its data).
struct Event {
    std::uint32_t tick = 0;
    std::uint8_t status = 0;
    std::uint8_t meta = 0;
    std::vector<std::uint8_t> bytes;  // data bytes, without the status

    int channel() const { return status & 0x0F; }
    int kind() const { return status & 0xF0; }  // 0x80 note-off, 0x90 note-on, ...
    int data1() const { return bytes.empty() ? 0 : bytes[0]; }
    int data2() const { return bytes.size() < 2 ? 0 : bytes[1]; }
    bool isNoteOn() const { return kind() == 0x90 && data2() > 0; }
    bool isNoteOff() const { return kind() == 0x80 || (kind() == 0x90 && data2() == 0); }
};

struct Track {
    std::string name;  // written as a track-name meta event when not empty
    int port = -1;     // written as a MIDI port meta event when >= 0
    std::vector<Event> events;  // channel messages, in time order
};

// Format 1: a first track with the tempo, then one track each. Format 0:
// everything merged into one track, in time order (a stable merge: events
// at the same tick keep the order of the tracks, then their own).
std::string write(const std::vector<Track> &tracks, int format = 1);

struct File {
    int format = 0;
    int division = 0;
    int tempo = -1;  // microseconds a quarter of the first tempo event, -1 without
    std::vector<Track> tracks;  // every event, meta events included, ticks absolute
};

// False with a reason for anything that is not a well-formed file.
bool read(const std::string &bytes, File &file, std::string &error);

}  // namespace rondel::smf
