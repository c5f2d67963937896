/*
 * Reads and writes a dialog's place under its settings group, with a default for each missing
 * number.
 */
#include "dialogs/dialog_place.h"

#include "settings/settings.h"

namespace cantorello {

DialogPlace readDialogPlace(SettingsStore &store, const DialogPlaceDefaults &d) {
    const std::string g = d.group;
    DialogPlace p;
    p.x = store.readInt(g + "/x", d.x);
    p.y = store.readInt(g + "/y", d.y);
    p.width = store.readInt(g + "/width", d.width);
    p.height = store.readInt(g + "/height", d.height);
    // One implausible number rejects all four, yet they are returned unchanged, so the caller has
    // to test apply before using them.
    p.apply = p.x > 0 && p.y > 0 && p.width > 100 && p.height > 60;
    p.visible = store.readInt(g + "/visible", 0) != 0;
    return p;
}

// Leaves "/visible" untouched.
void storeDialogPlace(SettingsStore &store, const DialogPlaceDefaults &d, int x, int y, int width,
                      int height) {
    const std::string g = d.group;
    store.writeInt(g + "/x", x);
    store.writeInt(g + "/y", y);
    store.writeInt(g + "/width", width);
    store.writeInt(g + "/height", height);
}

}  // namespace cantorello
