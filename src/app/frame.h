// The main window: menus, status bar, the text view beside the score view
// with the two split scrollbars, the engine binding, the timers that drive
// the poll loop, and the rebuild path resetAll. Decisions live in
// frame_state and poll_loop; this class puts them on the screen.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include "app/frame_state.h"
#include "app/poll_loop.h"
#include "devices/device_opener.h"
#include "devices/wizard_model.h"
#include "engine.h"
#include "files/actions.h"
#include "files/file_list.h"
#include "settings/settings_file.h"

class wxMenu;

namespace cantorello {

class expression;
class list_preparation;
class midishortcut;
class mixer;
class textscore;
class viewerscore;

namespace ids {
enum : int {
    listFirst = 1000, listLast = 1007,
    addOrnamentAbsolute = 1008, addOrnamentRelative = 1009,
    zoomFirst = 1010, zoomNormal = 1013, zoomLast = 1016,
    recordImprovisation = 1017, saveImprovisation = 1018,
    tracksAsk = 1019, tracksAll = 1020, tracksSoloFirst = 1021, tracksSoloLast = 1029,
    listCommand1 = 1030, listCommand2 = 1031,
    text = 1032, scrollHorizontal = 1033, scrollVertical = 1034,
    mixer = 1035, gotoMeasure = 1036, midiShortcuts = 1037, oneKeyConfig = 1038,
    expression = 1039, luaFiles = 1040, importSettings = 1041, exportSettings = 1042,
    resetAudioMidi = 1043, resetConfiguration = 1046,
    recordPlayback = 1047, savePlayback = 1048, scorePlayback = 1049,
    timer = 1050, oneKeyDiagram = 1051, checkConfig = 1053, localOff = 1055,
    audioConfig = 1056, midiConfig = 1057, dmxConfig = 1058,
    previousPage = 1059, nextPage = 1060,
    pollTimer = 1061, recordPerformance = 1062,
    prepareList = 1070,
    offlineHelp = 1075,
    listFileFirst = 1100, listFileLast = 1199,
    actionFirst = 1200, actionLast = 1299,
    shortcutFirst = 1300, shortcutLast = 1399,
    presetFirst = 1400, presetLast = 1499,
};
}

class Cantorello final : public wxFrame, public PollHost {
public:
    Cantorello(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
               const wxSize &size);
    ~Cantorello() override;

    // The deferred start-up, run by the first timer tick.
    void startUp();
    bool resetAll(bool openDevices);
    void loadCurrentFile(bool openDevices);
    void updateTitle();
    void setSplit(int vertical, int horizontal);
    void closeChildWindows();
    // Opens the engine with the chosen script: anew with the devices when
    // `openDevices`, else keeping the devices it has open. True when the
    // devices it had were kept (nothing to open or list again).
    bool openEngine(bool openDevices, int period);
    // The key handlers of the application's event filter; true when the
    // script took the key (or the one-key registration did).
    bool onKeyDown(wxKeyEvent &event);
    bool onKeyUp(wxKeyEvent &event);

    // Files and lists of files.
    // `askOverwrite`: the performer chose this file (File > Open), and a
    // score's existing description is replaced only on Yes to the question;
    // every other way reads the description a score has.
    void openFile(const std::string &path, bool askOverwrite = false);
    void checkMidiPurpose();
    void selectListEntry(int n);
    void openList();
    bool saveList();
    void selectTracks(const std::string &text);
    const file_list &fileList() const { return list_; }
    const std::string &listFile() const { return listFile_; }
    void setListFile(const std::string &file) { listFile_ = file; }
    const std::string &settingsFile() const { return settingsFile_; }
    // Settings files (frame_settings.cpp): reads one into the store through
    // the dialogs there are; true when it was read (the caller resets).
    bool importSettingsFile(const std::string &path);
    // The presets of the Setting menu, from the resources folder.
    const std::vector<SettingsPreset> &presets() const { return presets_; }
    wxMenu *listMenu() const { return listMenu_; }
    // The scores of the list are being prepared in the background.
    bool listPreparing() const { return preparation_ != nullptr; }

