/*
 * Turns tracks into the bytes of a Standard MIDI File and parses such bytes back into tracks.
 * Writing builds a chunk's body in memory first, because its length stands before it: tempo or
 * heading, then channel events, then the end mark. Times are absolute ticks in the events and gaps
 * between events in the bytes, so both directions keep a running tick. Reading passes a bounded
 * cursor over the input, checks the room left before it takes bytes, and stops at the first error
 * with a reason.
 */
#include "record/smf.h"

#include <algorithm>

namespace rondel::smf {

namespace {

// Highest byte first, as the format stores its numbers: 6 becomes 00 00 00 06.
void put32(std::string &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put16(std::string &out, std::uint32_t v)
{
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

// Seven bits a byte, highest group first, with the top bit set on all but the last byte. 500 is 3
// * 128 + 116, so it is written as 83 74.
void putVarLen(std::string &out, std::uint32_t v)
{
    // Up to 0x0FFFFFFF, four bytes; longer gaps are cut to that.
    v = std::min<std::uint32_t>(v, 0x0FFFFFFF);
    // Four bytes are enough because the value was cut to 28 bits above. The groups come out lowest
    // first and are then written in reverse.
    char buffer[4];
    int n = 0;
    buffer[n++] = static_cast<char>(v & 0x7F);
    while ((v >>= 7) != 0)
        buffer[n++] = static_cast<char>((v & 0x7F) | 0x80);
    while (n > 0)
        out.push_back(buffer[--n]);
}

void putMeta(std::string &out, std::uint32_t delta, std::uint8_t type, const std::string &data)
{
    putVarLen(out, delta);
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(type));
    putVarLen(out, static_cast<std::uint32_t>(data.size()));
    out += data;
}

// Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
// messages two. Only meaningful for a status from 0x80 to 0xEF.
int dataLength(std::uint8_t status)
{
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// A track being built: `last` is the tick of the latest event written, from which the next gap is
// counted.
struct Chunk {
    std::string body;
    std::uint32_t last = 0;
};

void putChannelEvent(Chunk &chunk, const Event &e)
{
    // The min keeps the unsigned subtraction from wrapping: after tick 100, an event at 90 gets a
    // gap of 0, and `last` stays at 100 so that later events keep their time.
    putVarLen(chunk.body, e.tick - std::min(e.tick, chunk.last));
    chunk.last = std::max(chunk.last, e.tick);
    // The status is written for each event, even when it repeats the one before, so no running
    // status is used.
    chunk.body.push_back(static_cast<char>(e.status));
    const int n = dataLength(e.status);
    // Exactly `n` data bytes must follow the status or a reader loses its place. Missing ones are
    // written as 0, extra ones are left out, and the mask keeps a data byte from looking like a
    // status.
    for (int i = 0; i < n; ++i)
        chunk.body.push_back(
            static_cast<char>(static_cast<size_t>(i) < e.bytes.size() ? e.bytes[static_cast<size_t>(i)] & 0x7F : 0));
}

// The tempo is three bytes, highest first: 500000 is 0x07A120, written as 07 A1 20.
void putTempo(Chunk &chunk)
{
    std::string tempo;
    tempo.push_back(static_cast<char>((kMicrosecondsPerQuarter >> 16) & 0xFF));
    tempo.push_back(static_cast<char>((kMicrosecondsPerQuarter >> 8) & 0xFF));
    tempo.push_back(static_cast<char>(kMicrosecondsPerQuarter & 0xFF));
    putMeta(chunk.body, 0, 0x51, tempo);
}

// Comes before the channel events, with gaps of 0, so the first event's gap still counts from tick
// 0. A port above 127 is written as 127.
void putHeading(Chunk &chunk, const Track &t)
{
    if (!t.name.empty())
        putMeta(chunk.body, 0, 0x03, t.name);
    if (t.port >= 0)
        putMeta(chunk.body, 0, 0x21, std::string(1, static_cast<char>(std::min(t.port, 127))));
}

void endChunk(std::string &out, Chunk &chunk)
{
    // The end mark belongs to the body, so it is added before the size is taken.
    putMeta(chunk.body, 0, 0x2F, "");
    out += "MTrk";
    put32(out, static_cast<std::uint32_t>(chunk.body.size()));
    out += chunk.body;
}

bool isSorted(const std::vector<Event> &events)
{
    return std::is_sorted(events.begin(), events.end(),
                          [](const Event &a, const Event &b) { return a.tick < b.tick; });
}

}  // namespace

std::string write(const std::vector<Track> &tracks, int format)
{
    std::string out = "MThd";
    put32(out, 6);
    const bool single = format == 0;
    put16(out, single ? 0 : 1);
    // Format 1 counts one track more than it was given: the tempo track written first.
    put16(out, single ? 1 : static_cast<std::uint32_t>(tracks.size() + 1));
    put16(out, kTicksPerQuarter);

    if (single) {
        // Points into `tracks`, which stays unchanged during the call, so the merge copies no
        // event data.
        struct Ref {
            const Event *event;
            size_t track;
            size_t index;
        };
        std::vector<Ref> all;
        for (size_t t = 0; t < tracks.size(); ++t)
            for (size_t i = 0; i < tracks[t].events.size(); ++i)
                all.push_back({&tracks[t].events[i], t, i});
        // Events were gathered track by track, so stability alone gives the promised order at
        // equal ticks. An unstable sort could put a note-on before the note-off meant to precede
        // it.
        std::stable_sort(all.begin(), all.end(), [](const Ref &a, const Ref &b) {
            return a.event->tick < b.event->tick;
        });
        Chunk chunk;
        putTempo(chunk);
        // The merged track gets no heading: names and ports are written in format 1 only.
        for (const Ref &r : all)
            putChannelEvent(chunk, *r.event);
        endChunk(out, chunk);
        return out;
    }

    Chunk tempo;
    putTempo(tempo);
    endChunk(out, tempo);
    for (const Track &t : tracks) {
        Chunk chunk;
        putHeading(chunk, t);
        if (isSorted(t.events)) {
            for (const Event &e : t.events)
                putChannelEvent(chunk, e);
        } else {
            // The caller's tracks are const, so only a track out of order costs a copy.
            std::vector<Event> sorted = t.events;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const Event &a, const Event &b) { return a.tick < b.tick; });
            for (const Event &e : sorted)
                putChannelEvent(chunk, e);
        }
        endChunk(out, chunk);
    }
    return out;
}

// ------------------------------------------------------------------ reading

namespace {

// A read position in borrowed bytes, which must outlive it. byte(), u32() and u16() check nothing:
// call has() for the full size first.
struct Cursor {
    const std::string &bytes;
    size_t at;
    size_t end;

