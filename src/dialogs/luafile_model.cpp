/*
 * Collects the scripts on offer once, at construction, and then keeps the two settings and their
 * copies in memory equal by writing both in the same call. Files added to the folders later do not
 * appear until a new model is made.
 */
#include "dialogs/luafile_model.h"

#include <algorithm>
#include <filesystem>

#include "settings/settings.h"

namespace cantorello {

namespace {

namespace fs = std::filesystem;

// The error_code forms do not throw when the folder cannot be read: a missing one just gives an
// empty list. The extension is compared with its case, so "a.LUA" is left out.
std::vector<std::string> luaFiles(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const fs::path &path = it->path();
        if (path.extension() == ".lua") names.push_back(path.filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

luafile_model::luafile_model(SettingsStore &store) : store_(store) {
    scripts_ = luaFiles(store_.programFolder());
    const std::vector<std::string> own = luaFiles(store_.resourcesFolder());
    scripts_.insert(scripts_.end(), own.begin(), own.end());
    script_ = store_.readText("/script/luascript", "cantorello.lua");
    parameter_ = store_.readText("/script/luaparameter", "");
}

int luafile_model::selected() const {
    // When a name is in both folders the first entry is found, the one from the program folder.
    const auto it = std::find(scripts_.begin(), scripts_.end(), script_);
    return it == scripts_.end() ? -1 : static_cast<int>(it - scripts_.begin());
}

void luafile_model::chooseScript(int position) {
    // A choice without a selection reports -1, which is ignored here and does not count as a
    // change.
    if (position < 0 || position >= static_cast<int>(scripts_.size())) return;
    script_ = scripts_[position];
    store_.writeText("/script/luascript", script_);
    changed_ = true;
}

void luafile_model::setParameter(const std::string &text) {
    parameter_ = text;
    store_.writeText("/script/luaparameter", parameter_);
    changed_ = true;
}

}  // namespace cantorello
