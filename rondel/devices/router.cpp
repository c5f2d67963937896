/*
 * Turns calls on numbered tracks into MIDI bytes for the track's device. Two records run side by
 * side: notes_ holds the notes started through tracks, by id, from request to end, while each
 * device's ledger counts whatever was sent to it, raw messages included. Every message goes
 * through sendLocked, which feeds the output, the ledger and the taps in that order. A delayed
 * action is posted to the scheduler with only ids and values, and looks its note or track up again
 * when it runs, so one that has ended meanwhile is simply not found. The Locked helpers expect
 * mutex_ to be held.
 */
#include "devices/router.h"

#include <algorithm>
#include <cmath>

#include "sched/scheduler.h"

namespace rondel {
namespace {

constexpr int kDrumChannel = 9;  // General MIDI percussion: never borrowed as an extra channel

bool validData(int v) { return v >= 0 && v <= 127; }

}  // namespace

Router::Router(Scheduler *scheduler, Clock clock) : scheduler_(scheduler), clock_(std::move(clock))
{
}

void Router::addDevice(int id, OutputDevice *device)
{
    std::lock_guard lock(mutex_);
    if (!device)
        return;
    // Adding an id that already exists swaps the output but keeps the ledger, so notes counted
    // before are still owed their note-offs.
    devices_[id].output = device;
}

void Router::removeDevice(int id)
{
    // The device is erased last, because closing its tracks and the panic both send through its
    // entry in devices_.
    std::lock_guard lock(mutex_);
    if (!devices_.count(id))
        return;
    // The numbers are collected first because closeTrackLocked erases from tracks_, which would
    // invalidate the iterator of a loop over it.
    std::vector<int> gone;
    for (const auto &[number, track] : tracks_)
        if (track.setup.device == id)
            gone.push_back(number);
    for (int number : gone)
        closeTrackLocked(number);
    std::vector<int> all(16);
    for (int ch = 0; ch < 16; ++ch)
        all[ch] = ch;
    panicDeviceLocked(id, all);
    for (auto &[noteId, note] : notes_)
        if (note.device == id)
            note.state = State::Ended;
    std::erase_if(notes_, [](const auto &kv) { return kv.second.state == State::Ended; });
    devices_.erase(id);
}

void Router::forgetDevices()
{
    // Posted starts and note-offs may still run after this; they find no entry in notes_ and do
    // nothing. Track volumes and taps are kept.
    std::lock_guard lock(mutex_);
    tracks_.clear();
    notes_.clear();
    devices_.clear();
}

void Router::deviceGone(int id)
{
    std::lock_guard lock(mutex_);
    const auto device = devices_.find(id);
    if (device == devices_.end())
        return;
    // endLocked only marks a note as Ended and never erases it, which is what makes it usable
    // inside a loop over notes_; the erase_if afterwards removes the marked ones. Pending notes
    // for the device are dropped too, so they will not start later.
    for (auto &[noteId, note] : notes_)
        if (note.device == id)
            endLocked(noteId);
    std::erase_if(notes_, [](const auto &kv) { return kv.second.state == State::Ended; });
    // Also drops counts left by raw messages, which have no entry in notes_.
    device->second.ledger.clear();
}

void Router::deviceBack(int id)
{
    std::lock_guard lock(mutex_);
    if (!devices_.count(id))
        return;
    for (const auto &[number, track] : tracks_) {
        if (track.setup.device != id)
            continue;
        if (track.setup.localOff)
            sendLocked(id, {static_cast<std::uint8_t>(0xB0 | track.setup.channel), 122, 0});
        // Borrowed channels are included, since the track keeps them in extra and goes on playing
        // on them.
        for (int ch : channelsLocked(track))
            selectInstrumentLocked(track, ch);
    }
}

bool Router::hasDevice(int id) const
{
    std::lock_guard lock(mutex_);
    return devices_.count(id) > 0;
}

bool Router::sendLocked(int device, const std::uint8_t *bytes, std::size_t size)
{
    const auto it = devices_.find(device);
    if (it == devices_.end() || !it->second.output || size == 0)
        return false;
    const bool ok = it->second.output->send(bytes, size);
    // Counted even when the port refused it: a note-off is still owed then.
    it->second.ledger.record(bytes, size);
    // Taps run in order of their ids and see a message even when the device refused it. Without a
    // clock their time is 0.
    if (!taps_.empty()) {
        const double now = clock_ ? clock_() : 0.0;
        for (const auto &[id, tap] : taps_)
            tap(now, device, bytes, size);
    }
    return ok;
}

bool Router::sendLocked(int device, std::initializer_list<std::uint8_t> bytes)
{
    return sendLocked(device, bytes.begin(), bytes.size());
}

bool Router::send(int device, const std::uint8_t *bytes, std::size_t size)
{
    // Accepts status bytes 0x80 to 0xEF, the channel messages; system messages from 0xF0 up and
    // data without a status byte are turned away.
    if (!bytes || size == 0 || size > 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return false;
    std::lock_guard lock(mutex_);
    return sendLocked(device, bytes, size);
}

void Router::selectInstrumentLocked(const Track &track, int channel)
{
    for (const auto &message : instrumentMessages(track.instrument, channel))
        sendLocked(track.setup.device, message.data(), message.size());
}

bool Router::openTrack(const TrackSetup &setup)
{
    if (setup.track < 1 || setup.channel < 0 || setup.channel > 15 || setup.extended < 0 ||
        setup.extended > 15)
        return false;
    std::lock_guard lock(mutex_);
    if (!devices_.count(setup.device))
        return false;
    // Reopening a number first ends the notes of the old track, pending ones included, while its
    // old device and channel are still known.
    if (tracks_.count(setup.track))
        closeTrackLocked(setup.track);
    Track track{setup, parseInstrument(setup.instrument), {}};
    const auto channel = static_cast<std::uint8_t>(setup.channel);
    if (setup.localOff)
        sendLocked(setup.device, {static_cast<std::uint8_t>(0xB0 | channel), 122, 0});
    selectInstrumentLocked(track, setup.channel);
    tracks_[setup.track] = std::move(track);
    return true;
}

void Router::closeTrackLocked(int number)
{
    const auto it = tracks_.find(number);
    if (it == tracks_.end())
        return;
    // Sounding notes get their note-off here, and pending ones are dropped silently. This comes
    // before the track is erased, so none of its notes outlives it.
    for (auto &[id, note] : notes_)
        if (note.track == number && note.state != State::Ended)
            endLocked(id);
    std::erase_if(notes_, [](const auto &kv) { return kv.second.state == State::Ended; });
    tracks_.erase(it);
}

bool Router::closeTrack(int track)
{
    std::lock_guard lock(mutex_);
    if (!tracks_.count(track))
        return false;
    closeTrackLocked(track);
    return true;
}

void Router::closeTracks()
{
    std::lock_guard lock(mutex_);
    // closeTrackLocked erases the track it is given, so taking the first one each time empties the
    // map.
    while (!tracks_.empty())
        closeTrackLocked(tracks_.begin()->first);
}

bool Router::isOpen(int track) const
{
    std::lock_guard lock(mutex_);
    return tracks_.count(track) > 0;
}

TrackSetup Router::trackSetup(int track) const
{
    std::lock_guard lock(mutex_);
    const auto it = tracks_.find(track);
    return it == tracks_.end() ? TrackSetup{} : it->second.setup;
}

bool Router::setInstrument(int number, std::string_view text)
{
    std::lock_guard lock(mutex_);
    const auto it = tracks_.find(number);
    if (it == tracks_.end())
        return false;
    // Both forms are stored: the text for trackSetup, the parsed one for channels borrowed later
    // and for deviceBack.
    it->second.setup.instrument = std::string(text);
    it->second.instrument = parseInstrument(text);
    for (int ch : channelsLocked(it->second))
        selectInstrumentLocked(it->second, ch);
    return true;
}

std::vector<int> Router::channelsLocked(const Track &track) const
{
    // The main channel comes first, so chooseChannelLocked prefers it over the borrowed ones.
    std::vector<int> out{track.setup.channel};
    out.insert(out.end(), track.extra.begin(), track.extra.end());
    return out;
}

int Router::chooseChannelLocked(Track &track, int pitch)
{
    // A channel is busy only when this track already sounds the same pitch on it; other pitches
    // can share it. With pitch 60 sounding on channel 0, a 64 still goes to channel 0, but a
    // second 60 needs another channel.
    const auto busy = [&](int channel) {
        return std::any_of(notes_.begin(), notes_.end(), [&](const auto &kv) {
            const Note &n = kv.second;
            return n.track == track.setup.track && n.state == State::Sounding &&
                   n.channel == channel && n.pitch == pitch;
        });
    };
    for (int ch : channelsLocked(track))
        if (!busy(ch))
            return ch;
    if (static_cast<int>(track.extra.size()) < track.setup.extended) {
        // Borrow a channel of the same device that no open track plays on.
        std::set<int> used{kDrumChannel};
        for (const auto &[n, other] : tracks_) {
            if (other.setup.device != track.setup.device)
                continue;
            used.insert(other.setup.channel);
            used.insert(other.extra.begin(), other.extra.end());
        }
        for (int ch = 0; ch < 16; ++ch) {
            if (used.count(ch))
                continue;
            track.extra.push_back(ch);
            // The borrowed channel gets the track's instrument before its first note. It stays in
            // extra until the track closes, so later notes reuse it without selecting again.
            selectInstrumentLocked(track, ch);
            return ch;
        }
    }
    return -1;  // every channel of the track holds this pitch: re-strike
}

int Router::noteOn(int number, int pitch, int velocity, double delayMs, double durationMs)
{
    if (!validData(pitch))
        return 0;
    // A velocity of 0 is raised to 1, because a note-on with velocity 0 means note-off in MIDI.
    velocity = std::clamp(velocity, 1, 127);
    std::lock_guard lock(mutex_);
    const auto it = tracks_.find(number);
    if (it == tracks_.end())
        return 0;
    const int id = nextId_++;
    if (nextId_ <= 0)
        nextId_ = 1;
    // The note is entered as Pending before anything is sent, so its id can cancel it during the
    // delay. Device and channel are provisional; startLocked sets the final ones.
    notes_[id] = Note{number, it->second.setup.device, it->second.setup.channel, pitch, State::Pending,
                      order_++};
    // A delay that is zero, negative, NaN or infinite counts as none, and such a duration leaves
    // the note sounding until something else ends it. With a delay of 500 and a duration of 200,
    // the note-off is posted when the note starts and so falls at about 700 ms.
    const bool later = scheduler_ && std::isfinite(delayMs) && delayMs > 0;
    const double duration = scheduler_ && std::isfinite(durationMs) && durationMs > 0 ? durationMs : 0;
    // The duration counts from the moment the note really starts.
    const auto start = [this, id, velocity, duration] {
        // The lock is taken again because the scheduler may run this later on its own. When
        // start() is called directly below, noteOn already holds it, which works because the mutex
        // is recursive.
        std::lock_guard inner(mutex_);
        startLocked(id, velocity);
        if (duration > 0 && notes_.count(id))
            scheduler_->post(duration, [this, id] { noteOffId(id); }, true);
    };
    if (later) {
        // When post returns false the start will not come, so the pending entry is removed and
        // activeNotes does not count it.
        if (!scheduler_->post(delayMs, start))
            notes_.erase(id);
    } else {
        start();
    }
    return id;
}

void Router::startLocked(int id, int velocity)
{
    const auto it = notes_.find(id);
    // A note cancelled during its delay has no entry any more, and nothing is sent for it.
    if (it == notes_.end() || it->second.state != State::Pending)
        return;
    Note &note = it->second;
    const auto track = tracks_.find(note.track);
    if (track == tracks_.end()) {
        notes_.erase(it);
        return;
    }
    int channel = chooseChannelLocked(track->second, note.pitch);
    if (channel < 0) {
        // Re-strike: end the oldest note of that pitch on the track's main channel.
        channel = track->second.setup.channel;
        int oldest = 0;
        // Starting from the largest value lets the first candidate win the comparison; after that
        // the smallest order, the note that started earliest, is kept. Ending it before the new
        // note-on keeps note-ons and note-offs of that pitch paired.
        std::uint64_t order = UINT64_MAX;
        for (const auto &[otherId, other] : notes_)
            if (other.track == note.track && other.state == State::Sounding &&
                other.channel == channel && other.pitch == note.pitch && other.order < order) {
                oldest = otherId;
                order = other.order;
            }
        if (oldest)
            endLocked(oldest);
    }
    // Volumes are applied when the note starts, so a change made during its delay still counts.
    const int scaled = scaledVelocity(note.track, velocity);
    if (scaled == 0) {  // a volume of 0 silences the note
        notes_.erase(id);
        return;
    }
    note.channel = channel;
    note.device = track->second.setup.device;
    note.state = State::Sounding;
    // A fresh number is taken at the actual start, so order follows the sequence of starts and not
    // of requests. noteOff and the re-strike above depend on this when notes have different
    // delays.
    note.order = order_++;
    sendLocked(note.device, {static_cast<std::uint8_t>(0x90 | channel),
                             static_cast<std::uint8_t>(note.pitch),
                             static_cast<std::uint8_t>(scaled)});
}

bool Router::endLocked(int id)
{
    const auto it = notes_.find(id);
    if (it == notes_.end())
        return false;
    Note &note = it->second;
    // Only a sounding note has sent a note-on, so a pending one is ended without a message. The
    // result is true for both and false for a note that had already ended, so a note-off is sent
    // at most once per note.
    if (note.state == State::Sounding)
        sendLocked(note.device, {static_cast<std::uint8_t>(0x80 | note.channel),
                                 static_cast<std::uint8_t>(note.pitch), 0});
    const bool was = note.state != State::Ended;
    note.state = State::Ended;
    return was;
}

bool Router::noteOffId(int id, double delayMs)
{
    if (scheduler_ && std::isfinite(delayMs) && delayMs > 0) {
        std::lock_guard lock(mutex_);
        if (!notes_.count(id))
            return false;
        // True here means that the note-off was posted, not that the note has ended.
        return scheduler_->post(delayMs, [this, id] { noteOffId(id); }, true);
    }
    std::lock_guard lock(mutex_);
    const bool ended = endLocked(id);
    // Erasing the id also cancels a pending note, since its posted start will not find it.
    notes_.erase(id);
    return ended;
}

bool Router::noteOff(int number, int pitch, double delayMs)
{
    std::lock_guard lock(mutex_);
    int last = 0;
    std::uint64_t order = 0;
    // Picks the highest order among the sounding notes. If pitch 60 was started twice on different
    // channels, the first call ends the second note and the next call ends the first. A pending
    // note is not considered; it can be cancelled through noteOffId.
    for (const auto &[id, note] : notes_)
        if (note.track == number && note.pitch == pitch && note.state == State::Sounding &&
            (last == 0 || note.order > order)) {
            last = id;
            order = note.order;
        }
    if (last == 0)
        return false;
    return noteOffId(last, delayMs);
}

bool Router::control(int number, int control, int value, double delayMs)
{
    // Values are checked before the delay, so the caller learns of a bad one at once. Whether the
    // track is open is checked only when a delayed call runs.
    if (!validData(control) || !validData(value))
        return false;
    if (scheduler_ && std::isfinite(delayMs) && delayMs > 0)
        return scheduler_->post(delayMs, [this, number, control, value] {
            // The captured value named control hides the method of the same name, hence the
            // explicit this.
            this->control(number, control, value);
        });
    std::lock_guard lock(mutex_);
    const auto it = tracks_.find(number);
    if (it == tracks_.end())
        return false;
    for (int ch : channelsLocked(it->second))
        sendLocked(it->second.setup.device, {static_cast<std::uint8_t>(0xB0 | ch),
                                            static_cast<std::uint8_t>(control),
                                            static_cast<std::uint8_t>(value)});
    return true;
}

bool Router::program(int number, int program, int bankMsb, int bankLsb)
{
    if (!validData(program) || bankMsb > 127 || bankLsb > 127)
        return false;
    std::lock_guard lock(mutex_);
    const auto it = tracks_.find(number);
    if (it == tracks_.end())
        return false;
    Instrument &instrument = it->second.instrument;
    instrument.program = program;
    // Any negative bank number is stored as -1.
    instrument.bankMsb = bankMsb < 0 ? -1 : bankMsb;
    instrument.bankLsb = bankLsb < 0 ? -1 : bankLsb;
    // The controls of the previous instrument are dropped, so they are not part of the instrument
    // sent below, to channels borrowed later or after deviceBack.
    instrument.controls.clear();
    for (int ch : channelsLocked(it->second))
        selectInstrumentLocked(it->second, ch);
    return true;
}

bool Router::pitchBend(int number, int value, double delayMs)
{
    if (value < -8192 || value > 8191)
        return false;
    if (scheduler_ && std::isfinite(delayMs) && delayMs > 0)
        return scheduler_->post(delayMs, [this, number, value] { pitchBend(number, value); });
    std::lock_guard lock(mutex_);
    const auto it = tracks_.find(number);
    if (it == tracks_.end())
        return false;
    // Shifts the range to 0..16383 and splits it into two 7-bit halves, low one first. A bend of 0
    // gives 8192, sent as 0 and 64; 1000 gives 9192, sent as 104 and 71.
    const int raw = value + 8192;
    for (int ch : channelsLocked(it->second))
        sendLocked(it->second.setup.device, {static_cast<std::uint8_t>(0xE0 | ch),
                                            static_cast<std::uint8_t>(raw & 0x7F),
                                            static_cast<std::uint8_t>(raw >> 7)});
    return true;
}

void Router::panicDeviceLocked(int device, const std::vector<int> &channels)
{
    const auto it = devices_.find(device);
    if (it == devices_.end())
        return;
    // sounding() returns a separate list, so the ledger can change while the note-offs go out.
    for (const auto &[ch, pitch] : it->second.ledger.sounding()) {
        if (std::find(channels.begin(), channels.end(), ch) == channels.end())
            continue;
        // One note-off is sent for each unmatched note-on: a count of 3 gives three. The count is
        // read once at the start, since every send lowers it.
        for (int n = it->second.ledger.count(ch, pitch); n > 0; --n)
            sendLocked(device, {static_cast<std::uint8_t>(0x80 | ch),
                                static_cast<std::uint8_t>(pitch), 0});
    }
    for (int ch : channels) {
        const auto status = static_cast<std::uint8_t>(0xB0 | ch);
        // Control 64 at 0 releases the sustain pedal, which could otherwise hold notes after their
        // note-off. 120 and 123 then silence what the ledger does not know of.
        sendLocked(device, {status, 64, 0});
        sendLocked(device, {status, 120, 0});
        sendLocked(device, {status, 123, 0});
    }
}

bool Router::allNoteOff(char mode, int track)
{
    if (mode != 'a' && mode != 'n')
        return false;
    std::lock_guard lock(mutex_);
    if (track > 0) {
        const auto it = tracks_.find(track);
        if (it == tracks_.end())
            return false;
        // The track's notes are ended first, which lowers the ledger, so the panic does not send
        // their note-offs a second time.
        for (auto &[id, note] : notes_)
            if (note.track == track)
                endLocked(id);
        if (mode == 'a')
            panicDeviceLocked(it->second.setup.device, channelsLocked(it->second));
    } else {
        // Mode 'n' ends the known notes and then sends note-offs for what the ledgers still count,
        // such as notes started by raw messages. Unlike 'a', it sends no controls.
        for (auto &[id, note] : notes_)
            endLocked(id);
        for (auto &[id, device] : devices_) {
            if (mode == 'a') {
                std::vector<int> all(16);
                for (int ch = 0; ch < 16; ++ch)
                    all[ch] = ch;
                panicDeviceLocked(id, all);
            } else {
                for (const auto &[ch, pitch] : device.ledger.sounding())
                    for (int n = device.ledger.count(ch, pitch); n > 0; --n)
                        sendLocked(id, {static_cast<std::uint8_t>(0x80 | ch),
                                        static_cast<std::uint8_t>(pitch), 0});
            }
        }
    }
    std::erase_if(notes_, [](const auto &kv) { return kv.second.state == State::Ended; });
    return true;
}

bool Router::setVolume(int volume)
{
    if (!validData(volume))
        return false;
    std::lock_guard lock(mutex_);
    volume_ = volume;
    return true;
}

int Router::volume() const
{
    std::lock_guard lock(mutex_);
    return volume_;
}

bool Router::setTrackVolume(int volume, int track)
{
    if (!validData(volume) || track < 1)
        return false;
    std::lock_guard lock(mutex_);
    // The track need not be open, and the volume outlasts closing and reopening it.
    trackVolumes_[track] = volume;
    return true;
}

int Router::trackVolume(int track) const
{
    if (track < 1)
        return -1;
    std::lock_guard lock(mutex_);
    const auto it = trackVolumes_.find(track);
    return it == trackVolumes_.end() ? 64 : it->second;
}

int Router::scaledVelocity(int track, int velocity) const
{
    std::lock_guard lock(mutex_);
    const auto it = trackVolumes_.find(track);
    const int trackVolume = it == trackVolumes_.end() ? 64 : it->second;
    // 4096 is 64 * 64, so two volumes of 64 leave the velocity unchanged. Velocity 100 with a main
    // volume of 64 and a track volume of 32 gives 50.
    const long scaled = std::lround(static_cast<double>(velocity) * volume_ * trackVolume / 4096.0);
    // Only a volume of 0 gives 0, which startLocked takes as silence. Any other result is kept
    // within 1..127, so a very soft note does not round down to a note-off.
    if (volume_ == 0 || trackVolume == 0)
        return 0;
    return static_cast<int>(std::clamp<long>(scaled, 1, 127));
}

int Router::addTap(Tap tap)
{
    std::lock_guard lock(mutex_);
    if (!tap)
        return 0;
    const int id = nextTap_++;
    taps_[id] = std::move(tap);
    return id;
}

void Router::removeTap(int id)
{
    // Sending holds the same lock, so once this returns to another thread the tap is no longer
    // being called.
    std::lock_guard lock(mutex_);
    taps_.erase(id);
}

bool Router::anySounding() const
{
    std::lock_guard lock(mutex_);
    // Asks the ledgers and not notes_, so notes sent as raw messages count too.
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const auto &kv) { return kv.second.ledger.anySounding(); });
}

int Router::soundingCount(int device, int channel, int pitch) const
{
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second.ledger.count(channel, pitch);
}

int Router::activeNotes(int track) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(notes_.begin(), notes_.end(), [&](const auto &kv) {
        // A note ended by a re-strike can remain in the map as Ended until its own note-off or a
        // later sweep, so it has to be left out here.
        return kv.second.track == track && kv.second.state != State::Ended;
    }));
}

}  // namespace rondel
