// The choice of the main Lua script and its start parameter, without the
// window: the scripts on offer, and the two settings, stored at once and
// read by the frame when it opens the engine again.
#pragma once

#include <string>
#include <vector>

namespace cantorello {

class SettingsStore;

class luafile_model {
public:
    explicit luafile_model(SettingsStore &store);

    // The names of the ".lua" files of the program folder, then of the
    // resources folder (a name in both is there twice), each folder sorted.
    const std::vector<std::string> &scripts() const { return scripts_; }
    // The position of the stored script (case included), -1 when not there.
    int selected() const;
    const std::string &script() const { return script_; }
    const std::string &parameter() const { return parameter_; }

    void chooseScript(int position);
    void setParameter(const std::string &text);
    // A script or parameter was stored since the dialog opened (even when
    // the text typed came back to what it was).
    bool changed() const { return changed_; }

private:
    SettingsStore &store_;
    std::vector<std::string> scripts_;
    std::string script_, parameter_;
    bool changed_ = false;
};

}  // namespace cantorello
