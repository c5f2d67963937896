// The engine behind the C interface: one Lua state, its lock, the log, the
// clock and the device layer. One per process (engineHost()).
#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/device_layer.h"
#include "lua/log.h"
#include "rondel.h"

namespace rondel {

struct OpenArgs {
    std::string script;
    std::string parameter;
    bool openDevices = false;
    long long scriptMtime = -1;
    rondel_input_callback callback = nullptr;
    std::string logPath;  // without extension
    std::string luaPath;
    bool mainProgram = false;
    int timerPeriod = 20;
};

class EngineHost final : public Host {
public:
    EngineHost() = default;
    ~EngineHost() override;
    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    bool open(const OpenArgs &args);
    // A fresh Lua state runs the script; the device layer stays (see
    // rondel_reload). With nothing open, an open with the null devices.
    bool reload(const OpenArgs &args);
    void close();
    bool call(const char *module, const char *function, const char *format,
              const rondel_value *values);
    int table(const char *scope, const char *table, int index, const char *field, char *buffer,
              size_t bufferSize, int *integer, int code);
    bool selectorSet(int selector, int action, char kind, int device, int channel,
                     const char *event, const int *range, int rangeCount, bool stopOnMatch,
                     const char *parameter);
    bool selectorTrigger(int selector, int device, int channel, int type, int data1, int data2);
    bool midiInOpen(const int *indexes, int count);
    void setMode(int mode);
    void tick();
    void inputReplay(int device, int type, int channel, int data1, int data2);
    int deviceEvent(int *device, char *name, size_t nameSize);

    // Host
    std::recursive_mutex &lock() override { return lock_; }
    lua_State *lua() override { return L_; }
    bool protectedCall(int nargs, int nresults, std::string_view what) override;
    void log(std::string_view line) override { log_.write(line); }
    double nowMs() const override;
    void deliverInput(double timeSeconds, int device, int type, int channel, int data1,
                      int data2, bool flag) override;
    int playMode() const override { return mode_.load(); }
    int timerPeriod() const override { return timerPeriod_.load(); }
    bool mainProgram() const override { return mainProgram_.load(); }

private:
    // A new Lua state (and, when there is none, a device layer) for the script.
    bool setUpState(const OpenArgs &args);
    bool runScript(const OpenArgs &args);
    void takeArgs(const OpenArgs &args);
    void logError(std::string_view what, const std::string &error);

    std::recursive_mutex lock_;
    lua_State *L_ = nullptr;
    std::unique_ptr<DeviceLayer> devices_;
    Log log_;
    std::atomic<long long> startNs_{0};
    std::atomic<rondel_input_callback> callback_{nullptr};
    std::atomic<int> mode_{0};
    std::atomic<int> timerPeriod_{20};
    std::atomic<bool> mainProgram_{false};
    std::string lastTickError_;  // the same failing onTick is logged once
};

EngineHost &engineHost();

}  // namespace rondel
