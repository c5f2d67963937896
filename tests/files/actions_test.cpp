/*
 * Checks the texts and key codes behind the action menus, then the recording of a keyboard layout.
 * A registration is started, takes one key code at a time and ends itself at the fortieth, after
 * which the layout can be read as numbers each closed by a bar. The default layout is decoded from
 * that same form.
 */
#include <gtest/gtest.h>

#include "files/actions.h"

using namespace cantorello;

namespace {

TEST(Actions, MenuLabelsInAndOutOfEditMode) {
    EXPECT_EQ(actionLabel("Stop all", "Ctrl+K", false), "Stop all\tCtrl+K");
    EXPECT_EQ(actionLabel("Stop all", "Ctrl+K", true), "Stop all");
    EXPECT_EQ(actionLabel("No item", "", false), "");
    EXPECT_EQ(actionLabel("No item", "", true), "");
    EXPECT_EQ(actionErrorText(3, "Fade"), "Error calling LUA action 3 : Fade ");
    // Each modifier is one bit, 1, 2, 4 and 8 in the order of the arguments, so the second and
    // third give 6.
    EXPECT_EQ(keyModifiers(true, false, false, false), 1);
    EXPECT_EQ(keyModifiers(false, true, true, false), 6);
    EXPECT_EQ(keyModifiers(true, true, true, true), 15);
}

TEST(KeyRegistration, FortyKeysMakeTheLayoutAndEndTheRegistration) {
    key_registration keys;
    EXPECT_FALSE(keys.active());
    EXPECT_FALSE(keys.add(65));  // nothing recorded while idle
    keys.start();
    std::string expected;
    for (int i = 0; i < key_registration::kKeys; ++i) {
        const int code = 300 + i;
        expected += std::to_string(code) + "|";
        const bool last = keys.add(code);
        // add returns true just once, for the key that completes the layout.
        EXPECT_EQ(last, i == key_registration::kKeys - 1) << i;
        EXPECT_EQ(keys.progressText(), "Register key#=" + std::to_string(i + 1) +
                                           "/40 : keycode=" + std::to_string(code));
    }
    EXPECT_FALSE(keys.active());
    EXPECT_EQ(keys.layoutText(), expected);
    // Started again, the new keys replace the old ones from the first.
    keys.start();
    EXPECT_EQ(keys.index(), 0);
    keys.add(49);
    // start only goes back to the first place: the second key still holds 301 from the earlier
    // round until it is pressed again.
    EXPECT_EQ(keys.layoutText().substr(0, 7), "49|301|");
    keys.cancel();
    EXPECT_FALSE(keys.active());
}

TEST(KeyRegistration, TheDefaultLayoutIsFourQwertyRowsOfTen) {
    std::string layout = kDefaultKeyboardLayout;
    std::string rows;
    // Every number is closed by a bar, the last one too, so the loop ends when no bar is left. 49
    // becomes the character 1.
    for (size_t start = 0, bar; (bar = layout.find('|', start)) != std::string::npos; start = bar + 1)
        rows += static_cast<char>(std::stoi(layout.substr(start, bar - start)));
    EXPECT_EQ(rows, "1234567890QWERTYUIOPASDFGHJKL;ZXCVBNM,./");
}

}  // namespace