    // Compares with the room left instead of adding `n` to `at`, so a huge length from the file
    // cannot overflow the sum.
    bool has(size_t n) const { return at <= end && end - at >= n; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(bytes[at++]); }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    std::uint32_t u16()
    {
        std::uint32_t v = byte();
        return (v << 8) | byte();
    }
    // The reverse of putVarLen(): 83 74 gives 3 * 128 + 116 = 500. Fails when the bytes run out or
    // the fourth one still announces another.
    bool varLen(std::uint32_t &v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (!has(1))
                return false;
            const std::uint8_t b = byte();
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
};

// Takes the cursor by value, limited to one track's bytes. The caller's position does not move, so
// read() steps over the chunk itself.
bool readTrack(Cursor c, Track &track, std::string &error)
{
    std::uint32_t tick = 0;
    std::uint8_t running = 0;
    bool ended = false;
    while (c.has(1) && !ended) {
        std::uint32_t delta = 0;
        if (!c.varLen(delta) || !c.has(1)) {
            error = "an event is cut short";
            return false;
        }
        tick += delta;
        Event e;
        e.tick = tick;
        std::uint8_t status = c.byte();
        if (status < 0x80) {
            if (running == 0) {
                error = "running status without a status";
                return false;
            }
            // This byte is already the first data byte of a message that reuses the last channel
            // status, so it is put back to be read as data below.
            --c.at;
            status = running;
        }
        e.status = status;
        if (status == 0xFF) {
            if (!c.has(1)) {
                error = "a meta event is cut short";
                return false;
            }
            e.meta = c.byte();
            std::uint32_t length = 0;
            if (!c.varLen(length) || !c.has(length)) {
                error = "a meta event is cut short";
                return false;
            }
            e.bytes.assign(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.at),
                           c.bytes.begin() + static_cast<std::ptrdiff_t>(c.at + length));
            c.at += length;
            if (e.meta == 0x03)
                track.name.assign(e.bytes.begin(), e.bytes.end());
            if (e.meta == 0x21 && !e.bytes.empty())
                track.port = e.bytes[0];
            // Stops the loop, so bytes after the end mark inside the chunk are not read. The end
            // mark itself is still stored as an event.
            if (e.meta == 0x2F)
                ended = true;
        } else if (status == 0xF0 || status == 0xF7) {
            std::uint32_t length = 0;
            if (!c.varLen(length) || !c.has(length)) {
                error = "a system exclusive event is cut short";
                return false;
            }
            e.bytes.assign(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.at),
                           c.bytes.begin() + static_cast<std::ptrdiff_t>(c.at + length));
            c.at += length;
        } else if (status >= 0xF0) {
            // 0xF0, 0xF7 and 0xFF were handled above, which leaves 0xF1 to 0xF6 and 0xF8 to 0xFE.
            error = "a system message in a track";
            return false;
        } else {
            running = status;
            const int n = dataLength(status);
            if (!c.has(static_cast<size_t>(n))) {
                error = "a channel message is cut short";
                return false;
            }
            for (int i = 0; i < n; ++i) {
                const std::uint8_t b = c.byte();
                if (b & 0x80) {
                    error = "a data byte above 127";
                    return false;
                }
                e.bytes.push_back(b);
            }
        }
        track.events.push_back(std::move(e));
    }
    if (!ended) {
        error = "a track without its end";
        return false;
    }
    return true;
}

}  // namespace

