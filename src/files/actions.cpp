/*
 * Makes menu labels, modifier flags and messages for script actions, and records forty key codes
 * one by one: start, then add until it returns true, then layoutText.
 */
#include "files/actions.h"

namespace cantorello {

std::string actionLabel(const std::string &name, const std::string &shortcut, bool editMode) {
    if (shortcut.empty()) return {};
    return editMode ? name : name + "\t" + shortcut;
}

int keyModifiers(bool alt, bool control, bool shift, bool meta) {
    // Control with Shift gives 2 | 4 = 6.
    return (alt ? 1 : 0) | (control ? 2 : 0) | (shift ? 4 : 0) | (meta ? 8 : 0);
}

std::string actionErrorText(int n, const std::string &name) {
    return "Error calling LUA action " + std::to_string(n) + " : " + name + " ";
}

bool key_registration::add(int code) {
    if (index_ < 0) return false;
    codes_[index_] = code;
    lastCode_ = code;
    // count_ outlives the reset of index_ to -1, so progressText still says 40/40 after the last
    // key.
    count_ = ++index_;
    if (index_ < kKeys) return false;
    index_ = -1;
    return true;
}

std::string key_registration::progressText() const {
    return "Register key#=" + std::to_string(count_) + "/" + std::to_string(kKeys) +
           " : keycode=" + std::to_string(lastCode_);
}

std::string key_registration::layoutText() const {
    std::string out;
    for (int code : codes_) out += std::to_string(code) + "|";
    return out;
}

}  // namespace cantorello
