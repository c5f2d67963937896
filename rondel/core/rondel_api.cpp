// The exported C functions: each hands its arguments to the one engine host.
// No exception leaves them: whatever the engine throws (a thread that cannot
// be made, memory that runs out) ends in one log line and the function's
// failure value, as a C caller cannot catch it.
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/engine_host.h"
#include "lua/lua_calls.h"
#include "rondel.h"

using rondel::engineHost;

namespace {

// Building the line can itself throw, and an exception leaving a noexcept function would end the
// process, hence the inner catch.
void logFailure(const char *function, const char *what) noexcept
{
    try {
        engineHost().log(std::string(function) + ": failed (" + what + ")");
    } catch (...) {
        // Nothing more can be said when not even the line can be made.
    }
}

// Runs the body and returns its result, or `failure` if it throws. The result type is taken from
// `failure`, so that argument must have the exact type the exported function returns.
template <typename Result, typename Body>
Result guarded(const char *function, Result failure, Body &&body) noexcept
{
    try {
        return body();
    } catch (const std::exception &e) {
        logFailure(function, e.what());
    } catch (...) {
        logFailure(function, "unknown exception");
    }
    return failure;
}

template <typename Body>
void guardedVoid(const char *function, Body &&body) noexcept
{
    // guarded needs a value to return, so a dummy 0 stands in and is dropped.
    guarded(function, 0, [&] {
        body();
        return 0;
    });
}

// Null strings become empty ones, because a std::string must not be made from null. The text is
// copied, so the caller's strings need not outlive the call.
rondel::OpenArgs openArgs(const char *script, const char *parameter, bool open_devices,
                          long long script_mtime, rondel_input_callback callback,
                          const char *log_path, const char *lua_path, bool main_program,
                          int timer_period) {
    rondel::OpenArgs args;
    args.script = script != nullptr ? script : "";
    args.parameter = parameter != nullptr ? parameter : "";
    args.openDevices = open_devices;
    args.scriptMtime = script_mtime;
    args.callback = callback;
    args.logPath = log_path != nullptr ? log_path : "";
    args.luaPath = lua_path != nullptr ? lua_path : "";
    args.mainProgram = main_program;
    args.timerPeriod = timer_period;
    return args;
}

// rondel_call's values read by their letters, then the call.
bool callWithList(const char *module, const char *function, const char *format, va_list list)
{
    // Without a format nothing tells how many arguments follow, so none are read and the engine
    // gets null values.
    if (format == nullptr) return engineHost().call(module, function, format, nullptr);
    // The letters say what the variable arguments are; a wrong letter stops
    // before any is read.
    const rondel::CallFormat shape = rondel::parseCallFormat(format);
    if (!shape.ok) return engineHost().call(module, function, format, nullptr);
    // Up to 16 values stay on the stack; a seventeenth moves them all to the vector. Both must
    // live until the call at the end returns, as `values` points into one of them.
    rondel_value small[16];
    std::vector<rondel_value> large;
    const size_t count = static_cast<size_t>(shape.inputs + shape.outputs);
    rondel_value *values = small;
    if (count > sizeof small / sizeof small[0]) {
        large.resize(count);
        values = large.data();
    }
    bool outputs = false;
    size_t v = 0;
    // Fills one slot for each letter, while '>' takes none and only switches from inputs to
    // outputs. With "is>b", slot 0 gets an int, slot 1 a string and slot 2 a bool pointer.
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p == '>') {
            outputs = true;
            continue;
        }
        rondel_value &value = values[v++];
        if (!outputs) {
            // A bool passed through "..." arrives as an int, so every input that is not a string
            // is read as one.
            if (*p == 's')
                value.s = va_arg(list, const char *);
            else
                value.i = va_arg(list, int);
        } else if (*p == 'i') {
            value.out_i = va_arg(list, int *);
        } else if (*p == 'b') {
            value.out_b = va_arg(list, bool *);
        } else {
            // A string output uses two arguments but one slot: the buffer, then its size. The
            // caller must pass the size as a real size_t, since a plain int literal has another
            // type and va_arg cannot convert it.
            value.out_s.buffer = va_arg(list, char *);
            value.out_s.size = va_arg(list, size_t);
        }
    }
    return engineHost().call(module, function, format, values);
}

}  // namespace

