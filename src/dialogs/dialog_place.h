// Where the frame puts a modeless dialog (the mixer, the expression sliders,
// the MIDI shortcuts):
// the stored position and size, used only when they are plausible, and
// whether the dialog was left shown.
#pragma once

#include <string>

namespace cantorello {

class SettingsStore;

struct DialogPlace {
    int x = 0, y = 0, width = 0, height = 0;
    bool apply = false;    // x > 0, y > 0, width > 100 and height > 60
    bool visible = false;  // "<group>/visible" is non-zero
};

struct DialogPlaceDefaults {
    const char *group;  // "/mixer", "/expression"
    int x, y, width, height;
};

inline constexpr DialogPlaceDefaults kMixerPlace{"/mixer", 30, 30, 500, 350};
inline constexpr DialogPlaceDefaults kExpressionPlace{"/expression", 80, 80, 500, 250};
inline constexpr DialogPlaceDefaults kShortcutPlace{"/shortcut", 50, 50, 500, 300};

DialogPlace readDialogPlace(SettingsStore &store, const DialogPlaceDefaults &defaults);
// Stores position and size (when the frame destroys the dialog).
void storeDialogPlace(SettingsStore &store, const DialogPlaceDefaults &defaults, int x, int y,
                      int width, int height);

}  // namespace cantorello
