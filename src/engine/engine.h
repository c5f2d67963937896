// The program's one binding to the rondel engine: C++ types over its C
// interface. Nothing else in the program calls rondel_* directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rondel.h"

namespace cantorello {

// One value of a call: an input ('i', 'b', 's'). Outputs are described by the
// format letters after '>' and come back in CallResult.
using EngineArg = std::variant<int, bool, std::string>;

struct CallResult {
    bool ok = false;                 // the function ran
    std::vector<int> ints;           // outputs 'i', in order
    std::vector<bool> bools;         // outputs 'b', in order
    std::vector<std::string> texts;  // outputs 's', in order
};

struct TableValue {
    bool found = false;
    std::string text;  // the field as text (numbers are given as text too)
    int number = 0;    // the field as integer (0 when not a number)
};

struct EngineOpenArgs {
    std::string script;
    std::string parameter;
    bool openDevices = true;
    long long scriptMtime = -1;
    rondel_input_callback callback = nullptr;
    std::string logPath;  // without extension
    std::string luaPath;
    bool mainProgram = true;
    int timerPeriod = 20;
};

// A MIDI device that went away or came back while the engine was open: the
// engine has already ended its notes (gone) or reopened it in its slot (back).
enum class DeviceChange { InputGone, InputBack, OutputGone, OutputBack };

struct DeviceEvent {
    DeviceChange change = DeviceChange::InputGone;
    // An input's 0-based position (as the input callback and the selectors
    // give it), an output's 1-based number (as "outOpenMidi" took it).
    int device = 0;
    std::string name;  // as the device was listed
};

class Engine {
public:
    Engine() = default;
    ~Engine();  // closes the engine when this binding opened it
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // The result says whether the script ran. Even when it did not, the
    // engine stays open (its log and the native module work) until close().
    bool open(const EngineOpenArgs &args);
    // Runs the script anew and keeps what the engine has open (MIDI, audio,
    // sound fonts, tracks, DMX) open and working. An engine that is closed,
    // or open with its null devices while `args` asks for devices, is
    // opened as open() does.
    bool reload(const EngineOpenArgs &args);
    void close();
    bool isOpen() const { return open_; }
    // Open with the machine's devices (not the null ones).
    bool devicesOpen() const { return open_ && devices_; }

    // module.function(args) with `format` as rondel_call gives it, e.g.
    // call("luascore", "getPosition", ">ii"). Text outputs have no size
    // limit a caller must know (the binding gives the engine a large buffer).
    // Inputs must match the letters before '>' ('i' int, 'b' bool, 's'
    // string; an int is accepted for 'b' and a bool for 'i'); a mismatch is
    // logged and gives ok = false without calling.
    CallResult call(std::string_view module, std::string_view function, std::string_view format,
                    const std::vector<EngineArg> &args = {});

    // rondel_table in scope "_G".
    TableValue tableGet(std::string_view table, int index, std::string_view field);
    bool tableStoreInt(std::string_view table, int index, std::string_view field, int value);
    bool tableCallInt(std::string_view table, int index, std::string_view field, int value);
    bool tableCallTextInt(std::string_view table, int index, std::string_view field,
                          std::string_view text, int value);
    std::optional<std::string> tableTakeText(std::string_view table, int index,
                                             std::string_view field);

    bool selectorClear();
    bool selectorSet(int selector, int action, int device, int channel, std::string_view event,
                     int low, int high, bool stopOnMatch, std::string_view parameter);
    bool selectorTrigger(int selector, int device, int channel, int type, int data1, int data2);
    bool midiInOpen(const std::vector<int> &indexes);
    void setMode(int mode);
    void tick();
    void inputReplay(int device, int type, int channel, int data1, int data2);
    // The device events since the last call, oldest first (none when the
    // engine is closed). Cheap enough for every pass of the poll loop.
    std::vector<DeviceEvent> takeDeviceEvents();
    void log(std::string_view line);
    // The version of a library the engine runs on ("lua", "rtmidi",
    // "fluidsynth", "libserialport"); empty for another name. The engine
    // need not be open.
    static std::string libraryVersion(std::string_view library);

    // The capacity the binding gives the engine for each text output.
    static constexpr size_t textCapacity = 65536;

private:
    char *scratch(size_t texts);  // texts * textCapacity bytes, kept between calls

    bool open_ = false;
    bool devices_ = false;
    std::vector<char> scratch_;
};

}  // namespace cantorello
