// The expression sliders without their window: one value per element of the
// script's "values" table, stored in the settings under its name and handed
// to the script (stored under its name in "values", then its callFunction
// run) at creation, at every re-apply and when its slider moves.
#pragma once

#include <string>
#include <vector>

namespace cantorello {

class Engine;
class SettingsLines;
class SettingsStore;

struct ExpressionValue {
    std::string name;
    std::string help;  // the slider's tooltip
    int value = 0;     // the slider, 0-127
};

class expression_model {
public:
    // Reads the value list and hands every value to the script once.
    expression_model(Engine &engine, SettingsStore &store);

    const std::vector<ExpressionValue> &values() const { return values_; }
    SettingsStore &store() { return store_; }

    // Hands every value to the script again (after the engine restarted),
    // without touching the sliders or the settings.
    void reapply();
    // The slider of value k moved: stores, hands it over, returns the status text.
    std::string sliderMoved(size_t k, int value);
    // The half-second refresh: follows the values the script keeps under the
    // names. True when a slider has to move.
    bool refresh();

    // The section of a settings file.
    void exportLines(std::vector<std::string> &lines);
    void importLines(const std::vector<std::string> &lines);
    void exportLines(SettingsLines &out);
    void importLines(SettingsLines &in);

private:
    // The value a slider starts from: the script's default (or what the
    // previous read left), replaced by the stored value when there is one.
    int startValue(size_t k, int &carried);
    int scriptDefault(size_t k, int carried);
    void handOver(size_t k, int value);

    Engine &engine_;
    SettingsStore &store_;
    std::vector<ExpressionValue> values_;
};

}  // namespace cantorello
