// The per-user settings store (a wxFileConfig file in the user's configuration
// folder), the four folders the program works in, the hardware prefix that
// gives each set of MIDI outputs its own values, and the first-run procedure.
// No windows here: whatever must be said goes through the prompt interface.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxFileConfig;

namespace cantorello {

inline constexpr const char *kAppName = "CantorelloV3";

// Where the store and the folders are; an empty field is computed: the
// configuration file from $XDG_CONFIG_HOME (or ~/.config), the program folder
// from the running executable, the documents folder from the toolkit.
struct SettingsPaths {
    std::string configFile;
    std::string programFolder;
    std::string documentsFolder;
};

// The project's web site, the setting "/website": help pages, the download
// page and the release file of the version check.
inline constexpr const char *kDefaultWebsite = "https://cantorello.org";

// "/hardware/" + outputs + "/": each output name loses a leading "n - ",
// has non-ASCII characters and "/" replaced by "_" and is followed by "|".
std::string hardwarePrefixFor(const std::vector<std::string> &openedOutputs);

class SettingsStore {
public:
    explicit SettingsStore(SettingsPaths paths = {});
    ~SettingsStore();  // writes everything out
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Reading writes the value (the default when absent or not readable as
    // the type) back, so the key exists afterwards. A number outside its
    // range (setting_ranges.h) is brought into it, written back and logged.
    int readInt(std::string_view name, int defaultValue, bool hardware = false,
                std::string_view index = {});
    std::string readText(std::string_view name, std::string_view defaultValue,
                         bool hardware = false, std::string_view index = {});
    void writeInt(std::string_view name, int value, bool hardware = false,
                  std::string_view index = {});
    void writeText(std::string_view name, std::string_view value, bool hardware = false,
                   std::string_view index = {});
    // Removes the entry, and its group when that becomes empty.
    void deleteKey(std::string_view name, std::string_view index = {});
    bool hasKey(std::string_view name, std::string_view index = {}) const;

    // The full key a name stands for (hardware prefix, index, single "/").
    std::string keyPath(std::string_view name, bool hardware, std::string_view index) const;

    void setHardwarePrefix(const std::vector<std::string> &openedOutputs);
    const std::string &hardwarePrefix() const { return hardwarePrefix_; }

    // Each ends with a path separator.
    const std::string &programFolder() const { return programFolder_; }
    const std::string &userFolder() const { return userFolder_; }
    const std::string &resourcesFolder() const { return resourcesFolder_; }
    const std::string &tempFolder() const { return tempFolder_; }
    const std::string &configFile() const { return configFile_; }
    // Where the values live, as the configuration check shows it.
    std::string storeHint() const { return configFile_; }

    // The toolkit object itself, for the toolkit's own savers (the file
    // history); keep its current path at the root.
    wxFileConfig &config() { return *config_; }

    // Where the store's log lines go (standard error unless set).
    void setLog(std::function<void(const std::string &)> log) { log_ = std::move(log); }

    // Writes the store out; false (and "error flush mxconf" said once) when
    // the file cannot be written.
    bool flush();
    // Deletes every key and group (and the file), then writes the user
    // folder back.
    void deleteAll();

private:
    void createFolders(const SettingsPaths &paths);

    std::unique_ptr<wxFileConfig> config_;
    std::string configFile_;
    std::string programFolder_, userFolder_, resourcesFolder_, tempFolder_;
    std::string hardwarePrefix_;
    bool flushErrorShown_ = false;
    std::function<void(const std::string &)> log_ = [](const std::string &line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
};

// The web site's address as the store holds it, without a final "/".
std::string websiteAddress(SettingsStore &store);

// The process-wide store, created on first use from the environment, and
// released (written out) at shutdown; the next use creates it again.
SettingsStore &settings();
void releaseSettings();
// Replaces the process-wide store (tests use stores of their own paths).
void installSettings(std::unique_ptr<SettingsStore> store);

// Copies the program folder's "example" files into the user folder and its
// "ressources" files into the resources folder, each only when it is not
// there yet. The "...fontaine.txt" there becomes "/edit/fileName". Returns
// false when a copy failed.
bool copyExamples(SettingsStore &store);

// What the first run needs from the rest of the program.
struct FirstRunSteps {
    std::function<void()> midiWizard;          // "/initialized" set, no MIDI input chosen
    std::function<std::vector<std::string>()> openEngineAndListOutputs;  // valid outputs
    std::function<void()> readActions;
    std::function<void()> wizard;              // the whole set-up wizard
    std::function<void()> importScoreSettings; // "score.txt" of the resources folder
};

// The first-run check: true when the first-run procedure ran.
bool checkFirstRun(SettingsStore &store, const FirstRunSteps &steps);

// Asks "Delete and reset all the configuration ?" (saying which files that
// touches); on Yes deletes every key and returns true (the caller then runs
// its start-up again).
bool resetConfiguration(SettingsStore &store);

}  // namespace cantorello
