// The script's actions and the computer keyboard: the Action menu labels,
// the modifier flags handed to the script with a key, and the one-key
// registration of the four rows of ten keys. Plain classes the frame uses.
#pragma once

#include <array>
#include <string>

namespace cantorello {

inline constexpr int kActionIdFirst = 1200;
inline constexpr const char *kDefaultKeyboardLayout =
    "49|50|51|52|53|54|55|56|57|48|81|87|69|82|84|89|85|73|79|80|65|83|68|70|71|72|74|75|76|59|"
    "90|88|67|86|66|78|77|44|46|47|";

// The Action menu label of an action; empty when it gets no item (no
// shortcut). In edit mode the accelerator is left out, so that no shortcut
// fires while the performer types.
std::string actionLabel(const std::string &name, const std::string &shortcut, bool editMode);
// 1 Alt, 2 Control, 4 Shift, 8 Meta.
int keyModifiers(bool alt, bool control, bool shift, bool meta);
// "Error calling LUA action %d : %s " with the 1-based number.
std::string actionErrorText(int n, const std::string &name);

class key_registration {
public:
    static constexpr int kKeys = 40;

    bool active() const { return index_ >= 0; }
    int index() const { return index_; }
    void start() { index_ = 0; }
    void cancel() { index_ = -1; }
    // Records one key; true when it was the last of the forty (then the
    // layout is ready and the registration is over).
    bool add(int code);
    // "Register key#=%d/%d : keycode=%d" after the key just added.
    std::string progressText() const;
    // Each code followed by "|".
    std::string layoutText() const;

private:
    int index_ = -1;
    int count_ = 0;
    int lastCode_ = 0;
    std::array<int, kKeys> codes_{};
};

}  // namespace cantorello
