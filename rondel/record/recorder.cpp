/*
 * Collects timed MIDI channel messages in memory and turns them into a Standard MIDI File when the
 * recording ends. A recording begins with start, grows through add and ends in finish, which sorts
 * the messages into one track per device and channel; finishTo wraps finish and puts the result on
 * disk. One mutex guards the recording flag, the start time and the message list, so messages may
 * arrive on another thread than the one that starts and stops.
 */
#include "record/recorder.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "record/smf.h"

namespace rondel {

// Starting again while a recording runs discards what it had gathered. Any format but 0 is taken
// as 1.
void Recorder::start(double nowMs, int format)
{
    std::lock_guard lock(mutex_);
    recording_ = true;
    format_ = format == 0 ? 0 : 1;
    startMs_ = nowMs;
    messages_.clear();
    messages_.reserve(4096);
}

bool Recorder::recording() const
{
    std::lock_guard lock(mutex_);
    return recording_;
}

std::size_t Recorder::messageCount() const
{
    std::lock_guard lock(mutex_);
    return messages_.size();
}

// The size is tested first, so an empty message is never read.
void Recorder::add(double ms, int device, const std::uint8_t *bytes, std::size_t size)
{
    // Channel messages only: the file has no place for anything else here.
    if (size < 2 || size > 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return;
    std::lock_guard lock(mutex_);
    if (!recording_)
        return;
    // Ticks are whole milliseconds since the start: started at 1000, a message at 1012.6 gets tick
    // 13. A time before the start or one that is not finite gives 0, and the upper bound is the
    // largest delta a MIDI file can encode.
    const double since = std::isfinite(ms) ? ms - startMs_ : 0;
    Message m{};
    m.tick = since <= 0 ? 0 : static_cast<std::uint32_t>(std::min(std::lround(since), 0x0FFFFFFFL));
    m.device = device;
    m.size = static_cast<std::uint8_t>(size);
    for (std::size_t i = 0; i < size; ++i)
        m.bytes[i] = bytes[i];
    messages_.push_back(m);
}

// Returns an empty string when nothing is being recorded.
std::string Recorder::finish(double nowMs, const Namer &namer)
{
    std::vector<Message> messages;
    int format = 1;
    double startMs = 0;
    {
        std::lock_guard lock(mutex_);
        if (!recording_)
            return "";
        // Clearing the flag and taking the list under one lock means a later add is dropped, and
        // the slower building below does not block add.
        recording_ = false;
        messages.swap(messages_);
        format = format_;
        startMs = startMs_;
    }
    const double since = std::isfinite(nowMs) ? nowMs - startMs : 0;
    const std::uint32_t stopTick =
        since <= 0 ? 0 : static_cast<std::uint32_t>(std::min(std::lround(since), 0x0FFFFFFFL));

    // Tracks in the order outputs and channels first played; ports in the
    // order outputs first played.
    std::map<std::pair<int, int>, size_t> trackOf;
    std::map<int, int> portOf;
    std::vector<smf::Track> tracks;
    std::vector<std::pair<int, int>> keys;
    // Notes on, per (device, channel, pitch): the count still sounding.
    std::map<std::tuple<int, int, int>, int> on;
    std::uint32_t last = 0;
    for (const Message &m : messages) {
        const int channel = m.bytes[0] & 0x0F;
        const auto key = std::make_pair(m.device, channel);
        auto it = trackOf.find(key);
        if (it == trackOf.end()) {
            // emplace keeps a known device's port; a new one gets the count so far, hence 0, 1, 2.
            const int port = portOf.emplace(m.device, static_cast<int>(portOf.size())).first->second;
            smf::Track t;
            t.port = port;
            const std::string name = namer ? namer(m.device) : "";
            t.name = (name.empty() ? "output " + std::to_string(m.device) : name) + " ch " +
                     std::to_string(channel + 1);
            tracks.push_back(std::move(t));
            keys.push_back(key);
            it = trackOf.emplace(key, tracks.size() - 1).first;
        }
        smf::Event e;
        e.tick = m.tick;
        e.status = m.bytes[0];
        e.bytes.assign(m.bytes + 1, m.bytes + m.size);
        last = std::max(last, m.tick);
        if (e.isNoteOn())
            ++on[{m.device, channel, e.data1()}];
        else if (e.isNoteOff()) {
            auto n = on.find({m.device, channel, e.data1()});
            if (n != on.end() && n->second > 0)
                --n->second;
        }
        tracks[it->second].events.push_back(std::move(e));
    }
    // Releases must not precede the last event: with a stop at 500 and a message at 520, they go
    // to 520.
    const std::uint32_t end = std::max(stopTick, last);
    for (const auto &[note, count] : on) {
        const auto [device, channel, pitch] = note;
        // A pitch struck twice and released once still gets one note-off here.
        for (int k = 0; k < count; ++k) {
            smf::Event off;
            off.tick = end;
            off.status = static_cast<std::uint8_t>(0x80 | channel);
            off.bytes = {static_cast<std::uint8_t>(pitch), 0};
            tracks[trackOf[{device, channel}]].events.push_back(std::move(off));
        }
    }
    return smf::write(tracks, format);
}

bool Recorder::finishTo(const std::string &path, double nowMs, const Namer &namer,
                        std::string &error)
{
    if (!recording()) {
        error = "no recording runs";
        return false;
    }
    const std::string bytes = finish(nowMs, namer);
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes, so the test below also catches a failure of the last write, as well as
        // a failed open.
        out.close();
        if (!out) {
            std::remove(part.c_str());
            error = "cannot write " + path;
            return false;
        }
    }
    // The rename comes only after a complete write, so a failed one leaves an earlier file at this
    // path untouched.
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace rondel
