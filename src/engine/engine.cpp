/*
 * Turns C++ calls into calls of the engine's C functions: views become terminated strings, and
 * results come back as strings, vectors and flags. open, reload and close keep two flags that tell
 * whether the engine is open and with which devices, and reload picks its path by them. Text
 * results land in one buffer, scratch_, shared by call, tableGet, tableTakeText and
 * takeDeviceEvents, so each copies its text out before it returns.
 */
#include "engine.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace cantorello {

namespace {

// A view need not end in a null character, which c_str() of this copy provides. Used inside a
// call's arguments, the copy lives until that call returns.
std::string text(std::string_view view) { return std::string(view); }

// The text the engine wrote into a buffer of textCapacity bytes.
std::string written(const char *buffer) {
    // strnlen stops at textCapacity, so a buffer without a terminator is not read past its end.
    return std::string(buffer, strnlen(buffer, Engine::textCapacity));
}

}  // namespace

Engine::~Engine() { close(); }

char *Engine::scratch(size_t texts) {
    const size_t size = (texts == 0 ? 1 : texts) * textCapacity;
    // The buffer only grows, and growing may move it: a pointer from an earlier call is then no
    // longer valid. Old bytes stay, so scratch(1) after scratch(3) gives the same start with
    // earlier text in it.
    if (scratch_.size() < size) scratch_.resize(size);
    return scratch_.data();
}

bool Engine::open(const EngineOpenArgs &args) {
    // Set before the result is known, so that close() still reaches rondel_close after a script
    // that failed.
    open_ = true;
    devices_ = args.openDevices;
    return rondel_open(args.script.c_str(), args.parameter.c_str(), args.openDevices,
                       args.scriptMtime, args.callback, args.logPath.c_str(),
                       args.luaPath.c_str(), args.mainProgram, args.timerPeriod);
}

bool Engine::reload(const EngineOpenArgs &args) {
    // An engine open with devices is reloaded even when args asks for none, and devices_ then
    // stays true.
    if (!open_ || (args.openDevices && !devices_)) return open(args);
    return rondel_reload(args.script.c_str(), args.parameter.c_str(), args.scriptMtime,
                         args.callback, args.logPath.c_str(), args.luaPath.c_str(),
                         args.mainProgram, args.timerPeriod);
}

void Engine::close() {
    if (!open_) return;
    rondel_close();
    open_ = false;
    devices_ = false;
}

CallResult Engine::call(std::string_view module, std::string_view function,
                        std::string_view format, const std::vector<EngineArg> &args) {
    CallResult result;
    const std::string moduleText = text(module);
    const std::string functionText = text(function);
    const std::string formatText = text(format);
    // With "is>ib" the inputs are "is" and the outputs "ib". Without '>' arrow is npos, and
    // substr(0, npos) takes the whole format as inputs.
    const size_t arrow = formatText.find('>');
    const std::string inputs = formatText.substr(0, arrow);
    const std::string outputs = arrow == std::string::npos ? "" : formatText.substr(arrow + 1);

    // The outputs are there (0, false, "") even when the call fails.
    size_t intCount = 0, boolCount = 0, textCount = 0;
    for (char letter : outputs) {
        intCount += letter == 'i';
        boolCount += letter == 'b';
        textCount += letter == 's';
    }
    // The vectors get their final size here because the engine is handed addresses inside ints
    // below; growing it later would move them.
    result.ints.assign(intCount, 0);
    result.bools.assign(boolCount, false);
    result.texts.assign(textCount, std::string());

    const auto refuse = [&](const std::string &why) {
        log("engine call " + moduleText + "." + functionText + " \"" + formatText + "\": " + why);
        return result;
    };
    // Must come before the loop, which reads args[k] without a bound of its own.
    if (inputs.size() != args.size())
        return refuse(std::to_string(args.size()) + " values for " +
                      std::to_string(inputs.size()) + " inputs");

    // One slot per letter, inputs first, none for '>': "is>ib" with 5 and "a" gives values[0].i =
    // 5 and values[1].s, then values[2].out_i to ints[0] and values[3].out_b to bools[0].
    std::vector<rondel_value> values(inputs.size() + outputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        const EngineArg &arg = args[k];
        switch (inputs[k]) {
        case 'i':
        case 'b':
            // An int 7 for 'b' is passed as 1.
            if (const int *i = std::get_if<int>(&arg))
                values[k].i = inputs[k] == 'b' ? (*i != 0) : *i;
            else if (const bool *b = std::get_if<bool>(&arg))
                values[k].i = *b ? 1 : 0;
            else
                return refuse("value " + std::to_string(k + 1) + " is a text");
            break;
        case 's':
            if (const std::string *s = std::get_if<std::string>(&arg))
                values[k].s = s->c_str();
            else
                return refuse("value " + std::to_string(k + 1) + " is not a text");
            break;
        default:
            break;  // the engine refuses the letter and logs it
        }
    }

    // vector<bool> packs its values and has no bool to point to, so the engine writes into a plain
    // array.
    const auto bools = std::make_unique<bool[]>(boolCount + 1);
    // All texts are asked for at once, since a second request could move the first one's memory.
    // The third text starts at 2 * 65536 = 131072.
    char *const texts = textCount > 0 ? scratch(textCount) : nullptr;
    size_t ni = 0, nb = 0, nt = 0;
    for (size_t k = 0; k < outputs.size(); ++k) {
        rondel_value &value = values[inputs.size() + k];
        switch (outputs[k]) {
        case 'i': value.out_i = &result.ints[ni++]; break;
        case 'b': value.out_b = &bools[nb++]; break;
        case 's':
            value.out_s.buffer = texts + nt * textCapacity;
            value.out_s.size = textCapacity;
            ++nt;
            break;
        default: break;
        }
    }

    result.ok = rondel_callv(moduleText.c_str(), functionText.c_str(), formatText.c_str(),
                             values.data());
    // The engine may have filled some ints before failing, so they go back to 0; bools and texts
    // are copied only on success and still hold their defaults.
    if (!result.ok) {
        std::fill(result.ints.begin(), result.ints.end(), 0);
        return result;
    }
    for (size_t k = 0; k < boolCount; ++k) result.bools[k] = bools[k];
    for (size_t k = 0; k < textCount; ++k) result.texts[k] = written(texts + k * textCapacity);
    return result;
}