    // Script actions and the one-key configuration.
    void callAction(int id);
    void oneKeyConfig();
    const key_registration &keyRegistration() const { return keys_; }

    mixer *mixerDialog() const { return mixer_; }
    expression *expressionDialog() const { return expression_; }
    midishortcut *shortcutDialog() const { return shortcuts_; }
    const DeviceOpener &devices() const { return devices_; }
    // false: the engine always opens with its null devices (tests, and runs
    // that must not touch the machine's MIDI and audio).
    void setDevicesAllowed(bool allowed) { devicesAllowed_ = allowed; }
    // One pass of the poll loop, as the poll timer and the input wake-up run it.
    void pollPass();
    bool addOrnament(bool absolute);
    // The set-up wizard with the engine opened anew with devices; true when
    // finished (a cancelled one leaves the settings as they were).
    bool runWizard(WizardVariant variant);
    bool checkConfig();

    // Read by the other windows.
    base::PlayMode playMode() const { return loop_.playMode; }
    bool editMode() const { return loop_.editMode; }
    void setEditMode(bool on);
    int timerPeriod() const { return loop_.timerPeriod; }
    base::ViewKind viewKind() const { return viewKind_; }
    textscore *textView() const { return text_; }
    viewerscore *scoreView() const { return score_; }
    Engine &engine() { return engine_; }
    PollLoop &pollLoop() { return loop_; }
    const std::string &currentFile() const { return currentFile_; }
    // The last reset opened the current file (a score view took it, or it
    // is a text); a file that did not load is kept out of the recent files
    // and the list's tick.
    bool currentLoaded() const { return currentLoaded_; }
    void setCurrentFile(const std::string &file) { currentFile_ = file; }
    // A file named on the command line (a full path): the start-up opens it
    // instead of the file open at the last close (a list of files instead
    // of the stored list).
    void setStartFile(const std::string &file) { startFile_ = file; }
    const Sashes &sashes() const { return sashes_; }
    const SplitLayout &layout() const { return layout_; }
    const SizeTracker &sizeTracker() const { return size_; }
    bool localOff() const { return localOff_; }
    bool traceScore() const { return traceScore_; }
    bool initPending() const { return loop_.initPending; }
    wxScrollBar *horizontalBar() const { return horizontalBar_; }
    wxScrollBar *verticalBar() const { return verticalBar_; }
    const std::vector<std::string> &actionNames() const { return actionNames_; }
    // Commands whose windows do not exist yet end here.
    const std::vector<int> &unavailableCommands() const { return unavailable_; }

    // The split bars as the scroll event gives them.
    void horizontalThumb(int position);
    void verticalThumb(int position);

    // PollHost
    bool hasScoreView() const override { return score_ != nullptr; }
    bool hasTextView() const override { return text_ != nullptr; }
    void scoreSetPosition(int index, bool on) override;
    void textSendScore() override;
    int textChordPosition() override;
    bool textEditing() const override;
    int textCaret() const override;
    void untickScorePlayback() override;
    void untickRecordPlayback() override;
    bool shortcutEditorShown() const override;
    void toShortcutEditor(const MidiInputEntry &entry) override;
    void setStatus(int field, const std::string &text) override;
    void refreshMixer() override;
    void refreshExpression() override;
    void infoCommand(const InfoAction &action) override;
    void checkViewSize() override;
    PlaybackState *playbackState() override { return &playback_; }
    long long nowMs() const override;

private:
    class EngineCalls;

