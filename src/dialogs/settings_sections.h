// The performance dialogs' sections of a settings file, over their models:
// the mixer's tracks, the expression values and the MIDI shortcuts.
#pragma once

#include "dialogs/expression_model.h"
#include "dialogs/midishortcut_model.h"
#include "dialogs/mixer_model.h"
#include "settings/settings_file.h"

namespace cantorello {

class MixerSection final : public SettingsSection {
public:
    explicit MixerSection(mixer_model &model) : model_(model) {}
    void exportSection(SettingsLines &lines) override { model_.exportLines(lines); }
    void importSection(SettingsLines &lines) override { model_.importLines(lines); }

private:
    mixer_model &model_;
};

class ExpressionSection final : public SettingsSection {
public:
    explicit ExpressionSection(expression_model &model) : model_(model) {}
    void exportSection(SettingsLines &lines) override { model_.exportLines(lines); }
    void importSection(SettingsLines &lines) override { model_.importLines(lines); }

private:
    expression_model &model_;
};

// The shortcuts live in the store: the dialog reads them back when it is
// made again.
class ShortcutSection final : public SettingsSection {
public:
    explicit ShortcutSection(SettingsStore &store) : store_(store) {}
    void exportSection(SettingsLines &lines) override { exportShortcutSection(lines); }
    void importSection(SettingsLines &lines) override { importShortcutSection(lines, store_); }

private:
    SettingsStore &store_;
};

}  // namespace cantorello
