// The frame's settings files: Import, Export and the presets of the Setting
// menu, the first run's "score.txt"; Exit with its version check; About and
// the help pages.
#include "app/frame.h"

#include <cstdio>
#include <optional>

#include <wx/control.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "app/frame_internal.h"
#include "dialogs/expression.h"
#include "dialogs/mixer.h"
#include "dialogs/settings_sections.h"
#include "files/about.h"
#include "files/version_check.h"
#include "settings/settings.h"
#include "ui/prompt.h"
#include "views/emptyscore.h"
#include "views/textscore.h"
#ifdef CANTORELLO_ENGRAVING_CACHE
#include "views/engraving/process.h"
#endif

namespace cantorello {

using namespace frame_detail;

namespace {

// The sections of a settings file over the dialogs a reset made; the
// shortcuts and the Lua files are read from the store and need none.
struct DialogSections {
    DialogSections(mixer_model *mixerModel, expression_model *expressionModel, SettingsStore &store)
        : shortcuts(store) {
        if (mixerModel) mixer.emplace(*mixerModel);
        if (expressionModel) expression.emplace(*expressionModel);
    }
    SettingsSections all() {
        return {mixer ? &*mixer : nullptr, expression ? &*expression : nullptr, &shortcuts, &lua};
    }

    std::optional<MixerSection> mixer;
    std::optional<ExpressionSection> expression;
    ShortcutSection shortcuts;
    LuaFilesSection lua;
};

// The engine log while it is open, else standard error.
std::function<void(const std::string &)> logTo(Engine &engine) {
    return [&engine](const std::string &line) {
        if (engine.isOpen()) engine.log(line);
        else std::fprintf(stderr, "%s\n", line.c_str());
    };
}

constexpr size_t kMaxPresets = ids::presetLast - ids::presetFirst + 1;

}  // namespace

bool Cantorello::importSettingsFile(const std::string &path) {
    // The mixer's and the expression's sections need their dialogs, which a
    // reset makes (none yet when no file was opened).
    if (!mixer_ || !expression_) resetAll(true);
    SettingsStore &store = settings();
    DialogSections sections(mixer_ ? &mixer_->model() : nullptr,
                            expression_ ? &expression_->model() : nullptr, store);
    ImportResult result;
    {
        EditModeRaised raised(loop_.editMode);
        result = importSettings(path, sections.all(), store, logTo(engine_));
    }
    if (result != ImportResult::imported) return false;
    // What the performer loaded stays, even if the program is stopped hard.
    store.flush();
    return true;
}

void Cantorello::importScoreSettings() {
    // Through the dialogs the first run has just made afresh: no file is
    // open yet, so the mixer has the script's tracks only.
    SettingsStore &store = settings();
    DialogSections sections(mixer_ ? &mixer_->model() : nullptr,
                            expression_ ? &expression_->model() : nullptr, store);
    EditModeRaised raised(loop_.editMode);
    importSettings(store.resourcesFolder() + "score.txt", sections.all(), store, logTo(engine_));
}

void Cantorello::importSettingsCommand() {
    const std::string path = askFile("Open setting file", "setting files (*.txt)|*.txt", false);
    if (path.empty()) return;
    settingsFile_ = path;
    if (importSettingsFile(path)) resetAll(true);
}

void Cantorello::exportSettingsCommand() {
    if (!mixer_ || !expression_) resetAll(true);
    SettingsStore &store = settings();
    DialogSections sections(mixer_ ? &mixer_->model() : nullptr,
                            expression_ ? &expression_->model() : nullptr, store);
    // The resources folder first: a settings file there is a preset.
    const std::string folder = settingsFile_.empty()
                                   ? store.resourcesFolder()
                                   : wxFileName(wx(settingsFile_)).GetPath().utf8_string();
    bool written;
    {
        EditModeRaised raised(loop_.editMode);
        written = exportSettings(settingsFile_, folder, loop_.playMode, sections.all(), store);
    }
    if (written) rebuildPresetMenu();
}

void Cantorello::presetCommand(int n) {
    if (n < 0 || n >= static_cast<int>(presets_.size())) return;
    settingsFile_ = settings().resourcesFolder() + presets_[n].name + ".txt";
    if (importSettingsFile(settingsFile_)) resetAll(false);
}

void Cantorello::rebuildPresetMenu() {
    if (!presetMenu_) return;
    presets_ = scanPresets(settings().resourcesFolder());
    if (presets_.size() > kMaxPresets) presets_.resize(kMaxPresets);
    while (presetMenu_->GetMenuItemCount() > 0)
        presetMenu_->Destroy(presetMenu_->FindItemByPosition(0));
    for (size_t n = 0; n < presets_.size(); ++n)
        presetMenu_->Append(ids::presetFirst + static_cast<int>(n),
                            wxControl::EscapeMnemonics(wx(presets_[n].name)), wx(presets_[n].help));
}

void Cantorello::exitCommand() {
    if (text_ && text_->IsModified() &&
        !prompt().question("Current file has not been saved! Proceed?", "File modified", PromptIcon::question))
        return;
    {
        wxBusyCursor busy;
        checkVersion(settings(), kVersionCheckBudget, logTo(engine_));
    }
    Close(true);
}

void Cantorello::aboutCommand() {
    if (aboutProbe_.joinable()) return;  // its box is on the way
    AboutVersions versions = linkedVersions();
    const wxVersionInfo toolkit = wxGetLibraryVersionInfo();
    versions.toolkit = std::to_string(toolkit.GetMajor()) + "." + std::to_string(toolkit.GetMinor()) + "." +
                       std::to_string(toolkit.GetMicro());
    versions.lua = Engine::libraryVersion("lua");
    versions.rtmidi = Engine::libraryVersion("rtmidi");
    versions.fluidsynth = Engine::libraryVersion("fluidsynth");
    versions.serialport = Engine::libraryVersion("libserialport");
    const std::string program = settings().programFolder();
    // LilyPond tells its version by running: not on this thread.
    aboutProbe_ = std::thread([this, versions, program]() mutable {
#ifdef CANTORELLO_ENGRAVING_CACHE
        engraving::process_options options;
        options.deadline = std::chrono::seconds(3);
        const engraving::lilypond_programs programs = engraving::findLilypondPrograms(program);
        const engraving::process_result run =
            engraving::runProcess({programs.lilypond.string(), "--version"}, program, options);
        if (run.started) versions.lilypond = lilypondVersion(run.outLines);
#endif
        CallAfter([this, versions] {
            if (aboutProbe_.joinable()) aboutProbe_.join();
            prompt().message(aboutText(versions), "about", PromptIcon::information);
        });
    });
}

void Cantorello::offlineHelpCommand() {
    // Made from docs/playing.md by the build; the text itself where it was not.
    const std::string docs = settings().programFolder() + "docs/";
    for (const char *page : {"playing.html", "playing.md"}) {
        if (!readable(docs + page)) continue;
        prompt().openUrl(wxFileName::FileNameToURL(wxFileName(wx(docs + page))).utf8_string());
        return;
    }
    prompt().message("The help page " + docs + "playing.html is not installed.", "help", PromptIcon::warning);
}

}  // namespace cantorello
