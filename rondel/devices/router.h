// The tracks of a performance and the notes played on them: each track is
// bound to a device, a channel and an instrument; notes are routed there,
// scaled by the main and track volumes, spread over extra channels when the
// track has some, and remembered until they end so that nothing is left
// sounding. Every message sent passes the output tap with its time.
// Thread-safe: the script's thread, the scheduler and the input path share it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devices/instrument.h"
#include "devices/note_ledger.h"
#include "devices/output_device.h"

namespace rondel {

class Scheduler;

struct TrackSetup {
    int track = 0;    // from 1
    int device = 0;   // a device id given to addDevice
    int channel = 0;  // 0-15
    std::string instrument;
    int extended = 0;  // extra channels of the device this track may use, 0-15
    std::string name;
    bool localOff = false;  // send control 122 value 0 on open
};

class Router {
public:
    using Clock = std::function<double()>;  // milliseconds, steady
    using Tap = std::function<void(double ms, int device, const std::uint8_t *bytes,
                                   std::size_t size)>;

    // Without a scheduler, delays are not honoured (everything is sent now).
    explicit Router(Scheduler *scheduler = nullptr, Clock clock = {});
    Router(const Router &) = delete;
    Router &operator=(const Router &) = delete;

    // Devices stay owned by the caller; removing one ends what sounds on it
    // (panic "a") and closes its tracks.
    void addDevice(int id, OutputDevice *device);
    void removeDevice(int id);
    // Forgets every device without sending anything (after a panic, before
    // the devices themselves go away).
    void forgetDevices();
    bool hasDevice(int id) const;
    // A device that went away (unplugged): the notes sounding on it are
    // ended (the note-offs go nowhere, but nothing waits for them any more)
    // and it counts as silent; its tracks stay, for when it comes back.
    void deviceGone(int id);
    // The device is back: its tracks' instruments are selected again, as the
    // device may have lost them.
    void deviceBack(int id);

    bool openTrack(const TrackSetup &setup);
    bool closeTrack(int track);  // note-offs for the notes it started
    void closeTracks();
    bool isOpen(int track) const;
    TrackSetup trackSetup(int track) const;  // track 0 when not open
    bool setInstrument(int track, std::string_view text);

    // Returns a note id > 0, or 0 when the track is not open or a value is out
    // of range. A duration > 0 ends the note itself.
    int noteOn(int track, int pitch, int velocity, double delayMs = 0, double durationMs = 0);
    bool noteOff(int track, int pitch, double delayMs = 0);  // the last started of that pitch
    bool noteOffId(int id, double delayMs = 0);
    bool control(int track, int control, int value, double delayMs = 0);
    bool program(int track, int program, int bankMsb = -1, int bankLsb = -1);
    bool pitchBend(int track, int value, double delayMs = 0);  // -8192..8191
    // A raw channel message on a device (recorded like the others).
    bool send(int device, const std::uint8_t *bytes, std::size_t size);

    // 'a': note-offs for the sounding notes, then controls 64 = 0, 120 and 123
    // on every channel of every device (or of that track's channels).
    // 'n': note-offs for the notes the engine started (or that track's).
    bool allNoteOff(char mode, int track = 0);

    bool setVolume(int volume);  // 0-127, 64 leaves velocities as played
    int volume() const;
    bool setTrackVolume(int volume, int track);
    int trackVolume(int track) const;  // 64 for a track never set, -1 for track < 1
    int scaledVelocity(int track, int velocity) const;

    // Observers of every message sent (the DMX follower, a recorder), called
    // under the router's lock in sending order: they must not call back.
    int addTap(Tap tap);  // returns an id for removeTap
    void removeTap(int id);
    bool anySounding() const;
    int soundingCount(int device, int channel, int pitch) const;
    int activeNotes(int track) const;  // notes started or pending on the track

private:
    enum class State { Pending, Sounding, Ended };
    struct Note {
        int track;
        int device;
        int channel;
        int pitch;
        State state;
        std::uint64_t order;
    };
    struct Track {
        TrackSetup setup;
        Instrument instrument;
        std::vector<int> extra;  // extended channels taken so far
    };
    struct Device {
        OutputDevice *output = nullptr;
        NoteLedger ledger;
    };

    bool sendLocked(int device, const std::uint8_t *bytes, std::size_t size);
    bool sendLocked(int device, std::initializer_list<std::uint8_t> bytes);
    void startLocked(int id, int velocity);
    bool endLocked(int id);
    int chooseChannelLocked(Track &track, int pitch);
    std::vector<int> channelsLocked(const Track &track) const;
    void panicDeviceLocked(int device, const std::vector<int> &channels);
    void closeTrackLocked(int track);
    void selectInstrumentLocked(const Track &track, int channel);

    mutable std::recursive_mutex mutex_;
    Scheduler *scheduler_;
    Clock clock_;
    std::map<int, Tap> taps_;
    int nextTap_ = 1;
    std::map<int, Device> devices_;
    std::map<int, Track> tracks_;
    std::map<int, Note> notes_;  // id -> note, until it ends
    std::map<int, int> trackVolumes_;
    int volume_ = 64;
    int nextId_ = 1;
    std::uint64_t order_ = 0;
};

}  // namespace rondel
