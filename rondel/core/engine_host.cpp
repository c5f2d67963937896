/*
 * Keeps one Lua state and one device layer behind a single recursive lock, and routes calls from
 * the program to whichever of the two must answer. Opening first closes what was there, then
 * stores the arguments, builds a state, makes the device layer if none exists and runs the script.
 * A reload replaces only the state, so the layer carries over to the new script. Lua errors come
 * back as strings and end as log lines. Closing takes the lock twice and lets it go in between, so
 * that device threads waiting for it can finish.
 */
#include "core/engine_host.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include <lua.hpp>

#include "lua/lua_calls.h"

namespace rondel {

namespace {

// The steady clock is not moved by changes to the system time. Only differences between two
// readings mean anything.
long long steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Travels to protectedSetUp as a light userdata. Its pointers are borrowed and need to live only
// as long as that one protected call.
struct SetUpRequest {
    const char *luaPath;
    const char *parameter;
    bool mainProgram;
    int timerPeriod;
    long long scriptMtime;
    DeviceLayer *devices;
};

// Libraries, search path, the start values and the native module. Runs in
// protected mode.
int protectedSetUp(lua_State *L) {
    auto *r = static_cast<SetUpRequest *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    luaL_openlibs(L);
    // An empty path keeps the package.path that luaL_openlibs has set; any other value replaces it
    // entirely.
    if (r->luaPath[0] != '\0') {
        lua_getglobal(L, "package");
        lua_pushstring(L, r->luaPath);
        lua_setfield(L, -2, "path");
        lua_pop(L, 1);
    }
    lua_pushstring(L, r->parameter);
    lua_setglobal(L, "rondel_parameter");
    lua_pushboolean(L, r->mainProgram);
    lua_setglobal(L, "rondel_main_program");
    lua_pushinteger(L, r->timerPeriod);
    lua_setglobal(L, "rondel_timer_period");
    lua_pushinteger(L, r->scriptMtime);
    lua_setglobal(L, "rondel_script_mtime");

    r->devices->pushModule(L);
    // The error jumps back to the protected call in setUpState, which logs the message and makes
    // the open fail.
    if (!lua_istable(L, -1)) return luaL_error(L, "the device layer gave no luabass table");
    // Entering the table in the loaded modules lets require("luabass") return the same table as
    // the global. The module stays below the loaded table until the pop, and lua_setglobal then
    // takes it off the stack.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "luabass");
    lua_pop(L, 1);
    lua_setglobal(L, "luabass");
    return 0;
}

// Reached only by an error raised outside a protected call. The error value need not be a string,
// hence the null test.
int panicHandler(lua_State *L) {
    const char *message = lua_tostring(L, -1);
    engineHost().log(std::string("rondel: unprotected Lua error: ") +
                     (message != nullptr ? message : "?"));
    return 0;  // Lua aborts after this
}

}  // namespace

// Made on the first call, which C++ keeps to one thread at a time, and destroyed at normal process
// exit.
EngineHost &engineHost() {
    static EngineHost host;
    return host;
}

EngineHost::~EngineHost() { close(); }

// Milliseconds since the last open(), as a reload leaves startNs_ alone. A reading 20,500,000 ns
// after the start gives 20.5.
double EngineHost::nowMs() const {
    return static_cast<double>(steadyNs() - startNs_.load()) / 1e6;
}

// Takes no lock. The pointer is loaded once, so a close() that stores null between the test and
// the call cannot cause a call through null.
void EngineHost::deliverInput(double timeSeconds, int device, int type, int channel, int data1,
                              int data2, bool flag) {
    if (rondel_input_callback callback = callback_.load())
        callback(timeSeconds, device, type, channel, data1, data2, flag);
}

void EngineHost::logError(std::string_view what, const std::string &error) {
    std::string line(what);
    line += ": ";
    line += error;
    log_.write(line);
}

// Takes no lock itself: the function and its arguments already lie on the shared Lua stack, so the
// caller must hold lock() from the first push.
bool EngineHost::protectedCall(int nargs, int nresults, std::string_view what) {
    if (L_ == nullptr) return false;
    std::string error;
    // The qualifier is needed, since the member of the same name hides the free function.
    if (rondel::protectedCall(L_, nargs, nresults, error)) return true;
    logError(what, error);
    return false;
}

// A failure after the state is made leaves L_ set; the next close() or reload() releases it.
bool EngineHost::setUpState(const OpenArgs &args) {
    L_ = luaL_newstate();
    if (L_ == nullptr) {
        log_.write("rondel_open: cannot create a Lua state");
        return false;
    }
    lua_atpanic(L_, panicHandler);
    if (!devices_) {
        devices_ = createDeviceLayer(*this);
        // The devices open first: the script may use them while it loads. A
        // layer that throws half way is dropped: the engine then has no devices.
        try {
            // Devices that fail to open are only logged, and the script still runs.
            if (!devices_->open(args.openDevices))
                log_.write("rondel_open: the devices did not all open");
        } catch (...) {
            devices_.reset();
            throw;
        }
    }
    SetUpRequest request{args.luaPath.c_str(), args.parameter.c_str(), args.mainProgram,
                         args.timerPeriod,     args.scriptMtime,       devices_.get()};
    // The set-up runs as a Lua function so that running out of memory or a luaL_error returns here
    // as a message instead of reaching the panic handler.
    lua_pushcfunction(L_, protectedSetUp);
    lua_pushlightuserdata(L_, &request);
    std::string error;
    if (!rondel::protectedCall(L_, 1, 0, error)) {
        logError("rondel_open: setting up Lua", error);
        return false;
    }
    return true;
}

// Must run before setUpState: the devices and the script may ask for the callback, mode or timer
// period as soon as they start.
void EngineHost::takeArgs(const OpenArgs &args) {
    callback_ = args.callback;
    mode_ = 0;
    timerPeriod_ = args.timerPeriod;
    mainProgram_ = args.mainProgram;
    lastTickError_.clear();
    // A log path of "logs/run" opens "logs/run.txt"; an empty path is handed on empty, without the
    // extension.
    log_.open(args.logPath.empty() ? std::string() : args.logPath + ".txt");
}

bool EngineHost::runScript(const OpenArgs &args) {
    if (!setUpState(args)) return false;
    std::string error;
    // Only compiles the file. On failure the message is left on the stack and has to be popped.
    if (luaL_loadfile(L_, args.script.c_str()) != LUA_OK) {
        const char *message = lua_tostring(L_, -1);
        logError("rondel_open: cannot load the script", message != nullptr ? message : "?");
        lua_pop(L_, 1);
        return false;
    }
    if (!rondel::protectedCall(L_, 0, 0, error)) {
        logError("rondel_open: the script failed", error);
        return false;
    }
    log_.write("rondel_open: script " + args.script + " running");
    return true;
}

bool EngineHost::open(const OpenArgs &args) {
    // Has to come before the guard: the mutex is recursive, so if this thread already held it, the
    // release inside close() would not let device threads in.
    close();
    std::lock_guard guard(lock_);
    startNs_ = steadyNs();
    takeArgs(args);
    log_.write("rondel_open script=<" + args.script + "> parameter=<" + args.parameter +
               "> lua path=<" + args.luaPath + ">");
    return runScript(args);
}

bool EngineHost::reload(const OpenArgs &args) {
    {
        std::lock_guard guard(lock_);
        if (L_ != nullptr && devices_) {
            // Input threads wait for the lock meanwhile and then meet the new
            // script; the clock goes on, so timed output keeps its times.
            std::string error;
            // A failing onClose is logged and does not stop the swap.
            if (!callHook(L_, "onClose", error)) logError("onClose", error);
            // The layer is told while the old state still exists. L_ is then cleared right after
            // lua_close, so nothing can pick up a dangling state if a later step throws.
            devices_->reload();
            lua_close(L_);
            L_ = nullptr;
            takeArgs(args);
            log_.write("rondel_reload script=<" + args.script + "> parameter=<" +
                       args.parameter + "> lua path=<" + args.luaPath + "> (devices kept)");
            return runScript(args);
        }
    }
    // Reached when the state or the layer is missing. The guard above is already gone, as open()
    // needs.
    OpenArgs fresh = args;
    fresh.openDevices = false;
    return open(fresh);
}

void EngineHost::close() {
    {
        std::lock_guard guard(lock_);
        // Makes a second close, or the one from the destructor, do nothing.
        if (L_ == nullptr && !devices_) return;
        std::string error;
        if (L_ != nullptr && !callHook(L_, "onClose", error)) logError("onClose", error);
    }
    // Device threads may be waiting for the lock: the layer stops them
    // without it.
    if (devices_) devices_->close();
    // Declared outside the locked block so that the layer is destroyed after the lock is released.
    std::unique_ptr<DeviceLayer> devices;
    {
        std::lock_guard guard(lock_);
        if (L_ != nullptr) lua_close(L_);
        L_ = nullptr;
        devices = std::move(devices_);
        callback_ = nullptr;
        mode_ = 0;
    }
    devices.reset();
    // The log stays open: the program may still write to it, and a reopening
    // on the same path goes on in the same file.
    log_.write("rondel_close");
}

bool EngineHost::call(const char *module, const char *function, const char *format,
                      const rondel_value *values) {
    std::lock_guard guard(lock_);
    // A lambda, so the text is built only when a call fails.
    const auto name = [&] {
        return std::string("rondel_call ") + (module != nullptr ? module : "(null)") + "." +
               (function != nullptr ? function : "(null)");
    };
    if (L_ == nullptr) {
        log_.write(name() + ": the engine is not open");
        return false;
    }
    std::string error;
    if (callFunction(L_, module, function, format, values, error)) return true;
    logError(name(), error);
    return false;
}

int EngineHost::table(const char *scope, const char *table, int index, const char *field,
                      char *buffer, size_t bufferSize, int *integer, int code) {
    std::lock_guard guard(lock_);
    if (L_ == nullptr) {
        // Leaves the caller an empty string rather than whatever the buffer held before.
        if (buffer != nullptr && bufferSize > 0) buffer[0] = '\0';
        return 0;
    }
    std::string error;
    const int result =
        tableOperation(L_, scope, table, index, field, buffer, bufferSize, integer, code, error);
    // The result and the error are separate: a logged error does not change what is returned.
    if (!error.empty())
        logError(std::string("rondel_table ") + (table != nullptr ? table : "(null)") + "[" +
                     std::to_string(index) + "]." + (field != nullptr ? field : "(null)") +
                     " code " + std::to_string(code),
                 error);
    return result;
}

bool EngineHost::selectorSet(int selector, int action, char kind, int device, int channel,
                             const char *event, const int *range, int rangeCount,
                             bool stopOnMatch, const char *parameter) {
    std::lock_guard guard(lock_);
    if (!devices_) return false;
    // A null range or a count of zero or less becomes an empty span; a negative count cast to
    // size_t would turn into a huge length.
    const std::span<const int> values =
        range != nullptr && rangeCount > 0
            ? std::span<const int>(range, static_cast<size_t>(rangeCount))
            : std::span<const int>();
    return devices_->selectorSet(selector, action, kind, device, channel,
                                 event != nullptr ? event : "", values, stopOnMatch,
                                 parameter != nullptr ? parameter : "");
}

bool EngineHost::selectorTrigger(int selector, int device, int channel, int type, int data1,
                                 int data2) {
    std::lock_guard guard(lock_);
    return devices_ && devices_->selectorTrigger(selector, device, channel, type, data1, data2);
}

bool EngineHost::midiInOpen(const int *indexes, int count) {
    std::lock_guard guard(lock_);
    if (!devices_) return false;
    // No indexes is a valid request and reaches the layer as an empty list.
    if (indexes == nullptr || count <= 0) return devices_->midiInOpen({});
    return devices_->midiInOpen(std::span<const int>(indexes, static_cast<size_t>(count)));
}

void EngineHost::setMode(int mode) {
    std::lock_guard guard(lock_);
    // Stored before the hook runs, so a script that asks for the mode inside setPlayMode sees the
    // new one. It is kept even without a state, until the next open resets it to 0.
    mode_ = mode;
    if (L_ == nullptr) return;
    std::string error;
    if (!callHook(L_, "setPlayMode", mode, true, error)) logError("setPlayMode", error);
}

void EngineHost::tick() {
    std::lock_guard guard(lock_);
    if (L_ == nullptr) return;
    if (devices_) devices_->tick();
    std::string error;
    if (callHook(L_, "onTick", nowMs(), false, error)) {
        // A good tick forgets the last error, so the same failure is logged again if it returns.
        // Failures A, A, B, A in a row give three lines.
        lastTickError_.clear();
    } else if (error != lastTickError_) {
        // Ticks come every few milliseconds: one line per distinct failure.
        logError("onTick", error);
        lastTickError_ = error;
    }
}

void EngineHost::inputReplay(int device, int type, int channel, int data1, int data2) {
    std::lock_guard guard(lock_);
    if (devices_) devices_->inputReplay(device, type, channel, data1, data2);
}

int EngineHost::deviceEvent(int *device, char *name, size_t nameSize)
{
    // Emptied first, so the caller gets an empty name when there is no event.
    if (name != nullptr && nameSize > 0)
        name[0] = '\0';
    DeviceEvent event;
    {
        // Only taking the event needs the lock; the copying below works on a local.
        std::lock_guard guard(lock_);
        if (!devices_ || !devices_->takeDeviceEvent(event))
            return RONDEL_DEVICE_NONE;
    }
    if (device != nullptr)
        *device = event.device;
    if (name != nullptr && nameSize > 0) {
        // Cuts by bytes and keeps room for the terminator: "Keyboard" in a buffer of 8 becomes
        // "Keyboar".
        const size_t n = std::min(event.name.size(), nameSize - 1);
        std::memcpy(name, event.name.data(), n);
        name[n] = '\0';
    }
    return event.kind;
}

}  // namespace rondel