    void buildMenus();
    wxMenu *buildActionMenu();
    void rebuildActionMenu(bool withToolbar);
    void readActions(wxMenu *menu, bool withToolbar);
    void applyZoom();
    void freshDialogs();
    // Says once a run which sound font the mixer could not read.
    void tellFontProblems();
    // The MIDI shortcut dialog of a reset, and the Setting menu's two dialogs.
    void replaceShortcutDialog();
    void shortcutsCommand();
    void luaFilesCommand();
    // The Setting menu's settings files and presets, Exit's version check,
    // About and the help pages (frame_settings.cpp).
    void rebuildPresetMenu();
    void exportSettingsCommand();
    void importSettingsCommand();
    void presetCommand(int n);
    void importScoreSettings();
    void exitCommand();
    void aboutCommand();
    void offlineHelpCommand();
    void replaceScoreView(viewerscore *view);
    void notAvailable(int id, const char *what);
    void openFileCommand();
    void saveCommand(bool saveAs);
    void afterSave();
    void rebuildListEntries();
    void markCurrent();
    void listCommand(int id);
    // Engraves every score of the list into the page cache in the
    // background, at the size of the score view.
    void prepareListCommand();
    void tracksCommand(int id);
    void savePlaybackCommand();
    // The score playback of the view just made (see there).
    void takeScorePlayback(viewerscore *view, const std::string &score);
    // The last position in each score is kept (by its description) and
    // returned to when the score opens again.
    void rememberPosition();
    void returnToPosition(const std::string &score);
    std::string askFile(const std::string &title, const std::string &wildcard, bool save);

    void onCommand(wxCommandEvent &event);
    // Starts or stops the recording of everything played into a MIDI file.
    void recordPerformance(bool start);
    void onTimer(wxTimerEvent &event);
    void onPollTimer(wxTimerEvent &event);
    void onWake(wxThreadEvent &event);
    void onScrollRelease(wxScrollEvent &event);
    void onSize(wxSizeEvent &event);
    void onMaximize(wxMaximizeEvent &event);
    void onClose(wxCloseEvent &event);

    Engine engine_;
    std::unique_ptr<EngineCalls> engineCalls_;
    PollLoop loop_;
    PlaybackState playback_;
    // The description (".txt") of the score shown, whichever file opened
    // it; empty outside score mode. Its playback and position belong to it.
    std::string shownScore_;
    Sashes sashes_;
    SplitLayout layout_;
    SizeTracker size_;
    base::ViewKind viewKind_ = base::ViewKind::empty;
    bool currentLoaded_ = false;
    std::set<std::string> fontsTold_;
    std::string currentFile_, listFile_, settingsFile_, startFile_;
    std::string performanceFile_;  // where the running performance recording goes
    bool localOff_ = true;
    bool traceScore_ = false;
    key_registration keys_;
    // Cleared when the script has no "keyup" (its call failed), until the
    // engine opens again.
    bool keyupAvailable_ = true;
    wxSize viewSize_{0, 0};
    std::vector<std::string> actionNames_;
    std::vector<int> unavailable_;
    DeviceOpener devices_;
    int audioChosen_ = -1;  // the audio device the last reset opened, from 0
    file_list list_;
    std::shared_ptr<list_preparation> preparation_;  // while the list is prepared

    textscore *text_ = nullptr;
    viewerscore *score_ = nullptr;
    wxBoxSizer *content_ = nullptr;
    wxScrollBar *horizontalBar_ = nullptr;
    wxScrollBar *verticalBar_ = nullptr;
    std::unique_ptr<wxFileHistory> history_;
    wxMenu *fileMenu_ = nullptr, *editMenu_ = nullptr, *zoomMenu_ = nullptr, *listMenu_ = nullptr;
    mixer *mixer_ = nullptr;
    expression *expression_ = nullptr;
    midishortcut *shortcuts_ = nullptr;
    wxMenu *presetMenu_ = nullptr;
    std::vector<SettingsPreset> presets_;
    // Finds the versions the About box shows (LilyPond's takes a run of it).
    std::thread aboutProbe_;
    // A reset ran while the shortcut dialog was shown modally: it was kept,
    // and is made again when it closes.
    bool shortcutsStale_ = false;
    wxTimer timer_;
    wxTimer pollTimer_;
    bool closing_ = false;
    bool devicesAllowed_ = true;
    bool inPass_ = false;
    std::atomic<bool> wakePending_{false};
};

// The one frame, for the application's event filter.
extern Cantorello *theFrame;

// The application's event filter: a key press in a window of the frame goes
// to the script first; true when the script took it (it goes no further).
// Keys typed in another top-level window (a dialog) are left to it.
bool filterKeyEvent(wxEvent &event);

}  // namespace cantorello
