// The seam between the engine's Lua host and its device layer (MIDI, sound,
// DMX, timed output, selectors, the input path).
//
// The host owns the Lua state, the engine lock, the log and the clock; the
// device layer owns the devices and the native module "luabass". The host
// creates one device layer per rondel_open (createDeviceLayer) and destroys
// it after rondel_close.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

struct lua_State;

namespace rondel {

// What the host gives the device layer.
class Host {
public:
    virtual ~Host() = default;

    // The engine lock. Whoever touches the Lua state holds it; every C entry
    // point of the engine holds it while it runs. Recursive, so a luabass
    // function (which already runs under it) may take it again.
    virtual std::recursive_mutex &lock() = 0;

    // The Lua state; only while holding lock(). Null before the state exists
    // and after it is closed.
    virtual lua_State *lua() = 0;

    // Calls the function below its `nargs` arguments on the top of the Lua
    // stack with a traceback message handler, like lua_pcall. On an error the
    // message and traceback go to the log (prefixed with `what`) and the
    // stack is left without the function, its arguments and any result.
    // Returns true when the function ran. Needs lock().
    virtual bool protectedCall(int nargs, int nresults, std::string_view what) = 0;

    // One time-stamped line in the engine log. Any thread; does not need the
    // engine lock.
    virtual void log(std::string_view line) = 0;

    // Milliseconds since rondel_open on a steady clock. Any thread.
    virtual double nowMs() const = 0;

    // Hands one MIDI input message to the program's input callback (when it
    // gave one): time in seconds, device (0-based), type (status high nibble),
    // channel 0-15, data 1, data 2, flag. Any thread; does not take the lock.
    virtual void deliverInput(double timeSeconds, int device, int type, int channel, int data1,
                              int data2, bool flag) = 0;

    // The play mode last set with rondel_set_mode (0 none, 1 score, 2
    // improvisation), the timer period given to rondel_open (ms), and whether
    // the windowed program (true) or the console host (false) opened the engine.
    virtual int playMode() const = 0;
    virtual int timerPeriod() const = 0;
    virtual bool mainProgram() const = 0;
};

// A MIDI device that went away or came back (rondel_device_event).
struct DeviceEvent {
    int kind = 0;     // RONDEL_DEVICE_INPUT_GONE ... RONDEL_DEVICE_OUTPUT_BACK
    int device = 0;   // an input's 0-based position, an output's 1-based number
    std::string name;
};

// What the device layer gives the host. Every call but the destructor comes
// with the engine lock held by the caller, except close() (see there).
class DeviceLayer {
public:
    virtual ~DeviceLayer() = default;

    // Opens the device systems; with openDevices false every device is a
    // null device. Called after the Lua state exists and before the script
    // runs. A failure is logged by the layer; the engine goes on.
    virtual bool open(bool openDevices) = 0;

    // Stops every input and timed output and ends every sounding note.
    // Called WITHOUT the engine lock (so device threads waiting for it can
    // finish and be joined); the layer takes lock() itself when it needs Lua.
    // The Lua state still exists during close().
    virtual void close() = 0;

    // The script is about to be replaced by another in a fresh Lua state
    // (rondel_reload): ends the notes the engine started; everything opened
    // stays open. With the engine lock held.
    virtual void reload() = 0;

    // Periodic work, every rondel_tick, before the script's onTick.
    virtual void tick() = 0;

    // Pushes the native module table "luabass" onto the Lua stack (exactly
    // one value). The host stores it in package.loaded and as the global.
    // Called in protected mode: it may raise Lua errors.
    virtual void pushModule(lua_State *L) = 0;

    // rondel_midi_in_open: 0-based positions in the list of MIDI inputs.
    virtual bool midiInOpen(std::span<const int> indexes) = 0;

    // rondel_selector_set. kind 'x' with action -1 clears all selectors; 'b'
    // binds one. event, range and parameter may be empty for 'x'.
    virtual bool selectorSet(int selector, int action, char kind, int device, int channel,
                             std::string_view event, std::span<const int> range,
                             bool stopOnMatch, std::string_view parameter) = 0;

    // rondel_selector_trigger: as if that message had come from `device`.
    virtual bool selectorTrigger(int selector, int device, int channel, int type, int data1,
                                 int data2) = 0;

    // rondel_input_replay: feeds the input path as if the message arrived now.
    virtual void inputReplay(int device, int type, int channel, int data1, int data2) = 0;

    // rondel_device_event: takes the oldest device event not yet taken;
    // false when there is none. Needs no lock (any thread).
    virtual bool takeDeviceEvent(DeviceEvent &event) = 0;
};

// Made by the device layer's own translation unit.
std::unique_ptr<DeviceLayer> createDeviceLayer(Host &host);

}  // namespace rondel
