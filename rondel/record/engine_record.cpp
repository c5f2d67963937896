// The engine's recording: the recorder listens on the router's output tap
// from outRecordStart to outRecordStop (or the engine's close).
#include <filesystem>

#include "devices/engine_devices.h"
#include "record/recorder.h"

namespace rondel {

bool EngineDevices::recording() const { return recorder_ && recorder_->recording(); }

bool EngineDevices::recordStart(const std::string &path, int format)
{
    if (!router_ || closed_ || path.empty())
        return false;
    if (recording()) {
        std::string error;
        if (!recordStop(error))
            host_.log("outRecordStop : " + error);
    }
    // The folder must exist now: a recording that cannot be written is
    // better refused at its start than lost at its end.
    std::error_code ec;
    const auto folder = std::filesystem::absolute(path, ec).parent_path();
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        host_.log("outRecordStart : no folder for " + path);
        return false;
    }
    if (!recorder_)
        recorder_ = std::make_unique<Recorder>();
    recordPath_ = path;
    recordStartMs_ = host_.nowMs();
    recorder_->start(recordStartMs_, format);
    Recorder *recorder = recorder_.get();
    recordTap_ = router_->addTap([recorder](double ms, int device, const std::uint8_t *b,
                                            std::size_t n) { recorder->add(ms, device, b, n); });
    host_.log("outRecordStart : " + path);
    return true;
}

bool EngineDevices::recordStop(std::string &error)
{
    if (!recording()) {
        error = "no recording runs";
        return false;
    }
    router_->removeTap(recordTap_);
    recordTap_ = 0;
    std::map<int, std::string> names;
    {
        std::lock_guard lock(stateMutex_);
        for (const auto &[font, id] : viDevices_)
            names[id] = std::filesystem::path(font).filename().string();
    }
    const auto namer = [this, &names](int device) -> std::string {
        if (auto it = names.find(device); it != names.end())
            return it->second;
        return device >= 1 && device < 1000 ? midiOutName(device) : "";
    };
    const bool ok = recorder_->finishTo(recordPath_, host_.nowMs(), namer, error);
    host_.log(ok ? "outRecordStop : " + recordPath_ + " written" : "outRecordStop : " + error);
    return ok;
}

}  // namespace rondel
