// The engine's device layer: MIDI in and out, SF2 sound and audio, DMX,
// timed output, the tracks, the selectors and the input path. The luabass
// bindings (lua/wrap_luabass.cpp) call the operations below; they know
// nothing of Lua themselves.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_layer.h"
#include "devices/router.h"
#include "devices/selectors.h"

namespace rondel {

class DmxOutput;
class MidiSystem;
class Recorder;
class Scheduler;
class Synth;

class EngineDevices final : public DeviceLayer {
public:
    explicit EngineDevices(Host &host);
    ~EngineDevices() override;

    // DeviceLayer
    bool open(bool openDevices) override;
    void close() override;
    void reload() override;
    void tick() override;
    void pushModule(lua_State *L) override;
    bool midiInOpen(std::span<const int> indexes) override;
    bool selectorSet(int selector, int action, char kind, int device, int channel,
                     std::string_view event, std::span<const int> range, bool stopOnMatch,
                     std::string_view parameter) override;
    bool selectorTrigger(int selector, int device, int channel, int type, int data1,
                         int data2) override;
    void inputReplay(int device, int type, int channel, int data1, int data2) override;
    bool takeDeviceEvent(DeviceEvent &event) override;

    // Device events kept for the program, the oldest dropped beyond this.
    static constexpr size_t kMaxDeviceEvents = 64;

    Host &host() { return host_; }
    Router &router() { return *router_; }
    void log(std::string_view line) { host_.log(line); }

    // MIDI ports, 1-based; "" after the last.
    std::string midiInName(int n);
    std::string midiOutName(int n);
    bool openMidiOut(int n);

    // Tracks. Channel 1-16; MIDI output number 1-based; a sound font by path.
    bool openMidiTrack(int track, int channel, std::string_view instrument, int output,
                       int extended, std::string_view name, bool localOff);
    bool openViTrack(int track, int channel, std::string_view instrument, const std::string &path,
                     int extended);
    void closeTracks();

    // Audio: names 1-based, "" after the last.
    std::string audioName(int n);
    void audioDefaultDevice(int n);
    void audioSet(int n, int periodMs, int bufferMs);
    void audioClose();
    bool soundPlay(const std::string &path);
    // The sound fonts' output level, 0 to 127 (100: as calibrated); false
    // out of range.
    bool setSoundLevel(int level);
    int soundLevel() const;
    int programCount(const std::string &path);

    // DMX: ports from 0, "" after the last.
    std::string dmxName(int n);
    bool openDmx(int port, int channels);
    void setDmx(int tenuto, int ramping, std::optional<std::string> tracks,
                std::optional<std::string> map);
    bool dmx(int channel, int level, double delayMs);

    // Recording what is sent, as a MIDI file (record/engine_record.cpp). A
    // recording that runs is finished first; closing the engine finishes it.
    bool recordStart(const std::string &path, int format);
    bool recordStop(std::string &error);
    bool recording() const;
    double recordStartMs() const { return recordStartMs_; }

private:
    // One input message through the path: selectors, then onMidiIn. Takes the
    // engine lock.
    void dispatch(const InputMessage &message, int firstSelector, bool deliverToHost);
    void onInput(int device, double timeMs, const std::uint8_t *bytes, std::size_t size);
    void runAction(const SelectorTable::Match &match, const InputMessage &message);
    void callOnMidiIn(const InputMessage &message);
    void onDeviceChange(int change, int device, const std::string &name);
    void startAudio();
    void followDmx(int device, const std::uint8_t *bytes, std::size_t size);
    std::vector<std::string> dmxPorts();

    Host &host_;
    bool devicesOpen_ = false;
    bool closed_ = false;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<Router> router_;
    std::unique_ptr<MidiSystem> midi_;
    std::unique_ptr<Synth> synth_;
    std::unique_ptr<DmxOutput> dmx_;
    std::unique_ptr<Recorder> recorder_;
    std::string recordPath_;
    int recordTap_ = 0;
    double recordStartMs_ = 0;
    SelectorTable selectors_;
    std::set<int> unknownActions_;  // selectors already logged as naming no action

    std::mutex eventsMutex_;
    std::deque<DeviceEvent> events_;

    std::mutex stateMutex_;  // what the tap (any thread) reads
    std::map<std::pair<int, int>, int> trackOfChannel_;  // (device, channel) -> track
    std::map<std::string, int> viDevices_;             // sound font path -> device id
    std::map<int, std::pair<int, int>> audioTiming_;   // audio device -> (period, buffer)
    int audioDevice_ = 0;                              // 1-based, 0: none chosen
    std::vector<std::string> dmxExtra_;                // RONDEL_DMX_PORTS
    std::vector<std::string> audioNames_;              // empty: not asked yet
};

}  // namespace rondel
