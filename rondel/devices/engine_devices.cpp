/*
 * Puts MIDI ports, sound fonts, audio, DMX and timed output behind one device layer that Lua and
 * the host program call. Output goes from a track through the router, whose tap also hands note
 * messages to DMX. Input goes from the MIDI callback to the host, then to the Lua actions of the
 * matching selectors, then to onMidiIn unless a selector stopped it. open() makes the parts the
 * other operations work on, and close() silences the sources of messages before it closes what
 * they sound on. The engine lock guards Lua, stateMutex_ the maps the tap reads, and eventsMutex_
 * the queue of device changes.
 */
#include "devices/engine_devices.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>

#include "dmx/dmx_output.h"
#include "midi/midi_system.h"
#include "record/recorder.h"
#include "rondel.h"
#include "sched/scheduler.h"
#include "synth/synth.h"

namespace rondel {

void pushLuabass(lua_State *L, EngineDevices &devices);  // lua/wrap_luabass.cpp

namespace {

// Sound fonts get device ids above any MIDI output number.
constexpr int kFirstViDevice = 1000;

}  // namespace

EngineDevices::EngineDevices(Host &host) : host_(host) {}

// close() returns at once when closed_ is set, so an owner may close the layer first or simply
// destroy it.
EngineDevices::~EngineDevices() { close(); }

bool EngineDevices::open(bool openDevices)
{
    devicesOpen_ = openDevices;
    // Made before the router, which keeps a plain pointer to it. The members are declared in the
    // same order, so the router is also destroyed first.
    scheduler_ = std::make_unique<Scheduler>();
    router_ = std::make_unique<Router>(scheduler_.get(), [this] { return host_.nowMs(); });
    // The tap is in place before dmx_ exists, which is why followDmx tests the pointer.
    router_->addTap([this](double, int device, const std::uint8_t *b, std::size_t n) {
        followDmx(device, b, n);
    });
    const auto log = [this](std::string_view line) { host_.log(line); };
    midi_ = std::make_unique<MidiSystem>(log, [this] { return host_.nowMs(); });
    // The change travels as an int because the header only forward-declares MidiSystem and cannot
    // name its nested enum. onDeviceChange casts it back.
    midi_->setChangeHandler([this](MidiSystem::Change change, int device, const std::string &name) {
        onDeviceChange(static_cast<int>(change), device, name);
    });
    synth_ = std::make_unique<Synth>(log);
    dmx_ = std::make_unique<DmxOutput>(log);
    // Serial ports given by path (a fixed link to a USB adapter, a
    // pseudo-terminal), after those the system lists.
    dmxExtra_.clear();
    // The variable is a list separated by colons, and empty parts are skipped. With "a::b" the
    // first round adds "a" and leaves ":b", the second finds a colon at 0 and adds nothing, and
    // the third finds no colon, adds "b" and ends the loop.
    if (const char *extra = std::getenv("RONDEL_DMX_PORTS")) {
        std::string_view rest(extra);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            if (colon != 0)
                dmxExtra_.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    // With null devices the objects above still exist, so calls that go through their pointers
    // have something to work on. No MIDI system is opened, and devicesOpen_ keeps startAudio and
    // dmxPorts from reaching hardware.
    if (!openDevices) {
        host_.log("devices : null devices");
        return true;
    }
    const MidiApi api = chooseMidiApi();
    // A machine without MIDI is not a failed opening: the result is true either way, and sound
    // fonts and DMX remain usable.
    if (midi_->open(api))
        host_.log(std::string("Midi : ") + midiApiName(api));
    else
        host_.log("Midi : no MIDI system, MIDI lists are empty");
    return true;
}

void EngineDevices::close()
{
    if (closed_)
        return;
    // Set before the work starts, so a second call does nothing. From here on openViTrack and
    // startAudio refuse, and reload() sends no note-offs.
    closed_ = true;
    // Each part is checked: an opening that failed half way (a thread that
    // could not be made) leaves the later ones unmade.
    //
    // What runs on its own first: the watcher of devices, the inputs and
    // their dispatcher, joined here (it may be waiting for the engine lock,
    // which the caller does not hold), so that no message taken from an
    // input can play a note after the panic below.
    if (midi_)
        midi_->stop();
    // Pending note-offs are sent, then whatever still sounds is ended.
    if (scheduler_)
        scheduler_->close();
    if (router_) {
        router_->allNoteOff('a');
        router_->closeTracks();
        // Stopped after the note-offs above, so that they can still reach the recording, and
        // before the router forgets its devices. A failure to finish the file is logged and does
        // not hold up the rest of the closing.
        if (recording()) {
            std::string error;
            if (!recordStop(error))
                host_.log("outRecordStop : " + error);
        }
        // The router holds plain pointers to outputs that midi_ and synth_ handed out, so it lets
        // go of them before those two are shut down below.
        router_->forgetDevices();
    }
    {
        std::lock_guard lock(stateMutex_);
        trackOfChannel_.clear();
        viDevices_.clear();
    }
    if (dmx_)
        dmx_->close();
    if (synth_)
        synth_->stopAudio();
    if (midi_)
        midi_->close();
    // The objects stay until the layer goes: a call that still comes finds
    // closed devices, not missing ones.
}

void EngineDevices::reload()
{
    // The notes the old script started would have no one to end them. Timed
    // output, the tracks, the selectors and a recording go on.
    if (router_ && !closed_)
        router_->allNoteOff('n');
}

void EngineDevices::tick()
{
    // What the audio thread finished with is freed here, not there.
    if (synth_)
        synth_->collect();
}

void EngineDevices::pushModule(lua_State *L) { pushLuabass(L, *this); }

// ---------------------------------------------------------------- MIDI

std::string EngineDevices::midiInName(int n)
{
    const auto names = midi_->inputNames();
    // Testing n >= 1 first matters for 0, which would pass the size test and then index with -1
    // turned into a huge number. With two ports, 1 and 2 give names, while 0, 3 and negative
    // numbers give "".
    return n >= 1 && static_cast<size_t>(n) <= names.size() ? names[static_cast<size_t>(n - 1)] : "";
}

std::string EngineDevices::midiOutName(int n)
{
    const auto names = midi_->outputNames();
    return n >= 1 && static_cast<size_t>(n) <= names.size() ? names[static_cast<size_t>(n - 1)] : "";
}

bool EngineDevices::openMidiOut(int n)
{
    // An output the router already has is shared, so several tracks can play on one port without
    // opening it again.
    if (router_->hasDevice(n))
        return true;
    // Scripts and the router count outputs from 1, MidiSystem from 0: output 1 here is
    // openOutput(0), but it is registered with the router as 1. onDeviceChange makes the opposite
    // step.
    OutputDevice *out = n >= 1 ? midi_->openOutput(n - 1) : nullptr;
    if (!out) {
        host_.log("Midi-Out : cannot open output #" + std::to_string(n));
        return false;
    }
    router_->addDevice(n, out);
    return true;
}

bool EngineDevices::midiInOpen(std::span<const int> indexes)
{
    const bool ok = midi_->openInputs(
        indexes, [this](int device, double ms, const std::uint8_t *b, std::size_t n) {
            onInput(device, ms, b, n);
        });
    if (!ok)
        host_.log("Midi-In : not every input could be opened");
    return ok;
}

// ---------------------------------------------------------------- tracks

bool EngineDevices::openMidiTrack(int track, int channel, std::string_view instrument, int output,
                                  int extended, std::string_view name, bool localOff)
{
    if (channel < 1 || channel > 16 || track < 1) {
        host_.log("outTrackOpenMidi : bad track " + std::to_string(track) + " or channel " +
                  std::to_string(channel));
        return false;
    }
    // The output comes first because the track refers to it by number. If the router then refuses
    // the track, the output stays open for a later attempt.
    if (!openMidiOut(output))
        return false;
    TrackSetup setup;
    setup.track = track;
    setup.device = output;
    // Kept as 0-15, the low four bits of a status byte. Channel 10 from a script becomes 9, and
    // trackOfChannel_ must use the same form or followDmx would not find the track.
    setup.channel = channel - 1;
    setup.instrument = std::string(instrument);
    setup.extended = std::clamp(extended, 0, 15);
    setup.name = std::string(name);
    setup.localOff = localOff;
    if (!router_->openTrack(setup))
        return false;
    // Locked only after openTrack has returned: the tap runs under the router's lock and then
    // takes stateMutex_, so calling the router with stateMutex_ held would reverse that order and
    // could deadlock. A later track on the same output and channel replaces the earlier one in the
    // map.
    std::lock_guard lock(stateMutex_);
    trackOfChannel_[{output, channel - 1}] = track;
    return true;
}

bool EngineDevices::openViTrack(int track, int channel, std::string_view instrument,
                                const std::string &path, int extended)
{
    if (channel < 1 || channel > 16 || track < 1 || closed_)
        return false;
    // 0 can mean "not loaded yet" because font ids start at kFirstViDevice.
    int id = 0;
    {
        std::lock_guard lock(stateMutex_);
        if (auto it = viDevices_.find(path); it != viDevices_.end())
            id = it->second;
    }
    if (id == 0) {
        // Loading a font can take long, so it happens with stateMutex_ released; otherwise each
        // note passing the DMX tap could wait for it.
        OutputDevice *font = synth_->load(path);
        if (!font) {
            host_.log("outTrackOpenVi : cannot load " + path);
            return false;
        }
        {
            std::lock_guard lock(stateMutex_);
            // The first font gets 1000, the second 1001. Entries are not removed one by one, only
            // all together in close(), so the map's size does not give an id twice.
            id = kFirstViDevice + static_cast<int>(viDevices_.size());
            viDevices_[path] = id;
        }
        // Outside stateMutex_: the router's tap takes it under the router's lock.
        router_->addDevice(id, font);
    }
    // Audio starts with the first use of a sound font or sound, not in open(). An empty driver
    // name is taken to mean that none is running.
    if (devicesOpen_ && synth_->audioDriver().empty())
        startAudio();
    TrackSetup setup;
    setup.track = track;
    setup.device = id;
    setup.channel = channel - 1;
    setup.instrument = std::string(instrument);
    setup.extended = std::clamp(extended, 0, 15);
    if (!router_->openTrack(setup))
        return false;
    std::lock_guard lock(stateMutex_);
    trackOfChannel_[{id, channel - 1}] = track;
    return true;
}

void EngineDevices::closeTracks()
{
    // The router closes its tracks while the map is still filled, so a note-off sent on the way
    // can be matched to its track by the tap. viDevices_ is kept, so a font that is used again
    // needs no second load.
    router_->closeTracks();
    std::lock_guard lock(stateMutex_);
    trackOfChannel_.clear();
}

// ---------------------------------------------------------------- audio

std::string EngineDevices::audioName(int n)
{
    // The list is asked for name by name: it is made once per audio opening.
    if (audioNames_.empty())
        audioNames_ = synth_->audioNames();
    return n >= 1 && static_cast<size_t>(n) <= audioNames_.size()
               ? audioNames_[static_cast<size_t>(n - 1)]
               : "";
}

// Starts the synth on the chosen device with the timing stored for it. It does nothing with null
// devices or after close(), so callers need not test for either.
void EngineDevices::startAudio()
{
    if (!devicesOpen_ || closed_)
        return;
    if (audioNames_.empty())
        audioNames_ = synth_->audioNames();
    const auto &names = audioNames_;
    // A choice outside the list falls back to the first entry. With three names, 3 picks names[2],
    // while 0 and 4 both pick names[0]. The timing below is looked up under the number really
    // used, not the one asked for.
    const int n = audioDevice_ >= 1 && static_cast<size_t>(audioDevice_) <= names.size()
                      ? audioDevice_
                      : 1;  // "default"
    // Used when audioSet has stored nothing for this device.
    int period = 25, buffer = 25;
    {
        std::lock_guard lock(stateMutex_);
        if (auto it = audioTiming_.find(n); it != audioTiming_.end())
            std::tie(period, buffer) = it->second;
    }
    synth_->startAudio(names[static_cast<size_t>(n - 1)], period, buffer);
}

void EngineDevices::audioDefaultDevice(int n)
{
    // The choice is remembered even when audio cannot start now, so a later startAudio uses it.
    audioDevice_ = n;
    if (n == 0) {
        synth_->stopAudio();
        return;
    }
    startAudio();
}

void EngineDevices::audioSet(int n, int periodMs, int bufferMs)
{
    {
        std::lock_guard lock(stateMutex_);
        // A period of 0 becomes 1 and one of 900 becomes 500. The buffer may be negative, down to
        // -500, and goes to the synth as it is.
        audioTiming_[n] = {std::clamp(periodMs, 1, 500), std::clamp(bufferMs, -500, 500)};
    }
    // Timing for a device that is not chosen waits in the map until startAudio picks that device.
    if (n == audioDevice_)
        startAudio();
}

void EngineDevices::audioClose()
{
    synth_->stopAudio();
    // An empty list means "ask again", so the next audioName or startAudio gets a fresh one from
    // the synth.
    audioNames_.clear();
}

bool EngineDevices::soundPlay(const std::string &path)
{
    if (devicesOpen_ && synth_->audioDriver().empty())
        startAudio();
    return synth_->playSound(path);
}

int EngineDevices::programCount(const std::string &path) { return Synth::programCount(path); }

bool EngineDevices::setSoundLevel(int level)
{
    if (level < 0 || level > 127)
        return false;
    synth_->setLevel(level);
    return true;
}

int EngineDevices::soundLevel() const { return synth_->level(); }

// ---------------------------------------------------------------- DMX

std::vector<std::string> EngineDevices::dmxPorts()
{
    if (!devicesOpen_)
        return {};
    // The list is built anew on each call, so a port number holds only as long as the set of ports
    // does not change. The extra ports come last and shift when the system lists more or fewer.
    auto ports = listSerialPorts();
    ports.insert(ports.end(), dmxExtra_.begin(), dmxExtra_.end());
    return ports;
}

std::string EngineDevices::dmxName(int n)
{
    const auto ports = dmxPorts();
    return n >= 0 && static_cast<size_t>(n) < ports.size() ? ports[static_cast<size_t>(n)] : "";
}

bool EngineDevices::openDmx(int port, int channels)
{
    const auto ports = dmxPorts();
    // The upper limit of 512 is the number of channels in one DMX universe. With null devices the
    // port list is empty, so any port number fails here before a serial link is tried.
    if (port < 0 || static_cast<size_t>(port) >= ports.size() || channels < 1 || channels > 512)
        return false;
    std::string error;
    auto link = openSerialLink(ports[static_cast<size_t>(port)], error);
    if (!link) {
        host_.log("DMX : " + error);
        return false;
    }
    return dmx_->open(std::move(link), channels);
}

void EngineDevices::setDmx(int tenuto, int ramping, std::optional<std::string> tracks,
                           std::optional<std::string> map)
{
    // Following needs both the tracks and the map. If just one of them is given it is ignored, and
    // the call changes the timing alone.
    if (tracks && map)
        dmx_->setFollow(tenuto, ramping, *tracks, *map);
    else
        dmx_->setTiming(tenuto, ramping);
}

bool EngineDevices::dmx(int channel, int level, double delayMs)
{
    if (channel < 0 || channel >= dmx_->channels() || level < 0 || level > 255)
        return false;
    // A delay that is zero, negative, infinite or not a number sets the level at once. For a
    // posted change the result tells whether it was queued; what setLevel returns later is
    // dropped, which is why the ranges are tested beforehand.
    if (std::isfinite(delayMs) && delayMs > 0)
        return scheduler_->post(delayMs, [this, channel, level] { dmx_->setLevel(channel, level); });
    return dmx_->setLevel(channel, level);
}

void EngineDevices::followDmx(int device, const std::uint8_t *b, std::size_t n)
{
    // Called by the router for every message it sends (under its lock).
    if (n < 3 || !dmx_ || !dmx_->isOpen())
        return;
    // For the bytes 0x92 60 100 the kind is 0x90 and the channel 2, so the track is looked up
    // under {device, 2} and note(60, 100) follows. For 0x82 60 64 the level passed is 0, as the
    // release velocity plays no part.
    const int kind = b[0] & 0xF0;
    if (kind != 0x90 && kind != 0x80)
        return;
    int track = 0;
    {
        // Held just for the lookup, so that the calls into dmx_ run without it.
        std::lock_guard lock(stateMutex_);
        const auto it = trackOfChannel_.find({device, b[0] & 0x0F});
        if (it == trackOfChannel_.end())
            return;
        track = it->second;
    }
    if (dmx_->follows(track))
        dmx_->note(b[1], kind == 0x90 ? b[2] : 0);
}

// ---------------------------------------------------------------- input path

bool EngineDevices::selectorSet(int selector, int action, char kind, int device, int channel,
                                std::string_view event, std::span<const int> range,
                                bool stopOnMatch, std::string_view parameter)
{
    if (kind == 'x') {
        selectors_.clear();
        // With the selectors gone their numbers can be given to others, so an unknown action may
        // be logged once more.
        unknownActions_.clear();
        return true;
    }
    if (kind != 'b')
        return false;
    Selector s;
    s.action = action;
    s.device = device;
    s.channel = channel;
    s.kind = eventKindFromName(event);
    // An empty range gives 0 to 0, {60} gives 60 to 60, and {60, 72} gives 60 to 72. Further
    // values are ignored.
    s.min = range.size() >= 1 ? range[0] : 0;
    s.max = range.size() >= 2 ? range[1] : s.min;
    s.stop = stopOnMatch;
    s.parameter = std::string(parameter);
    return selectors_.set(selector, s);
}

bool EngineDevices::selectorTrigger(int selector, int device, int channel, int type, int data1,
                                    int data2)
{
    // The selector runs as if its message had come in, without testing whether the message matches
    // it. Unless it stops, the later selectors are matched in the usual way and onMidiIn may
    // follow. Working on a copy keeps this run the same if the action changes the table.
    Selector s;
    if (!selectors_.get(selector, s))
        return false;
    // Values out of range are wrapped, not refused: data1 130 becomes 2 and channel 16 becomes 0.
    const InputMessage message{device, type, channel & 0x0F, data1 & 0x7F, data2 & 0x7F,
                               host_.nowMs()};
    runAction({selector, s}, message);
    if (!s.stop)
        dispatch(message, selector + 1, false);
    return true;
}

void EngineDevices::inputReplay(int device, int type, int channel, int data1, int data2)
{
    // Goes through all selectors from number 0 and on to onMidiIn, stamped with the present time,
    // but is not delivered to the host.
    dispatch({device, type, channel & 0x0F, data1 & 0x7F, data2 & 0x7F, host_.nowMs()}, 0, false);
}

void EngineDevices::onDeviceChange(int change, int device, const std::string &name)
{
    // The watcher's thread, which close() stops before anything goes.
    DeviceEvent event;
    event.device = device;
    event.name = name;
    switch (static_cast<MidiSystem::Change>(change)) {
    case MidiSystem::Change::InputGone:
        event.kind = RONDEL_DEVICE_INPUT_GONE;
        host_.log("Midi-In : device " + name + " gone, its keys released");
        break;
    case MidiSystem::Change::InputBack:
        event.kind = RONDEL_DEVICE_INPUT_BACK;
        host_.log("Midi-In : device " + name + " back");
        break;
    case MidiSystem::Change::OutputGone:
        event.kind = RONDEL_DEVICE_OUTPUT_GONE;
        // Outputs are counted from 0 by the watcher and from 1 by the router and the program, so
        // its output 0 is reported as 1. Input numbers pass unchanged.
        event.device = device + 1;
        router_->deviceGone(event.device);
        host_.log("Midi-Out : device " + name + " gone, its notes ended");
        break;
    case MidiSystem::Change::OutputBack:
        event.kind = RONDEL_DEVICE_OUTPUT_BACK;
        event.device = device + 1;
        router_->deviceBack(event.device);
        host_.log("Midi-Out : device " + name + " back");
        break;
    }
    // Taken after the router and log calls, so eventsMutex_ is held for the queue alone.
    std::lock_guard lock(eventsMutex_);
    events_.push_back(std::move(event));
    while (events_.size() > kMaxDeviceEvents)
        events_.pop_front();
}

bool EngineDevices::takeDeviceEvent(DeviceEvent &event)
{
    std::lock_guard lock(eventsMutex_);
    // One event is handed out per call, the oldest first. On an empty queue the caller's event
    // stays untouched, so it can loop until the result is false.
    if (events_.empty())
        return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

void EngineDevices::onInput(int device, double timeMs, const std::uint8_t *b, std::size_t n)
{
    InputMessage m;
    m.device = device;
    // At least the status byte must be there; data bytes a short message lacks are read as 0. The
    // bytes 0x93 60 0 give type 9, channel 3, data2 0, and the type then becomes 8.
    m.type = b[0] >> 4;
    m.channel = b[0] & 0x0F;
    m.data1 = n > 1 ? b[1] : 0;
    m.data2 = n > 2 ? b[2] : 0;
    m.timeMs = timeMs;
    if (m.type == 9 && m.data2 == 0)
        m.type = 8;  // a note-on of velocity 0 ends the note
    dispatch(m, 0, true);
}

void EngineDevices::dispatch(const InputMessage &m, int firstSelector, bool deliverToHost)
{
    // The program sees every message first (it only queues it).
    if (deliverToHost)
        host_.deliverInput(m.timeMs / 1000.0, m.device, m.type, m.channel, m.data1, m.data2,
                           false);
    bool stopped = false;
    // The matches are collected before the first action runs, so an action that sets or clears
    // selectors takes effect from the next message on. Each action and onMidiIn take the engine
    // lock separately, so other work can run in between.
    const auto matches = selectors_.matchFrom(firstSelector, m, stopped);
    for (const auto &match : matches)
        runAction(match, m);
    if (!stopped)
        callOnMidiIn(m);
}

namespace {

void pushMessage(lua_State *L, const InputMessage &m)
{
    // Each value is stored twice, by position and by name, so a script can read m[4] or m.data1.
    // The first size is for the positions, the second for the names.
    lua_createtable(L, 6, 6);
    const std::pair<const char *, lua_Number> fields[] = {
        {"device", m.device}, {"type", m.type},   {"channel", m.channel},
        {"data1", m.data1},   {"data2", m.data2}, {"time", m.timeMs}};
    lua_Integer i = 1;
    for (const auto &[name, value] : fields) {
        // The array holds all values as floating point. The whole ones are turned back into Lua
        // integers, so that 60 does not show up as 60.0; the time keeps its fraction.
        if (std::string_view(name) == "time")
            lua_pushnumber(L, value);
        else
            lua_pushinteger(L, static_cast<lua_Integer>(value));
        // Both stores below pop a value, so one copy serves the position and the other the name.
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, i++);
        lua_setfield(L, -2, name);
    }
}

// The lookups below run inside the protected call with the function they
// find: a global table or an action with a raising __index, or a memory
// error while the message table is made, is then a logged error, not an
// abort of the host.

// (match, message) as light userdata; returns whether the action's function
// was there (and was called).
int callAction(lua_State *L)
{
    // Both pointers refer to objects of runAction's caller, which outlive the protected call.
    const auto &match = *static_cast<const SelectorTable::Match *>(lua_touserdata(L, 1));
    const auto &m = *static_cast<const InputMessage *>(lua_touserdata(L, 2));
    if (lua_getglobal(L, "actions") != LUA_TTABLE ||
        lua_rawgeti(L, -1, match.selector.action + 1) != LUA_TTABLE ||
        lua_getfield(L, -1, "callFunction") != LUA_TFUNCTION) {
        // Returning 1 hands back just the top value, so whatever the lookups left below it needs
        // no cleaning up.
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushlstring(L, match.selector.parameter.data(), match.selector.parameter.size());
    pushMessage(L, m);
    lua_call(L, 2, 0);
    lua_pushboolean(L, 1);
    return 1;
}

// (message) as light userdata.
int callOnMidiInHandler(lua_State *L)
{
    const auto &m = *static_cast<const InputMessage *>(lua_touserdata(L, 1));
    // A script without onMidiIn is normal, so nothing is reported.
    if (lua_getglobal(L, "onMidiIn") != LUA_TFUNCTION)
        return 0;
    for (int v : {m.device, m.type, m.channel, m.data1, m.data2})
        lua_pushinteger(L, v);
    lua_pushnumber(L, m.timeMs);
    lua_call(L, 6, 0);
    return 0;
}

}  // namespace

void EngineDevices::runAction(const SelectorTable::Match &match, const InputMessage &m)
{
    std::lock_guard lock(host_.lock());
    lua_State *L = host_.lua();
    // There may be no Lua state to call; the message is then dropped for Lua.
    if (!L || !lua_checkstack(L, 4))
        return;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, callAction);
    lua_pushlightuserdata(L, const_cast<SelectorTable::Match *>(&match));
    lua_pushlightuserdata(L, const_cast<InputMessage *>(&m));
    const bool ran = host_.protectedCall(2, 1, "selector action");
    // An error raised inside the action makes ran false, so it is not mistaken for an action that
    // does not exist. The result is read before the stack is cut back.
    const bool found = ran && lua_toboolean(L, -1);
    lua_settop(L, top);
    // Said once per selector: a pedal would repeat it many times a second.
    if (ran && !found && unknownActions_.insert(match.index).second)
        host_.log("selector #" + std::to_string(match.index) + " : no action #" +
                  std::to_string(match.selector.action));
}

void EngineDevices::callOnMidiIn(const InputMessage &m)
{
    std::lock_guard lock(host_.lock());
    lua_State *L = host_.lua();
    if (!L || !lua_checkstack(L, 3))
        return;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, callOnMidiInHandler);
    lua_pushlightuserdata(L, const_cast<InputMessage *>(&m));
    host_.protectedCall(1, 0, "onMidiIn");
    // Cuts the stack back to its old height whether or not the call succeeded, so repeated
    // messages cannot fill it.
    lua_settop(L, top);
}

std::unique_ptr<DeviceLayer> createDeviceLayer(Host &host)
{
    // minimal_devices.cpp defines the same function, so a program links one of the two and gets
    // its device layer by that choice.
    return std::make_unique<EngineDevices>(host);
}

}  // namespace rondel