TableValue Engine::tableGet(std::string_view table, int index, std::string_view field) {
    TableValue value;
    char *buffer = scratch(1);
    int number = 0;
    value.found = rondel_table("_G", text(table).c_str(), index, text(field).c_str(), buffer,
                               textCapacity, &number, RONDEL_TABLE_GET) == 1;
    // On anything but 1 the buffer may still hold an earlier call's text, so it is not read.
    if (value.found) {
        value.text = written(buffer);
        value.number = number;
    }
    return value;
}

bool Engine::tableStoreInt(std::string_view table, int index, std::string_view field,
                           int value) {
    return rondel_table("_G", text(table).c_str(), index, text(field).c_str(), nullptr, 0, &value,
                        RONDEL_TABLE_STORE_INT) == RONDEL_TABLE_STORE_INT;
}

bool Engine::tableCallInt(std::string_view table, int index, std::string_view field, int value) {
    return rondel_table("_G", text(table).c_str(), index, text(field).c_str(), nullptr, 0, &value,
                        RONDEL_TABLE_CALL_INT) == RONDEL_TABLE_CALL_INT;
}

bool Engine::tableCallTextInt(std::string_view table, int index, std::string_view field,
                              std::string_view textValue, int value) {
    // The parameter that receives text in tableGet carries it in here, hence a writable copy; the
    // size counts the terminator.
    std::string buffer = text(textValue);
    return rondel_table("_G", text(table).c_str(), index, text(field).c_str(), buffer.data(),
                        buffer.size() + 1, &value,
                        RONDEL_TABLE_CALL_TEXT_INT) == RONDEL_TABLE_CALL_TEXT_INT;
}

std::optional<std::string> Engine::tableTakeText(std::string_view table, int index,
                                                 std::string_view field) {
    char *buffer = scratch(1);
    const int result = rondel_table("_G", text(table).c_str(), index, text(field).c_str(), buffer,
                                    textCapacity, nullptr, RONDEL_TABLE_TAKE_TEXT);
    // Only the lowest bit decides, so 1 and 3 both count as taken. A taken empty text is "", not
    // nullopt.
    if ((result & 1) == 0) return std::nullopt;
    return written(buffer);
}

bool Engine::selectorClear() {
    return rondel_selector_set(0, -1, 'x', 0, 0, nullptr, nullptr, 0, false, nullptr);
}

bool Engine::selectorSet(int selector, int action, int device, int channel,
                         std::string_view event, int low, int high, bool stopOnMatch,
                         std::string_view parameter) {
    const int range[2] = {low, high};
    return rondel_selector_set(selector, action, 'b', device, channel, text(event).c_str(), range,
                               2, stopOnMatch, text(parameter).c_str());
}

bool Engine::selectorTrigger(int selector, int device, int channel, int type, int data1,
                             int data2) {
    return rondel_selector_trigger(selector, device, channel, type, data1, data2);
}

bool Engine::midiInOpen(const std::vector<int> &indexes) {
    return rondel_midi_in_open(indexes.data(), static_cast<int>(indexes.size()));
}

void Engine::setMode(int mode) { rondel_set_mode(mode); }

void Engine::tick() { rondel_tick(); }

void Engine::inputReplay(int device, int type, int channel, int data1, int data2) {
    rondel_input_replay(device, type, channel, data1, data2);
}

std::vector<DeviceEvent> Engine::takeDeviceEvents() {
    std::vector<DeviceEvent> events;
    char *name = scratch(1);
    int device = 0;
    // Each pass fetches one event, and a kind not listed below ends the loop. The next pass reuses
    // name, hence the copy.
    while (true) {
        const int kind = rondel_device_event(&device, name, textCapacity);
        DeviceEvent event;
        switch (kind) {
        case RONDEL_DEVICE_INPUT_GONE: event.change = DeviceChange::InputGone; break;
        case RONDEL_DEVICE_INPUT_BACK: event.change = DeviceChange::InputBack; break;
        case RONDEL_DEVICE_OUTPUT_GONE: event.change = DeviceChange::OutputGone; break;
        case RONDEL_DEVICE_OUTPUT_BACK: event.change = DeviceChange::OutputBack; break;
        default: return events;
        }
        event.device = device;
        event.name = written(name);
        events.push_back(std::move(event));
    }
}

// The line goes in as an argument of "%s", so a '%' in it is not read as a format.
void Engine::log(std::string_view line) { rondel_log("%s", text(line).c_str()); }

std::string Engine::libraryVersion(std::string_view library) {
    char version[128];
    // version has no initial value, so it is read only on success.
    return rondel_library_version(text(library).c_str(), version, sizeof version) ? version : "";
}

}  // namespace cantorello