extern "C" {

RONDEL_API bool rondel_open(const char *script, const char *parameter, bool open_devices,
                            long long script_mtime, rondel_input_callback callback,
                            const char *log_path, const char *lua_path, bool main_program,
                            int timer_period) {
    // openArgs is called inside the guarded body because copying the strings can run out of
    // memory.
    return guarded("rondel_open", false, [&] {
        return engineHost().open(openArgs(script, parameter, open_devices, script_mtime, callback,
                                          log_path, lua_path, main_program, timer_period));
    });
}

RONDEL_API bool rondel_reload(const char *script, const char *parameter, long long script_mtime,
                              rondel_input_callback callback, const char *log_path,
                              const char *lua_path, bool main_program, int timer_period) {
    return guarded("rondel_reload", false, [&] {
        // The false is the open_devices argument: a reload keeps the devices there are and opens
        // none itself.
        return engineHost().reload(openArgs(script, parameter, false, script_mtime, callback,
                                            log_path, lua_path, main_program, timer_period));
    });
}

RONDEL_API void rondel_close(void)
{
    guardedVoid("rondel_close", [] { engineHost().close(); });
}

RONDEL_API int rondel_table(const char *scope, const char *table, int index, const char *field,
                            char *buffer, size_t buffer_size, int *integer, int code) {
    return guarded("rondel_table", 0, [&] {
        return engineHost().table(scope, table, index, field, buffer, buffer_size, integer, code);
    });
}

// Takes the values as a ready array, so the format is not parsed here and the array must already
// match its letters.
RONDEL_API bool rondel_callv(const char *module, const char *function, const char *format,
                             const rondel_value *values) {
    return guarded("rondel_callv", false,
                   [&] { return engineHost().call(module, function, format, values); });
}

RONDEL_API bool rondel_call(const char *module, const char *function, const char *format, ...) {
    va_list list;
    va_start(list, format);
    // guarded lets no exception out, so va_end below is reached on every path.
    const bool ok = guarded("rondel_call", false,
                            [&] { return callWithList(module, function, format, list); });
    va_end(list);
    return ok;
}

RONDEL_API bool rondel_selector_set(int selector, int action, char kind, int device, int channel,
                                    const char *event, const int *range, int range_count,
                                    bool stop_on_match, const char *parameter) {
    return guarded("rondel_selector_set", false, [&] {
        return engineHost().selectorSet(selector, action, kind, device, channel, event, range,
                                        range_count, stop_on_match, parameter);
    });
}

RONDEL_API bool rondel_selector_trigger(int selector, int device, int channel, int type,
                                        int data1, int data2) {
    return guarded("rondel_selector_trigger", false, [&] {
        return engineHost().selectorTrigger(selector, device, channel, type, data1, data2);
    });
}

RONDEL_API bool rondel_midi_in_open(const int *indexes, int count) {
    return guarded("rondel_midi_in_open", false,
                   [&] { return engineHost().midiInOpen(indexes, count); });
}

RONDEL_API void rondel_set_mode(int mode)
{
    guardedVoid("rondel_set_mode", [&] { engineHost().setMode(mode); });
}

// An exception caught here is logged at each tick it occurs; the suppression of repeats inside
// tick() covers only errors of the onTick hook.
RONDEL_API void rondel_tick(void)
{
    guardedVoid("rondel_tick", [] { engineHost().tick(); });
}

RONDEL_API void rondel_input_replay(int device, int type, int channel, int data1, int data2) {
    guardedVoid("rondel_input_replay",
                [&] { engineHost().inputReplay(device, type, channel, data1, data2); });
}

RONDEL_API int rondel_device_event(int *device, char *name, size_t name_size) {
    // The cast makes the result type int, whatever type the constant has.
    return guarded("rondel_device_event", static_cast<int>(RONDEL_DEVICE_NONE),
                   [&] { return engineHost().deviceEvent(device, name, name_size); });
}

RONDEL_API void rondel_log(const char *format, ...) {
    if (format == nullptr) return;
    char small[512];
    va_list list;
    va_start(list, format);
    va_list copy;
    // The first vsnprintf uses up `list`, so a second pass over the arguments needs its own copy,
    // made beforehand.
    va_copy(copy, list);
    const int needed = std::vsnprintf(small, sizeof small, format, list);
    va_end(list);
    try {
        // The returned length leaves out the terminator: 511 characters still fit in the 512
        // bytes, while 512 take the longer way. A negative length means the formatting failed, and
        // nothing is logged.
        if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
            engineHost().log(std::string_view(small, static_cast<size_t>(needed)));
        } else if (needed >= 0) {
            // One byte more than the text, because vsnprintf also writes the terminator; the
            // resize then drops it from the line.
            std::string line(static_cast<size_t>(needed) + 1, '\0');
            std::vsnprintf(line.data(), line.size(), format, copy);
            line.resize(static_cast<size_t>(needed));
            engineHost().log(line);
        }
    } catch (...) {
        // The line is lost; the log has no other way to say so.
    }
    // Placed after the try block so that the copy is ended whether or not it was used or something
    // threw.
    va_end(copy);
}

}  // extern "C"
