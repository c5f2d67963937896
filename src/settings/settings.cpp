/*
 * Keeps the settings in a wxFileConfig and derives the working folders from it. Construction opens
 * the file, reports damage, flushes once and then creates the folders, because the user folder can
 * itself be a stored setting. Names become keys through keyPath, and reading a value also writes
 * it, so changes gather in memory until flush, which the destructor calls too. Values asked for
 * with the hardware flag need setHardwarePrefix to have run; before that they land on the plain
 * keys. The first-run and reset functions drive a store through these same calls.
 */
#include "settings/settings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include "settings/program_folder.h"
#include "settings/setting_ranges.h"
#include "ui/prompt.h"

namespace cantorello {
namespace {

wxString wx(std::string_view s) { return wxString::FromUTF8(s.data(), s.size()); }
std::string utf8(const wxString &s) { return s.utf8_string(); }

// Folder strings are joined to file names by plain concatenation, so they must end in "/". An
// empty path becomes "/".
std::string withSeparator(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Decodes UTF-8 into code points; a malformed byte counts as one character.
std::u32string codePoints(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte tell how many continuation bytes follow: 0xC3 >> 5 is 6,
        // so one follows. A stray continuation byte matches no case and gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + extra >= s.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
        // bytes. For C3 A9 this gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Advancing by one byte, not by the whole sequence, lets an intact character behind a
            // broken lead byte still be decoded.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// A variable set to an empty string counts as unset. With XDG_CONFIG_HOME=/cfg the result is
// /cfg/CantorelloV3/CantorelloV3.conf.
std::string defaultConfigFile() {
    std::string base;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.config";
    else base = utf8(wxFileName::GetHomeDir()) + "/.config";
    return withSeparator(base) + kAppName + "/" + kAppName + ".conf";
}

std::string defaultProgramFolder() { return withSeparator(runningProgramFolder().string()); }

// The toolkit's application documents folder: the documents folder followed
// by the application name when that exists, else the documents folder.
std::string defaultDocumentsFolder() {
    wxString docs = wxStandardPaths::Get().GetDocumentsDir();
    wxString app = docs + wxFILE_SEP_PATH + kAppName;
    return utf8(wxDirExists(app) ? app : docs);
}

bool makeFolder(const std::string &path) {
    wxLogNull quiet;
    if (wxDirExists(wx(path))) return true;
    return wxFileName::Mkdir(wx(path), 0777, wxPATH_MKDIR_FULL) && wxDirExists(wx(path));
}

// Collects what the toolkit logs or asserts while it parses a file.
class ParseProblems : public wxLog {
public:
    // Takes over the log target and the assert handler until the destructor puts both back. Keep
    // the scope narrow: meanwhile toolkit messages are counted here and not shown.
    ParseProblems() {
        previousLog_ = wxLog::SetActiveTarget(this);
        active_ = this;
        previousAssert_ = wxSetAssertHandler(&ParseProblems::onAssert);
    }
    ~ParseProblems() override {
        wxSetAssertHandler(previousAssert_);
        active_ = nullptr;
        wxLog::SetActiveTarget(previousLog_);
    }
    bool seen() const { return count_ > 0; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString &, const wxLogRecordInfo &) override {
        // wx numbers its log levels from most to least severe, so this counts errors and warnings
        // and drops informational messages.
        if (level <= wxLOG_Warning) ++count_;
    }

private:
    static void onAssert(const wxString &, int, const wxString &, const wxString &,
                         const wxString &) {
        if (active_) ++active_->count_;
    }
    // The assert handler is a plain function with no user data, so it reaches the living object
    // through this pointer, which has room for one object at a time.
    static inline ParseProblems *active_ = nullptr;
    wxLog *previousLog_ = nullptr;
    wxAssertHandler_t previousAssert_ = nullptr;
    int count_ = 0;
};

}  // namespace

// The names and their order form the key, so the same outputs in another order select other
// values. "0 - Synth" loses its first three characters and gives "/hardware/ Synth|/", with the
// space kept. "10 - Synth" has no dash in third place and stays whole.
std::string hardwarePrefixFor(const std::vector<std::string> &openedOutputs) {
    std::string list;
    for (const auto &name : openedOutputs) {
        std::u32string cps = codePoints(name);
        if (cps.size() >= 5 && cps[2] == U'-' && cps[3] == U' ') cps.erase(0, 3);
        for (char32_t cp : cps) {
            // A "/" inside a name would open another group level in the key, so it is replaced
            // along with the non-ASCII characters.
            if (cp >= 0x80 || cp == U'/') list += '_';
            else list += static_cast<char>(cp);
        }
        list += '|';
    }
    if (openedOutputs.empty()) list = "no midi-out valid device";
    return "/hardware/" + list + "/";
}

SettingsStore::SettingsStore(SettingsPaths paths) {
    configFile_ = paths.configFile.empty() ? defaultConfigFile() : paths.configFile;
    {
        wxLogNull quiet;
        wxFileName::Mkdir(wxFileName(wx(configFile_)).GetPath(), 0777, wxPATH_MKDIR_FULL);
    }
    {
        // A damaged file makes the toolkit's parser log (and assert) once per
        // bad line; gather that and say it once instead.
        ParseProblems problems;
        config_ = std::make_unique<wxFileConfig>(kAppName, wxEmptyString, wx(configFile_),
                                                 wxEmptyString,
                                                 wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
        if (problems.seen()) {
            wxLogNull quiet;
            // The copy is taken before the first flush below writes to the file, so it holds the
            // contents as they were found.
            wxCopyFile(wx(configFile_), wx(configFile_ + ".bak"), true);
            prompt().message("The settings file " + configFile_ +
                                 " is damaged: the lines that could not be read are ignored (a copy "
                                 "of the file is in " + configFile_ + ".bak).",
                             "Settings", PromptIcon::warning);
        }
    }
    // Values are taken as written: a "$" in a file name is not a variable.
    config_->SetExpandEnvVars(false);
    // Writing a key gives the flush something to save, so a new file is created, or an unwritable
    // one reported, right at start-up.
    config_->Write("creation", 1L);
    flush();
    createFolders(paths);
}

SettingsStore::~SettingsStore() {
    flush();
    // The file is written: the toolkit object must not try again (and say
    // so a second time) when it goes.
    wxLogNull quiet;
    // Members are destroyed after the destructor's body, when `quiet` would already be gone, hence
    // the explicit reset here.
    config_.reset();
}

void SettingsStore::createFolders(const SettingsPaths &paths) {
    programFolder_ = withSeparator(paths.programFolder.empty() ? defaultProgramFolder()
                                                               : paths.programFolder);
    std::string user = paths.documentsFolder.empty() ? defaultDocumentsFolder()
                                                     : paths.documentsFolder;
    user = withSeparator(user);
    // The name may stand anywhere in the path: "/home/a/Documents/" gets "CantorelloV3/" appended,
    // while a path already containing it stays as it is.
    if (user.find(kAppName) == std::string::npos) user += std::string(kAppName) + "/";
    if (!makeFolder(user)) prompt().message(user, "Directory user error", PromptIcon::error);
    std::string stored = readText("/userdirectory", "");
    // A stored folder of up to three characters is treated as not set and is overwritten with the
    // computed one.
    if (stored.size() > 3) user = withSeparator(stored);
    else writeText("/userdirectory", user);
    userFolder_ = user;
    resourcesFolder_ = userFolder_ + "ressources/";
    // Missing parents are created as well, so this also makes a user folder that came from the
    // store. A failure is reported, but the path is kept.
    if (!makeFolder(resourcesFolder_))
        prompt().message(resourcesFolder_, "Directory ressource error", PromptIcon::error);
    tempFolder_ = resourcesFolder_ + "tmp/";
    if (!makeFolder(tempFolder_))
        prompt().message(tempFolder_, "Directory tmp error", PromptIcon::error);
}

// With the prefix "/hardware/a|/", name "/mixer/main" and index "0" this gives
// "/hardware/a|/mixer/main/0". The result starts with "/" even when the name does not, so it does
// not depend on the toolkit's current path.
std::string SettingsStore::keyPath(std::string_view name, bool hardware,
                                   std::string_view index) const {
    std::string raw = hardware ? hardwarePrefix_ : std::string();
    raw += "/";
    raw += name;
    if (!index.empty()) {
        raw += "/";
        raw += index;
    }
    // Empty components are absent: "/hardware/x//mixer" is "/hardware/x/mixer".
    std::string key;
    for (char c : raw)
        if (!(c == '/' && !key.empty() && key.back() == '/')) key += c;
    if (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

int SettingsStore::readInt(std::string_view name, int defaultValue, bool hardware,
                           std::string_view index) {
    const std::string path = keyPath(name, hardware, index);
    wxString key = wx(path);
    long value = defaultValue;
    bool stored = false;
    wxString text;
    if (config_->Read(key, &text)) {
        long parsed = 0;
        // The whole text must be a number once blanks are trimmed: " 64 " reads as 64, while "64x"
        // leaves the default in place.
        stored = text.Trim().Trim(false).ToLong(&parsed);
        if (stored) value = parsed;
    }
    // Every number the store held comes back inside its range, and the
    // store is mended (the caller's default stands as it is).
    long kept = std::clamp<long>(value, INT_MIN, INT_MAX);
    // Ranges are looked up by the plain name, without prefix or index, so one range serves every
    // output set and every index of a setting.
    const SettingRange *range = stored ? settingRange(keyPath(name, false, {})) : nullptr;
    if (range && (kept < range->min || kept > range->max))
        kept = range->outsideGivesDefault ? defaultValue : std::clamp<long>(kept, range->min, range->max);
    if (kept != value)
        log_("setting " + path + " = " + std::to_string(value) + " is out of range: " + std::to_string(kept) +
             " is used");
    config_->Write(key, kept);
    return static_cast<int>(kept);
}

std::string SettingsStore::readText(std::string_view name, std::string_view defaultValue,
                                    bool hardware, std::string_view index) {
    wxString key = wx(keyPath(name, hardware, index));
    wxString value;
    // An existing entry wins even when its text is empty; the default serves an absent key.
    if (!config_->Read(key, &value)) value = wx(defaultValue);
    config_->Write(key, value);
    return utf8(value);
}

void SettingsStore::writeInt(std::string_view name, int value, bool hardware,
                             std::string_view index) {
    config_->Write(wx(keyPath(name, hardware, index)), static_cast<long>(value));
}

void SettingsStore::writeText(std::string_view name, std::string_view value, bool hardware,
                              std::string_view index) {
    config_->Write(wx(keyPath(name, hardware, index)), wx(value));
}

void SettingsStore::deleteKey(std::string_view name, std::string_view index) {
    config_->DeleteEntry(wx(keyPath(name, false, index)), true);
}

// Unlike the read functions this does not create the key, so it can tell a setting that was never
// stored.
bool SettingsStore::hasKey(std::string_view name, std::string_view index) const {
    return config_->HasEntry(wx(keyPath(name, false, index)));
}

// Values already stored under the former prefix stay there and apply again when the same outputs
// come back.
void SettingsStore::setHardwarePrefix(const std::vector<std::string> &openedOutputs) {
    hardwarePrefix_ = hardwarePrefixFor(openedOutputs);
}

bool SettingsStore::flush() {
    bool ok;
    {
        wxLogNull quiet;
        ok = config_->Flush();
    }
    // The message appears once in the life of a store, but the return value still reports each
    // failure.
    if (!ok && !flushErrorShown_) {
        flushErrorShown_ = true;
        prompt().message("error flush mxconf", "mxconf", PromptIcon::error);
    }
    return ok;
}

// The folder members keep their values, so the user folder can be written back and a later start
// finds the same place.
void SettingsStore::deleteAll() {
    {
        wxLogNull quiet;
        config_->DeleteAll();
    }
    writeText("/userdirectory", userFolder_);
}

std::string websiteAddress(SettingsStore &store) {
    std::string site = store.readText("/website", kDefaultWebsite);
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}

namespace {
std::unique_ptr<SettingsStore> theStore;
}

// The reference is valid until releaseSettings or installSettings runs, so fetch it again after
// either.
SettingsStore &settings() {
    if (!theStore) theStore = std::make_unique<SettingsStore>();
    return *theStore;
}

void releaseSettings() { theStore.reset(); }

// The store being replaced is destroyed here, which flushes it. After a null store, the next
// settings() call creates a default one.
void installSettings(std::unique_ptr<SettingsStore> store) { theStore = std::move(store); }

bool copyExamples(SettingsStore &store) {
    wxLogNull quiet;
    bool ok = makeFolder(store.resourcesFolder());
    // A file already there is the performer's (an edited example, a script
    // of their own): it is never replaced.
    auto copyMissing = [&](const std::string &from, const std::string &to) {
        wxDir dir(wx(from));
        // A source folder that cannot be opened is passed over and does not count as a failed
        // copy.
        if (!dir.IsOpened()) return;
        wxString name;
        for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
             more = dir.GetNext(&name)) {
            const wxString dest = wx(to) + name;
            if (!wxFileExists(dest) && !wxCopyFile(wx(from) + name, dest, false)) {
                ok = false;
                continue;
            }
            // This also runs for a file that was already there, so the setting is restored after a
            // reset even when nothing is copied.
            if (dest.Contains("fontaine.txt")) store.writeText("/edit/fileName", utf8(dest));
        }
    };
    copyMissing(store.programFolder() + "example/", store.userFolder());
    copyMissing(store.programFolder() + "ressources/", store.resourcesFolder());
    return ok;
}

bool checkFirstRun(SettingsStore &store, const FirstRunSteps &steps) {
    if (store.readInt("/initialized", 0) != 0) {
        // hasKey is used because a read would create the key and hide that no input was chosen.
        if (!store.hasKey("/mididevice/midiin", "0") && steps.midiWizard) steps.midiWizard();
        return false;
    }
    copyExamples(store);
    store.writeInt("/initialized", 1);
    store.writeInt("/daycache", 15);
    std::vector<std::string> outputs;
    if (steps.openEngineAndListOutputs) outputs = steps.openEngineAndListOutputs();
    // The prefix must be set before the steps below, so that hardware values they read or save
    // belong to the outputs just opened.
    store.setHardwarePrefix(outputs);
    if (steps.readActions) steps.readActions();
    if (steps.wizard) steps.wizard();
    if (steps.importScoreSettings) steps.importScoreSettings();
    store.flush();
    return true;
}

bool resetConfiguration(SettingsStore &store) {
    if (!prompt().question("Delete and reset all the configuration ?\n\nEvery setting in " +
                               store.configFile() + " is deleted, and the set-up starts again. "
                               "The examples and resources missing from " + store.userFolder() +
                               " are copied there again; the files already there are kept.",
                           "Confirm"))
        return false;
    // This also removes "/initialized", which makes the next checkFirstRun go through the whole
    // first-run procedure.
    store.deleteAll();
    return true;
}

}  // namespace cantorello