// Clears `file` first. After a failure it may still hold the header values and the tracks read
// before the error.
bool read(const std::string &bytes, File &file, std::string &error)
{
    file = File{};
    Cursor c{bytes, 0, bytes.size()};
    // 14 bytes are the smallest header: the 4-byte mark, the 4-byte length and three 2-byte
    // numbers.
    if (!c.has(14) || bytes.compare(0, 4, "MThd") != 0) {
        error = "not a MIDI file";
        return false;
    }
    c.at = 4;
    const std::uint32_t headerLength = c.u32();
    if (headerLength < 6 || !c.has(headerLength)) {
        error = "the header is cut short";
        return false;
    }
    file.format = static_cast<int>(c.u16());
    const std::uint32_t count = c.u16();
    file.division = static_cast<int>(c.u16());
    // Skips what a longer header holds beyond the three known numbers. The 8 is the mark and the
    // length field.
    c.at = 8 + headerLength;
    for (std::uint32_t t = 0; t < count; ++t) {
        if (!c.has(8) || bytes.compare(c.at, 4, "MTrk") != 0) {
            error = "track " + std::to_string(t + 1) + " is missing";
            return false;
        }
        c.at += 4;
        const std::uint32_t length = c.u32();
        if (!c.has(length)) {
            error = "track " + std::to_string(t + 1) + " is cut short";
            return false;
        }
        Track track;
        if (!readTrack(Cursor{bytes, c.at, c.at + length}, track, error)) {
            error = "track " + std::to_string(t + 1) + ": " + error;
            return false;
        }
        c.at += length;
        // Tracks are searched in file order, and the first tempo of three bytes stays: 07 A1 20
        // gives 500000.
        for (const Event &e : track.events)
            if (file.tempo < 0 && e.status == 0xFF && e.meta == 0x51 && e.bytes.size() == 3)
                file.tempo = (e.bytes[0] << 16) | (e.bytes[1] << 8) | e.bytes[2];
        file.tracks.push_back(std::move(track));
    }
    // Format 0 must have exactly one track, and formats above 2 are unknown. Checked last, so an
    // error inside a track is reported first.
    if ((file.format == 0 && count != 1) || file.format > 2) {
        error = "format " + std::to_string(file.format) + " with " + std::to_string(count) + " tracks";
        return false;
    }
    return true;
}

}  // namespace rondel::smf
