/*
 * Runs the main window: it owns the engine, the text and score views, the dialogs and the timers.
 * Timer ticks and input wake-ups both lead to pollPass, whose loop reaches the engine through
 * EngineCalls and was given the frame to report back to. A change of file or of settings goes
 * through resetAll, which opens or reloads the engine first and then rebuilds the dialogs, the
 * view and the mixer in that order, as each is built from what came before. The constructor only
 * builds the window; startUp, called from a timer tick, opens the rest.
 */
#include "app/frame.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <wx/clipbrd.h>
#include <wx/control.h>
#include <wx/dataobj.h>
#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/frame_internal.h"
#include "app/input_queue.h"
#include "dialogs/editshortcut.h"
#include "devices/wizard.h"
#include "dialogs/expression.h"
#include "dialogs/luafile.h"
#include "dialogs/midishortcut.h"
#include "dialogs/mixer.h"
#include "files/open_route.h"
#include "files/text_file.h"
#ifdef CANTORELLO_ENGRAVING_CACHE
#include <filesystem>

#include "views/engraving/engraving_cache.h"
#endif
#include "settings/settings.h"
#include "ui/prompt.h"
#include "views/emptyscore.h"
#include "views/textscore.h"
#include "views/viewfactory.h"
#ifdef CANTORELLO_FRAME_MUSICXML
#include "views/musicxmlscore.h"
#endif

namespace cantorello {

// The frame that filterKeyEvent hands keys to. While it is null the keys go their normal way; the
// destructor clears it only if it still points to the frame being destroyed.
Cantorello *theFrame = nullptr;

// Gives key presses and releases to the frame before the focused window sees them; true means the
// key was taken. Keys from a window under another top-level window, such as a dialog, are left
// alone, so typing there does not play. An event that carries no window still goes to the frame.
bool filterKeyEvent(wxEvent &event) {
    if (!theFrame) return false;
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP) return false;
    if (auto *window = wxDynamicCast(event.GetEventObject(), wxWindow))
        if (wxGetTopLevelParent(window) != theFrame) return false;
    auto &key = static_cast<wxKeyEvent &>(event);
    return type == wxEVT_KEY_DOWN ? theFrame->onKeyDown(key) : theFrame->onKeyUp(key);
}

namespace {

// After input wakes the loop, one more pass this soon catches the position
// the script sets right after the input reached us.
constexpr int kFollowUpMs = 3;
// Status field 1 is cleared this long after the last input.
constexpr int kStatusClearMs = 10000;
constexpr const char *kDefaultKeyboard = kDefaultKeyboardLayout;

// The whole image decodes (a file named ".png" may be anything).
bool imageReadable(const std::string &path) {
    // Silences wxWidgets' own load errors while it lives, so that the performer sees just the
    // message resetAll shows for a bad image.
    wxLogNull quiet;
    wxImage image;
    return image.LoadFile(frame_detail::wx(path), wxBITMAP_TYPE_ANY) && image.IsOk();
}

}  // namespace

using namespace frame_detail;

// The poll loop's engine calls over the binding; nothing when it is closed.
class Cantorello::EngineCalls final : public PollEngine {
public:
    // Keeps a reference to the frame's engine, which has to outlive this object. Each call asks
    // isOpen() anew, because the engine can be closed or reopened between two passes.
    explicit EngineCalls(Engine &engine) : engine_(engine) {}
    CallResult call(std::string_view module, std::string_view function, std::string_view format,
                    const std::vector<EngineArg> &args) override {
        // A closed engine gives a default CallResult, so callers have to look at the result before
        // they use its values.
        if (!engine_.isOpen()) return {};
        return engine_.call(module, function, format, args);
    }
    // The script's commands and status texts are UTF-8; one that is not is
    // read as Windows-1252 rather than shown blank.
    std::optional<std::string> tableTakeText(std::string_view table, int index,
                                             std::string_view field) override {
        if (!engine_.isOpen()) return std::nullopt;
        std::optional<std::string> text = engine_.tableTakeText(table, index, field);
        if (text) *text = decodeText(*text);
        return text;
    }
    void inputReplay(int device, int type, int channel, int data1, int data2) override {
        if (engine_.isOpen()) engine_.inputReplay(device, type, channel, data1, data2);
    }
    void tick() override {
        if (engine_.isOpen()) engine_.tick();
    }
    std::vector<DeviceEvent> takeDeviceEvents() override {
        if (!engine_.isOpen()) return {};
        return engine_.takeDeviceEvents();
    }
    void log(const std::string &line) override {
        if (engine_.isOpen()) engine_.log(line);
    }

private:
    Engine &engine_;
};

// Builds the window, its bars and its handlers, but opens neither the engine nor a file. That
// waits for onTimer, which calls startUp when the loop's tick count says so; until then the views
// and dialogs do not exist, which is why many methods test their pointers.
Cantorello::Cantorello(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                       const wxSize &size)
    : wxFrame(parent, id, title, pos, size, wxDEFAULT_FRAME_STYLE, "frame"),
      engineCalls_(std::make_unique<EngineCalls>(engine_)),
      loop_(*this, midiInputQueue()),
      devices_(engine_, settings()),
      timer_(this, ids::timer),
      pollTimer_(this, ids::pollTimer) {
    loop_.setEngine(engineCalls_.get());
    // Turns the time into a count of timer periods: with a period of 20 ms, 10000 / 20 gives 500.
    loop_.statusClearPasses = kStatusClearMs / loop_.timerPeriod;

    wxStatusBar *status = CreateStatusBar(3, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
    const int widths[3] = {-10, -10, -1};
    status->SetStatusWidths(3, widths);

    SettingsStore &store = settings();
    // A missing key reads as 62 and stays unwritten; a lower stored value such as 50 is raised to
    // 62.
    if (store.readInt("/versionchecked", 62) < 62) store.writeInt("/versionchecked", 62);

    // The menu bar has to exist before the Check calls below, which set its ticks.
    buildMenus();

    CreateToolBar(wxTB_DEFAULT_STYLE, wxID_ANY, "toolbar");
    loop_.editMode = false;
    GetMenuBar()->Check(wxID_EDIT, false);
    localOff_ = store.readInt("/localoff", 1) != 0;
    GetMenuBar()->Check(ids::localOff, localOff_);
    sashes_.horizontal = store.readInt("/main/sashhorizontal", 20);
    sashes_.vertical = 50;

    horizontalBar_ = new wxScrollBar(this, ids::scrollHorizontal, wxDefaultPosition,
                                     wxDefaultSize, wxSB_HORIZONTAL);
    verticalBar_ = new wxScrollBar(this, ids::scrollVertical, wxDefaultPosition, wxDefaultSize,
                                   wxSB_VERTICAL);
    // A range of 100 with a thumb of 1 gives positions from 0 to 99.
    horizontalBar_->SetScrollbar(sashes_.horizontal, 1, 100, 1);
    verticalBar_->SetScrollbar(sashes_.vertical, 1, 100, 1);
    horizontalBar_->SetToolTip("split horizontally the text and the image of the Score");
    verticalBar_->SetToolTip("split vertically the text and the image of the Score");

    auto *outer = new wxBoxSizer(wxVERTICAL);
    auto *top = new wxBoxSizer(wxHORIZONTAL);
    // An empty space as wide as the vertical bar, so that the horizontal bar begins where the
    // content below it begins.
    top->Add(verticalBar_->GetBestSize().GetWidth(), 0, 0);
    top->Add(horizontalBar_, 1, wxEXPAND);
    outer->Add(top, 0, wxEXPAND);
    auto *bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(verticalBar_, 0, wxEXPAND);
    content_ = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(content_, 1, wxEXPAND);
    outer->Add(bottom, 1, wxEXPAND);
    SetSizer(outer);
    loop_.halfSecondCountdown = 1;
    loop_.secondCountdown = 1;

    Bind(wxEVT_MENU, &Cantorello::onCommand, this);
    Bind(wxEVT_TIMER, &Cantorello::onTimer, this, ids::timer);
    Bind(wxEVT_TIMER, &Cantorello::onPollTimer, this, ids::pollTimer);
    Bind(wxEVT_SCROLL_THUMBRELEASE, &Cantorello::onScrollRelease, this);
    Bind(wxEVT_SIZE, &Cantorello::onSize, this);
    Bind(wxEVT_MAXIMIZE, &Cantorello::onMaximize, this);
    Bind(wxEVT_CLOSE_WINDOW, &Cantorello::onClose, this);

    Bind(wxEVT_THREAD, &Cantorello::onWake, this, ids::pollTimer);
    midiInputQueue().setWakeUp([this] {
        // Only the input that finds the flag clear queues an event; those that follow before
        // onWake clears it are covered by the same wake-up, so a burst of notes does not fill the
        // event queue. wxQueueEvent may be called from another thread and takes ownership of the
        // event.
        if (!wakePending_.exchange(true))
            wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, ids::pollTimer));
    });

    // A slow tick to begin with; resetAll starts the timer again with the loop's own period.
    timer_.Start(500);
}

// Stores the state of the window first and takes things down after. The order matters: the
// settings store is in use until the dialogs have kept their places and the cache is trimmed, and
// the views and dialogs work on the engine, so they go before it closes.
Cantorello::~Cantorello() {
    if (aboutProbe_.joinable()) aboutProbe_.join();
    // The callback captures this frame, so the queue must let go of it before the frame's members
    // disappear.
    midiInputQueue().setWakeUp(nullptr);
    SettingsStore &store = settings();
    int days = store.readInt("/daycache", 15);
    // wxFileHistory writes its entries under the config's current path, so the path is moved there
    // for the save and then back to the root.
    store.config().SetPath("/RecentFiles");
    history_->Save(store.config());
    store.config().SetPath("/");
    if (readable(listFile_)) store.writeText("/edit/listName", listFile_);
    else store.deleteKey("/edit/listName");
    // A file that did not open is not opened again at the next start.
    if (readable(currentFile_) && currentLoaded_) store.writeText("/edit/fileName", currentFile_);
    else store.deleteKey("/edit/fileName");
    bool maximized = IsMaximized();
    store.writeInt("/main/maximized", maximized ? 1 : 0);
    // A maximized window keeps the width and height stored earlier, so that the next start still
    // knows the size to return to.
    if (!maximized) {
        wxSize s = GetSize();
        store.writeInt("/main/width", s.GetWidth());
        store.writeInt("/main/height", s.GetHeight());
    }
    store.writeInt("/main/sashhorizontal", sashes_.horizontal);
    store.writeInt("/main/sashvertical", sashes_.vertical);
    store.writeInt("/localoff", localOff_ ? 1 : 0);
    timer_.Stop();
    pollTimer_.Stop();
    // Done while the views are still there; closeChildWindows destroys them a few lines below.
    rememberPosition();
    // The engravings in the background stop before the cache is trimmed.
    preparation_.reset();
    closeChildWindows();
#ifdef CANTORELLO_ENGRAVING_CACHE
    engraving::cleanCache(std::filesystem::path(store.tempFolder()), days);
#else
    (void)days;
#endif
    history_.reset();
    engine_.close();
    if (theFrame == this) theFrame = nullptr;
    // Comes last because the store reference taken at the top is not valid for use after it.
    releaseSettings();
}

// Edit mode decides who gets the keys: while it is on, onKeyDown and onKeyUp leave them to the
// windows, so that the text can be typed in. The text view may not exist yet, but the loop's flag
// is set in any case.
void Cantorello::setEditMode(bool on) {
    loop_.editMode = on;
    if (text_) text_->setEditMode(on);
}

void Cantorello::notAvailable(int id, const char *what) {
    unavailable_.push_back(id);
    SetStatusText(wxString::Format("%s: not available yet", what), 1);
}

// Rearranges the two views for the given bar positions. Clear(false) empties the sizer without
// destroying the windows, since the same views are put back in their new order. Either view may be
// null and is then left out.
void Cantorello::setSplit(int vertical, int horizontal) {
    layout_ = splitLayout(vertical, horizontal);
    content_->Clear(false);
    content_->SetOrientation(layout_.sideBySide ? wxHORIZONTAL : wxVERTICAL);
    wxWindow *first = layout_.scoreFirst ? static_cast<wxWindow *>(score_) : text_;
    wxWindow *second = layout_.scoreFirst ? static_cast<wxWindow *>(text_) : score_;
    if (first) content_->Add(first, layout_.firstShare, wxEXPAND);
    if (second) content_->Add(second, layout_.secondShare, wxEXPAND);
    Layout();
}

// Destroys the dialogs and both views and sets each pointer to null, so that it can be called
// again at any time: startUp calls it before it builds anything, the destructor at the end.
void Cantorello::closeChildWindows() {
    // The dialogs keep their place for the next start; the text and score
    // views go with the rest.
    if (mixer_) {
        mixer_->storePlace();
        mixer_->Destroy();
        mixer_ = nullptr;
    }
    if (expression_) {
        expression_->storePlace();
        expression_->Destroy();
        expression_ = nullptr;
    }
    if (shortcuts_) {
        shortcuts_->storePlace();
        shortcuts_->Destroy();
        shortcuts_ = nullptr;
    }
    // The sizer gives up the views before they are destroyed; false leaves the destroying to the
    // lines below.
    content_->Clear(false);
    if (text_) {
        text_->Destroy();
        text_ = nullptr;
    }
    if (score_) {
        score_->Destroy();
        score_ = nullptr;
    }
}

// Brings the program to its working state, at the first start and again after the configuration is
// reset. The window is shown first, then come the first-run steps, and only then are the list and
// file names read, so that they reflect what those steps stored.
void Cantorello::startUp() {
    closeChildWindows();
    SettingsStore &store = settings();
    auto [width, height] = startSize(store.readInt("/main/width", 1000), store.readInt("/main/height", 600));
    bool maximized = store.readInt("/main/maximized", 0) != 0;
    // The tracker learns the wanted size before Maximize or SetSize, because these raise the size
    // events that onSize passes to it.
    size_.start(width, height, maximized);
    if (maximized) {
        Maximize(true);
    } else {
        Maximize(false);
        SetSize(width, height);
        Centre(wxBOTH);
    }
    Show(true);
    // These are only offered: checkFirstRun gets them as functions and calls those it needs.
    FirstRunSteps steps;
    steps.openEngineAndListOutputs = [this] {
        openEngine(true, loop_.timerPeriod);
        devices_.listMidiOut();
        return devices_.lists().validMidiOut;
    };
    steps.readActions = [this] { readActions(nullptr, false); };
    steps.midiWizard = [this] { runWizard(WizardVariant::midi); };
    steps.wizard = [this] { runWizard(WizardVariant::full); };
    steps.importScoreSettings = [this] { freshDialogs(); };
    checkFirstRun(store, steps);
    rebuildPresetMenu();  // the first run brings the presets
    listFile_ = store.readText("/edit/listName", "");
    currentFile_ = store.readText("/edit/fileName", "");
    // A file given at the start replaces just the stored name of its own kind: a list leaves the
    // stored current file as it was, and a score leaves the stored list. A route not named here
    // changes neither.
    switch (startFile_.empty() ? OpenRoute::none : openRoute(startFile_)) {
    case OpenRoute::list: listFile_ = startFile_; break;
    case OpenRoute::text:
    case OpenRoute::musicxml:
    case OpenRoute::image: currentFile_ = startFile_; break;
    default: break;
    }
    // Made before any file is loaded, because loadCurrentFile skips resetAll when the current file
    // cannot be read, and the window would then have no views.
    text_ = new textscore(this, this, &engine_);
    score_ = new emptyscore(this, this);
    setSplit(sashes_.vertical, sashes_.horizontal);
    list_.clear();
    rebuildListEntries();
    if (readable(listFile_)) openList();
    loadCurrentFile(true);
}

// Starts the engine on the configured script, or reloads it. The result tells whether the devices
// were kept: true lets resetAll skip opening the MIDI, DMX and audio devices, false makes it open
// them again. A missing script also gives true, since nothing was touched.
bool Cantorello::openEngine(bool openDevices, int period) {
    SettingsStore &store = settings();
    std::string name = store.readText("/script/luascript", "cantorello.lua");
    std::string script;
    std::string tried;
    // The resources folder wins over the program folder. When neither has the script, "tried"
    // holds the last path, and that is the one the message names.
    for (const std::string &folder : {store.resourcesFolder(), store.programFolder()}) {
        tried = folder + name;
        if (readable(tried)) {
            script = tried;
            break;
        }
    }
    if (script.empty()) {
        prompt().message("Error : LUA file " + tried + " not available", "Message",
                         PromptIcon::error);
        return true;  // the engine stays as it was, with what it has open
    }
    time_t mtime = wxFileName(wx(script)).GetModificationTime().GetTicks();
    EngineOpenArgs args;
    args.script = script;
    args.parameter = store.readText("/script/luaparameter", "") + " -k " +
                     store.readText("/shortcut/keyboardconfig", kDefaultKeyboard);
    // Not the parameter of the same name: devicesAllowed_ says whether the machine's devices may
    // be used at all, while the parameter only chooses between open and reload below.
    args.openDevices = devicesAllowed_;
    args.scriptMtime = mtime < 0 ? -1 : static_cast<long long>(mtime);
    args.callback = &midiInputCallback;
    args.logPath = store.tempFolder() + "cantorello_log";
    // Lua puts the module name in place of each "?", so modules are searched in the same folder
    // order as the script itself.
    args.luaPath = store.resourcesFolder() + "?.lua;" + store.programFolder() + "?.lua";
    args.mainProgram = true;
    args.timerPeriod = period;
    wxSetWorkingDirectory(wx(store.programFolder()));
    // Another script may have a "keyup" even if the last one had none, so onKeyUp gets to try
    // again.
    keyupAvailable_ = true;
    // Only a reset with devices opens them anew: after a change of file the
    // MIDI ports, the audio output and the sound fonts go on working. An
    // engine that has none open yet opens them, or the first file would be
    // played in silence.
    const bool keep = !openDevices && engine_.devicesOpen();
    // The devices were asked about before this call, because either branch can change what is
    // open.
    if (!openDevices) engine_.reload(args);
    else engine_.open(args);
    return keep;
}

// Puts the new view in place before the old one is destroyed, so that score_ does not point to a
// dying window. The new view is not in the sizer yet: a call of setSplit has to follow.
void Cantorello::replaceScoreView(viewerscore *view) {
    viewerscore *old = score_;
    score_ = view;
    if (old) {
        content_->Detach(old);
        old->Destroy();
    }
}

// Rebuilds what depends on the engine and on the current file. With openDevices the devices are
// opened anew; without it those already open go on. The timer stands still from the first line to
// the last, so that its ticks start no pass while views and dialogs are being exchanged. The
// result is true even when the file did not open; currentLoaded_ tells that.
bool Cantorello::resetAll(bool openDevices) {
    timer_.Stop();
    // The position text belongs to the file shown before; the new view or
    // the chord text writes its own once it has a position.
    SetStatusText(wxEmptyString, 0);
    rememberPosition();
    const bool devicesKept = openEngine(openDevices, loop_.timerPeriod);
    // The engine opened with its null devices when devices are not allowed:
    // nothing of the machine's is listed or opened then.
    if (!devicesKept && engine_.devicesOpen()) {
        devices_.openMidiAndDmx();
        if (devices_.lists().everyValidMidiIn)
            SetStatusText(wx(everyValidInputText(devices_.lists().openedMidiIn)), 1);
    }
    if (engine_.isOpen()) engine_.call("luabass", "outAllNoteOff", "s", {std::string("a")});
    // The shortcut dialog is built from the action names, so the actions are read before it is
    // replaced.
    readActions(nullptr, false);
    replaceShortcutDialog();
    rebuildActionMenu(true);
    SettingsStore &store = settings();
    if (expression_) {
        expression_->storePlace();
        expression_->Destroy();
    }
    expression_ = new expression(this, engine_, store);
    expression_->reapply();
    store.setHardwarePrefix(devices_.lists().openedMidiOut);
    // The audio output kept runs on: opening it again would take our JACK
    // ports away and back, and their connections with them.
    if (!devicesKept) audioChosen_ = engine_.isOpen() ? devices_.openAudio() : -1;

    viewKind_ = base::ViewKind::empty;
    loop_.playMode = base::PlayMode::none;
    int vertical = sashes_.vertical, horizontal = sashes_.horizontal;
    viewerscore *view = nullptr;
    bool fileReadable = readable(currentFile_);
    ViewChoice choice = viewForFile(currentFile_, fileReadable);
    wxFileName file(wx(currentFile_));
    auto &factory = scoreViewFactory();
    // Offers the file to a new view. One that refuses it is destroyed here and "view" stays null,
    // which brings in the empty view further down; a factory that made nothing counts as a refusal
    // too.
    auto tryView = [&](viewerscore *candidate) -> bool {
        if (!candidate) return false;
        if (candidate->setFile(file)) {
            view = candidate;
            return true;
        }
        candidate->Destroy();
        return false;
    };
    // A text always opens (as a description or as a chord text); a score
    // or an image only when its view takes it, and the view says why not.
    currentLoaded_ = choice == ViewChoice::description;
    switch (choice) {
    case ViewChoice::musicxml:
        if (factory.musicxml && tryView(factory.musicxml(this, this, &engine_, traceScore_))) {
            viewKind_ = base::ViewKind::musicxml;
            loop_.playMode = base::PlayMode::score;
            currentLoaded_ = true;
        }
        break;
    case ViewChoice::image:
        // Tested before a view is made, so that a broken image gets a message of its own; the view
        // pointer and the play mode then stay as for an empty score.
        if (!imageReadable(currentFile_)) {
            prompt().message(file.GetFullName().utf8_string() + " cannot be opened: not an image",
                             "Message", PromptIcon::error);
        } else if (factory.image && tryView(factory.image(this, this, &engine_))) {
            viewKind_ = base::ViewKind::image;
            loop_.playMode = base::PlayMode::improvisation;
            currentLoaded_ = true;
        }
        break;
    case ViewChoice::description:
        // The score view is tried with the text file first. If it refuses, the text is taken as
        // chords: the play mode becomes improvisation, "view" stays null, and the score area shows
        // the empty view beside the text.
        if (factory.musicxml && tryView(factory.musicxml(this, this, &engine_, traceScore_))) {
            viewKind_ = base::ViewKind::musicxml;
            loop_.playMode = base::PlayMode::score;
        } else {
            loop_.playMode = base::PlayMode::improvisation;  // a chord text for improvisation
        }
        break;
    case ViewChoice::empty: break;
    }
    if (!view) {
        view = new emptyscore(this, this);
        vertical = horizontal = 50;
    }
    if (engine_.isOpen()) engine_.setMode(base::engineMode(loop_.playMode));
    wxMenuBar *bar = GetMenuBar();
    // Improvisation and score items exclude each other, and with no play mode both groups are
    // disabled.
    bar->Enable(ids::recordImprovisation, loop_.playMode == base::PlayMode::improvisation);
    for (int id : {ids::recordPlayback, ids::savePlayback, ids::scorePlayback, ids::gotoMeasure,
                   ids::previousPage, ids::nextPage, ids::addOrnamentRelative,
                   ids::addOrnamentAbsolute})
        bar->Enable(id, loop_.playMode == base::PlayMode::score);
    bar->Check(ids::recordPlayback, false);
    bar->Check(ids::scorePlayback, false);
    // Reopening the engine finished any recording of the performance; one
    // that kept its devices records on.
    if (!devicesKept) bar->Check(ids::recordPerformance, false);
    // Matches the two ticks cleared above, so that the menu and the loop agree.
    loop_.recordOn = loop_.playbackOn = false;
    // The ".txt" beside the score stands for it here: "song.xml" gives "song.txt", and a
    // description gives its own name. Outside score mode the name stays empty.
    wxFileName description(file);
    description.SetExt("txt");
    const std::string score = loop_.playMode == base::PlayMode::score ? description.GetFullPath().utf8_string() : std::string();
    takeScorePlayback(view, score);
    shownScore_ = score;
    if (loop_.playMode == base::PlayMode::score) returnToPosition(score);
    if (loop_.playMode != base::PlayMode::score && engine_.isOpen()) engine_.call("luascore", "initScore", "");
    if (!text_) text_ = new textscore(this, this, &engine_);
    // Nothing is made beside a file that did not open (the text view would
    // create its ".txt").
    if (currentLoaded_) text_->loadFile(file);
    else text_->clearText();
    loop_.secondCountdown = 1000 / loop_.timerPeriod;
    // The old view stays until the new one is ready. This only exchanges them; setSplit below puts
    // the new one into the window.
    replaceScoreView(view);
    // The empty view's even split is for it alone: the performer's split
    // stays for the next score.
    horizontalBar_->SetThumbPosition(horizontal);
    verticalBar_->SetThumbPosition(vertical);
    setSplit(vertical, horizontal);
    if (mixer_) {
        mixer_->storePlace();
        mixer_->Destroy();
    }
    std::vector<std::string> names;
    std::vector<bool> percussion;  // percussion parts get the drum channel by default
    // The names come from score_, so the new view has to be in place by now; the mixer is built
    // from them.
    for (int i = 0; i < score_->getTrackCount(); ++i) names.push_back(score_->getTrackName(i).utf8_string());
#ifdef CANTORELLO_FRAME_MUSICXML
    // Any other view, or a score without a compiler, leaves the percussion list empty.
    if (auto *view = dynamic_cast<musicxmlscore *>(score_))
        if (const musicxml::musicxmlcompile *compiler = view->model().compiler())
            for (int i = 0; i < score_->getTrackCount(); ++i) percussion.push_back(compiler->track_is_percussion(i));
#endif
    const DeviceLists &lists = devices_.lists();
    mixer_ = new mixer(this, engine_, store, names, lists.allMidiOut, lists.openedMidiOut, "mixer", percussion);
    mixer_->reset(localOff_, true);
    tellFontProblems();
    mixer_->restorePlace();
    // A shortcut dialog that is open at this moment stays where the performer has it.
    if (!shortcutsStale_) shortcuts_->restorePlace();
    expression_->restorePlace();
    applyZoom();
    loop_.secondCountdown = 1;
    loop_.halfSecondCountdown = 1;
    text_->Refresh();
    // No real view has this size, so checkViewSize finds a change at its next call and displays
    // the file at the size the layout gave.
    viewSize_ = wxSize(0, 0);
    timer_.Start(loop_.timerPeriod);
    return true;
}

// Warns about sound fonts the mixer could not use and says what is heard in their place. Paths
// already told are remembered in fontsTold_, as resetAll comes here at each change of file.
void Cantorello::tellFontProblems() {
    const mixer_model &model = mixer_->model();
    for (const MixerFontProblem &problem : model.fontProblems()) {
        if (!fontsTold_.insert(problem.path).second) continue;  // once a run
        std::string instead;
        // The order matters: a replacement font is named first, then the default device if there
        // is a usable one, and only without both are the tracks said to be silent.
        if (!problem.replacement.empty())
            instead = "the program's own " + wxFileName(wx(problem.replacement)).GetFullName().utf8_string() +
                      " plays in its place.";
        else if (!model.defaultDevice().empty() && model.defaultDevice() != kNoOutput)
            instead = "its tracks play " + model.defaultDevice() + " instead.";
        else
            instead = "its tracks have no output.";
        prompt().message("The sound font " + problem.path + " cannot be read: " + instead, "Sound font",
                         PromptIcon::warning);
    }
}

// Builds the shortcut dialog anew for the current actions and MIDI inputs. An open modal dialog
// cannot be destroyed here, because shortcutsCommand is still waiting inside its ShowModal; it is
// marked stale instead, and the reset that follows its closing replaces it.
void Cantorello::replaceShortcutDialog() {
    const DeviceLists &lists = devices_.lists();
    if (shortcuts_ && shortcuts_->IsModal()) {
        // Shown now (a file changed from a pedal, a script command): it and
        // its editor stay until they close; the new engine gets its shortcuts.
        shortcutsStale_ = true;
        shortcuts_->send();
        return;
    }
    if (shortcuts_) {
        shortcuts_->storePlace();
        shortcuts_->Destroy();
    }
    shortcuts_ = new midishortcut(this, "shortcut", actionNames_, lists.allMidiIn,
                                  lists.openedMidiIn, engine_, settings());
    shortcuts_->send();
}

void Cantorello::shortcutsCommand() {
    if (!shortcuts_) resetAll(true);  // nothing opened yet: no file at start-up
    int result;
    {
        // The inner block ends the raised edit mode before resetAll runs.
        EditModeRaised raised(loop_.editMode);
        result = shortcuts_->ShowModal();
    }
    // Cleared before the reset, because resetAll reads the flag to decide whether to place the new
    // dialog.
    const bool stale = std::exchange(shortcutsStale_, false);
    // What the performer just set up is written at once, not only at the exit.
    if (result == kShortcutsChanged) settings().flush();
    if (result == kShortcutsChanged || stale) resetAll(true);
}

// The dialog edits stored settings, and openEngine reads the script name and its parameter from
// there, so a change takes effect only through the reset. Without a change the engine is left
// running.
void Cantorello::luaFilesCommand() {
    EditModeRaised raised(loop_.editMode);
    luafile dialog(this, settings(), "lua script");
    dialog.ShowModal();
    if (!dialog.changed()) return;
    settings().flush();
    resetAll(true);
}

bool Cantorello::shortcutEditorShown() const {
    return shortcuts_ && shortcuts_->currentEditor() && shortcuts_->currentEditor()->IsShown();
}

// Hands a MIDI message to the shortcut editor while it is on the screen, and drops it otherwise.
void Cantorello::toShortcutEditor(const MidiInputEntry &e) {
    if (shortcutEditorShown())
        shortcuts_->currentEditor()->messageLine(e.device, e.type, e.channel, e.data1, e.data2);
}

// The pages work on the engine and the device lists, so the engine is opened with its devices
// before they are made. It is left in that state, whether the wizard was finished or not; callers
// that go on working need a resetAll after it.
bool Cantorello::runWizard(WizardVariant variant) {
    EditModeRaised raised(loop_.editMode);
    openEngine(true, loop_.timerPeriod);
    auto *pages = new wizard(this, engine_, settings(), devices_, variant, websiteAddress());
    const bool finished = pages->run();
    pages->Destroy();
    return finished;
}

// The dialogs made here serve just the import and are dropped again at the end; resetAll makes the
// ones that the performer uses.
void Cantorello::freshDialogs() {
    // As resetAll makes them, over what the wizard stored; a settings file
    // imported at the first start reaches its values through them.
    SettingsStore &store = settings();
    if (expression_) expression_->Destroy();
    expression_ = new expression(this, engine_, store);
    if (mixer_) mixer_->Destroy();
    const DeviceLists &lists = devices_.lists();
    mixer_ = new mixer(this, engine_, store, {}, lists.allMidiOut, lists.openedMidiOut);
    replaceShortcutDialog();
    importScoreSettings();
    mixer_->Destroy();
    mixer_ = nullptr;
    expression_->Destroy();
    expression_ = nullptr;
    // A dialog that is still inside ShowModal is kept, as in replaceShortcutDialog.
    if (shortcuts_ && !shortcuts_->IsModal()) {
        shortcuts_->Destroy();
        shortcuts_ = nullptr;
    }
}

// Opens currentFile_ if it can be read. If not, nothing is reset and only the title changes, so
// the views already there stay. The file history takes only files that a view or the text
// accepted.
void Cantorello::loadCurrentFile(bool openDevices) {
    if (readable(currentFile_)) {
        resetAll(openDevices);
        if (currentLoaded_) history_->AddFileToHistory(wx(currentFile_));
        markCurrent();
    }
    updateTitle();
}

void Cantorello::updateTitle() { SetTitle(wx(frameTitle(currentFile_))); }

// Scores and texts keep separate zoom levels, and viewKind_ chooses which applies. The menu items
// lie around zoomNormal: level -3 ticks the item with the id zoomNormal - 3. A stored level
// outside -3 to 3 ticks nothing, since the id would belong to another command.
void Cantorello::applyZoom() {
    if (!score_) return;
    SettingsStore &store = settings();
    int level;
    if (viewKind_ == base::ViewKind::musicxml) {
        level = store.readInt("/edit/zoommusicxml", 0);
    } else {
        level = store.readInt("/edit/zoomtext", 0);
        if (text_) text_->setZoom(level);
    }
    if (level >= -3 && level <= 3) GetMenuBar()->Check(ids::zoomNormal + level, true);
}

// Returns true when the key is used up. Registration of the one-key layout comes first and ignores
// edit mode; otherwise edit mode or a closed engine leaves the key to the windows, and else the
// script's "keydown" decides.
bool Cantorello::onKeyDown(wxKeyEvent &event) {
    if (!keys_.active()) {
        if (loop_.editMode || !engine_.isOpen()) return false;
        const int modifiers = keyModifiers(event.AltDown(), event.ControlDown(), event.ShiftDown(),
                                           event.MetaDown());
        // "iii>b" means three integers in and one boolean back. A failed call or a missing result
        // counts as a key not taken.
        CallResult r = engine_.call("_G", "keydown", "iii>b",
                                    {event.GetKeyCode(), modifiers, base::engineMode(loop_.playMode)});
        const bool taken = r.ok && !r.bools.empty() && r.bools[0];
        if (taken) loop_.scriptCommandsSoon();  // a page or file key left its command
        return taken;
    }
    // Registration: every key is taken, Ctrl+Q too.
    const bool done = keys_.add(event.GetKeyCode());
    SetStatusText(wx(keys_.progressText()), 1);
    if (done) {
        // Stored before the reset, because openEngine reads this setting to pass the layout to the
        // script after "-k".
        settings().writeText("/shortcut/keyboardconfig", keys_.layoutText());
        resetAll(true);
        // Written after the reset, which may put a text of its own into this field.
        SetStatusText("Keyboard config is done", 1);
    }
    return true;
}

bool Cantorello::onKeyUp(wxKeyEvent &event) {
    // During registration the releases are swallowed as well, or the windows would see releases of
    // keys whose presses they never got.
    if (keys_.active()) return true;
    if (loop_.editMode || !engine_.isOpen() || !keyupAvailable_) return false;
    const int modifiers = keyModifiers(event.AltDown(), event.ControlDown(), event.ShiftDown(),
                                       event.MetaDown());
    CallResult r = engine_.call("_G", "keyup", "iii>b", {event.GetKeyCode(), modifiers, base::engineMode(loop_.playMode)});
    if (!r.ok) {
        keyupAvailable_ = false;  // a script without "keyup": releases stay with the windows
        return false;
    }
    return !r.bools.empty() && r.bools[0];
}

// Runs the action behind a menu item. Ids outside the action range are ignored.
void Cantorello::callAction(int id) {
    const int n = id - ids::actionFirst;
    if (n < 0 || n > ids::actionLast - ids::actionFirst) return;
    if (engine_.isOpen()) {
        // The general function is tried first, then the one for the play mode, and the first that
        // succeeds ends the search. If none does, or the engine is closed, the status line names
        // the action, counted from 1: index 0 is shown as action 1.
        if (engine_.tableCallInt("actions", n, "callFunction", 0)) return;
        const char *call = loop_.playMode == base::PlayMode::improvisation ? "callChord" : "callScore";
        if (engine_.tableCallInt("actions", n, call, 0)) return;
    }
    const std::string name = n < static_cast<int>(actionNames_.size()) ? actionNames_[n] : std::string();
    SetStatusText(wx(actionErrorText(n + 1, name)), 0);
}

// Only explains and starts the registration; the keys themselves are collected by onKeyDown, one
// at each press, until the layout is complete.
void Cantorello::oneKeyConfig() {
    bool ok;
    {
        EditModeRaised raised(loop_.editMode);
        const int chosen = prompt().buttons(
            "To configure the one-key shortcuts, find on your computer keyboard the four rows of "
            "ten keys: the row of the digits 1 to 0, and the three rows of letters and signs "
            "below it.\n\nClose this box with OK, then press the keys of the four rows, row by "
            "row, from left to right and from top to bottom. The status bar shows the progress.\n\n"
            "See " + websiteAddress() + "/home/user-guide/#keydown",
            "keyboard setting", {"OK", "Cancel"}, false, PromptIcon::information, 1);
        ok = chosen == 0;
    }
    if (ok) {
        keys_.start();
        SetStatusText("Waiting for keydowns", 1);
    } else {
        keys_.cancel();
        SetStatusText("Setting cancelled", 1);
    }
}

void Cantorello::pollPass() {
    // A message box shown from inside a pass (the view's, the script's)
    // runs the event loop again: no second pass inside the first.
    if (inPass_) return;
    inPass_ = true;
    loop_.pass();
    inPass_ = false;
}

// Builds a description line for an ornament at the current event and leaves it on the clipboard
// for the performer to paste. Nothing is written to the file. False means no score position, a
// cancelled choice or a clipboard that would not open.
bool Cantorello::addOrnament(bool absolute) {
    if (loop_.playMode != base::PlayMode::score || !score_ || !score_->isOk()) return false;
#ifdef CANTORELLO_FRAME_MUSICXML
    auto *view = dynamic_cast<musicxmlscore *>(score_);
    const musicxml::musicxmlcompile *compiler = view ? view->model().compiler() : nullptr;
    // Without a score view the index is -1; the range check below also refuses an index past the
    // end of the compiled events.
    const int index = view ? view->currentEvent() : -1;
    if (!compiler || index < 0 || index >= static_cast<int>(compiler->events.size())) return false;
    const musicxml::musicxmlevent &event = compiler->events[index];
    OrnamentPosition position;
    position.startMeasure = event.start_measure;
    position.scoreMeasure = event.score_measure;
    position.repetition = event.repetition;
    // A division of zero would make the two lines below divide by zero, so 1 takes its place.
    const int division = event.division_beat > 0 ? event.division_beat : 1;
    // Whole beats first, the rest in ticks: a start time of 10 with a division of 4 gives beat 2
    // and a rest of 2, which with a tick unit of 1 is tick 2.
    position.beat = event.start_time / division;
    position.tick = (event.start_time % division) / compiler->tick_unit();
    const std::vector<std::string> catalogue = musicxml::musicxmlcompile::ornament_catalogue();
    int chosen;
    {
        EditModeRaised raised(loop_.editMode);
        chosen = prompt().choice("Select ornament", "Add ornament", catalogue);
    }
    if (chosen < 0 || chosen >= static_cast<int>(catalogue.size())) return false;
    const std::string line = ornamentLine(absolute, position, catalogue[chosen]);
    if (!wxTheClipboard->Open()) {
        prompt().message("Error clipboard ...", "Message", PromptIcon::error);
        return false;
    }
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(wx(line)));
    // Keeps the text available after the program has ended.
    wxTheClipboard->Flush();
    // Closed before the message box, since other programs cannot use the clipboard while it is
    // held open.
    wxTheClipboard->Close();
    prompt().message("You can 'paste' the line in the Score Description", "Add ornament");
    return true;
#else
    notAvailable(absolute ? ids::addOrnamentAbsolute : ids::addOrnamentRelative, "Add ornament");
    return false;
#endif
}

// Collects the state of files, devices and folders and shows it as a report; the verdict comes
// from configReport. The devices are those of the last listing, as nothing is opened or listed
// anew here.
bool Cantorello::checkConfig() {
    SettingsStore &store = settings();
    ConfigCheckInput in;
    for (const std::string &path :
         configCheckFiles(store.programFolder(), store.resourcesFolder(), store.userFolder())) {
        bool exists = wxFileName::FileExists(wx(path));
        in.files.push_back({path, exists, exists && wxFileName::IsFileReadable(wx(path))});
    }
    // Pairs each valid name with whether it is among the opened ones, so that a device which is
    // present but did not open shows up in the report.
    auto opened = [](const std::vector<std::string> &names, const std::vector<std::string> &open) {
        std::vector<DeviceCheck> out;
        for (const auto &n : names)
            out.push_back({n, std::find(open.begin(), open.end(), n) != open.end()});
        return out;
    };
    const DeviceLists &lists = devices_.lists();
    in.midiIn = opened(lists.validMidiIn, lists.openedMidiIn);
    in.midiOut = opened(lists.validMidiOut, lists.openedMidiOut);
    // audioChosen_ is an index into this list; -1, set when the engine is closed, marks no entry.
    for (size_t i = 0; i < lists.audio.size(); ++i)
        in.audio.push_back({lists.audio[i], static_cast<int>(i) == audioChosen_});
    in.storeHint = store.storeHint();
    in.workingFolder = wxGetCwd().utf8_string();
    in.programFolder = store.programFolder();
    in.userFolder = store.userFolder();
    in.tempFolder = store.tempFolder();
    auto [report, ok] = configReport(in);
    prompt().message(report, "Config check", PromptIcon::information);
    return ok;
}

// Only one bar divides the window at a time: moving this one puts the other back to the middle,
// 50, and the split is then made from the updated sashes.
void Cantorello::horizontalThumb(int position) {
    horizontalThumbReleased(sashes_, position);
    verticalBar_->SetThumbPosition(50);
    setSplit(sashes_.vertical, sashes_.horizontal);
    // Half a second, counted in timer periods: 500 / 20 gives 25. A further move starts the count
    // again.
    loop_.halfSecondCountdown = 500 / loop_.timerPeriod;
    Layout();
    if (text_) text_->Refresh();
}

void Cantorello::verticalThumb(int position) {
    verticalThumbReleased(sashes_, position);
    horizontalBar_->SetThumbPosition(50);
    setSplit(sashes_.vertical, sashes_.horizontal);
    loop_.halfSecondCountdown = 500 / loop_.timerPeriod;
    Layout();
    if (text_) text_->Refresh();
}

void Cantorello::scoreSetPosition(int index, bool on) {
    if (!score_) return;
    // The next chord is told first, so that the view already has it when the position is set.
    if (loop_.playMode == base::PlayMode::improvisation && text_) score_->setNextPosition(text_->nextChordIndex());
    score_->setPosition(index, on);
}

void Cantorello::textSendScore() {
    if (text_) text_->sendScore();
}

// -1 stands for no position, also before the text view exists.
int Cantorello::textChordPosition() { return text_ ? text_->getChordPosition() : -1; }

bool Cantorello::textEditing() const { return text_ && text_->editMode(); }

int Cantorello::textCaret() const { return text_ ? static_cast<int>(text_->GetInsertionPoint()) : -1; }

void Cantorello::untickScorePlayback() { GetMenuBar()->Check(ids::scorePlayback, false); }

void Cantorello::untickRecordPlayback() { GetMenuBar()->Check(ids::recordPlayback, false); }

void Cantorello::setStatus(int field, const std::string &text) { SetStatusText(wx(text), field); }

// Carries out a command the script left for the window. Page and position commands need a score in
// score mode and are otherwise ignored without a message.
void Cantorello::infoCommand(const InfoAction &action) {
    switch (action.command) {
    case InfoCommand::message: prompt().message(action.text, "LUA message"); break;
    case InfoCommand::gotoPosition:
        if (loop_.playMode == base::PlayMode::score && score_) {
            EditModeRaised raised(loop_.editMode);
            score_->gotoPosition(wx(action.text));
        }
        break;
    // For selectListEntry, -1 asks for the last entry, while 0 is the first.
    case InfoCommand::lastFile: selectListEntry(-1); break;
    case InfoCommand::nextFile: selectListEntry(list_.currentIndex() + 1); break;
    case InfoCommand::previousFile: listCommand(ids::listCommand1); break;
    case InfoCommand::firstFile: selectListEntry(0); break;
    case InfoCommand::nextPage:
    case InfoCommand::previousPage:
        if (loop_.playMode == base::PlayMode::score && score_) score_->gotoNextPage(action.command == InfoCommand::nextPage);
        break;
    case InfoCommand::tracks:
        if (!action.text.empty()) selectTracks(action.text);
        break;
    case InfoCommand::status: SetStatusText(wx(action.text), 1); break;
    }
}

// Displays the file again only if the score's client size has changed since the last time, so it
// is cheap to call often.
void Cantorello::checkViewSize() {
    if (!score_) return;
    wxSize size = score_->GetClientSize();
    if (size == viewSize_) return;
    Layout();
    // Read again because Layout may just have changed it; the file has to be drawn for the final
    // size, and that is the size to remember.
    size = score_->GetClientSize();
    viewSize_ = size;
    score_->displayFile(size);
}

long long Cantorello::nowMs() const {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so differences between two
    // readings stay right. The value itself is no time of day.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The one handler for menu commands. Ids that come in ranges are turned into an index and dealt
// with first, and the switch takes the single ones. An id that belongs to neither is skipped, so
// that other handlers can have it.
void Cantorello::onCommand(wxCommandEvent &event) {
    const int id = event.GetId();
    SettingsStore &store = settings();
    if (id >= wxID_FILE1 && id <= wxID_FILE9) {
        const size_t n = static_cast<size_t>(id - wxID_FILE1);
        if (n < history_->GetCount()) {
            const wxString file = history_->GetHistoryFile(n);
            if (!file.empty()) openFile(file.utf8_string());
        }
        return;
    }
    if (id >= ids::zoomFirst && id <= ids::zoomLast) {
        // Ids count from the normal size, so smaller sizes give negative levels. The level is
        // stored first, as applyZoom reads it from the settings.
        int level = id - ids::zoomNormal;
        store.writeInt(viewKind_ == base::ViewKind::musicxml ? "/edit/zoommusicxml" : "/edit/zoomtext", level);
        applyZoom();
        if (score_) score_->displayFile(score_->GetClientSize());
        return;
    }
    if (id >= ids::actionFirst && id <= ids::actionLast) return callAction(id);
    if ((id >= ids::listFirst && id <= ids::listLast) || id == ids::listCommand1 ||
        id == ids::listCommand2 || (id >= ids::listFileFirst && id <= ids::listFileLast))
        return listCommand(id);
    if (id >= ids::tracksAsk && id <= ids::tracksSoloLast) return tracksCommand(id);
    if (id >= ids::shortcutFirst && id <= ids::shortcutLast) {
        if (shortcuts_) shortcuts_->trigger(id - ids::shortcutFirst);
        return;
    }
    if (id >= ids::presetFirst && id <= ids::presetLast) return presetCommand(id - ids::presetFirst);
    switch (id) {
    case ids::prepareList: prepareListCommand(); break;
    case wxID_OPEN: openFileCommand(); break;
    case wxID_SAVE: saveCommand(false); break;
    case wxID_SAVEAS: saveCommand(true); break;
    case wxID_EXIT: exitCommand(); break;
    case wxID_UNDO: if (text_) text_->Undo(); break;
    case wxID_REDO: if (text_) text_->Redo(); break;
    case wxID_COPY: if (text_) text_->Copy(); break;
    case wxID_CUT: if (text_) text_->Cut(); break;
    case wxID_PASTE: if (text_) text_->Paste(); break;
    case wxID_EDIT:
        setEditMode(!loop_.editMode);
        rebuildActionMenu(false);
        break;
    case ids::addOrnamentAbsolute: addOrnament(true); break;
    case ids::addOrnamentRelative: addOrnament(false); break;
    // Recording and saving make the same engine call. Here the menu changes too: saving becomes
    // possible, and recording stays disabled until it is enabled again, as resetAll does for an
    // improvisation.
    case ids::recordImprovisation:
        if (loop_.playMode == base::PlayMode::improvisation) {
            if (engine_.isOpen()) engine_.call("luachord", "logRecord", "");
            GetMenuBar()->Enable(ids::saveImprovisation, true);
            GetMenuBar()->Enable(ids::recordImprovisation, false);
        }
        break;
    case ids::saveImprovisation:
        if (loop_.playMode == base::PlayMode::improvisation && engine_.isOpen()) engine_.call("luachord", "logRecord", "");
        break;
    case ids::recordPerformance: recordPerformance(event.IsChecked()); break;
    case ids::gotoMeasure:
        if (loop_.playMode == base::PlayMode::score && score_) {
            EditModeRaised raised(loop_.editMode);
            score_->gotoPosition(wxString());
        }
        break;
    case ids::previousPage: if (score_) score_->gotoNextPage(false); break;
    case ids::nextPage: if (score_) score_->gotoNextPage(true); break;
    case ids::mixer: {
        EditModeRaised raised(loop_.editMode);
        // No mixer exists if no file was opened at the start; the reset builds one.
        if (!mixer_) resetAll(true);
        if (mixer_) {
            mixer_->Show();
            mixer_->Raise();
        }
        break;
    }
    case ids::expression:
        if (expression_) {
            expression_->Show();
            expression_->Raise();
        }
        break;
    case ids::midiShortcuts: shortcutsCommand(); break;
    case ids::oneKeyConfig: oneKeyConfig(); break;
    case ids::luaFiles: luaFilesCommand(); break;
    case ids::importSettings: importSettingsCommand(); break;
    case ids::exportSettings: exportSettingsCommand(); break;
    case ids::audioConfig:
    case ids::midiConfig:
    case ids::dmxConfig:
        runWizard(id == ids::audioConfig  ? WizardVariant::audio
                  : id == ids::midiConfig ? WizardVariant::midi
                                          : WizardVariant::dmx);
        // Needed even after a cancelled wizard: runWizard has opened the engine anew, and it is
        // the reset that opens the devices and rebuilds the dialogs and views on it.
        resetAll(true);
        break;
    case wxID_ABOUT: aboutCommand(); break;
    case ids::offlineHelp: offlineHelpCommand(); break;
    case ids::savePlayback: savePlaybackCommand(); break;
    case ids::resetAudioMidi: resetAll(true); break;
    case ids::resetConfiguration:
        // Starts over as at the first start, with the first-run check and the views built anew.
        if (resetConfiguration(store)) startUp();
        break;
    case ids::recordPlayback: loop_.setRecord(event.IsChecked()); break;
    case ids::scorePlayback: loop_.setPlayback(event.IsChecked()); break;
    case ids::oneKeyDiagram: prompt().openUrl(websiteAddress() + "/home/user-guide/#keydown"); break;
    case ids::checkConfig:
        checkConfig();
        // The score views that resetAll makes from now on are given this flag.
        traceScore_ = true;
        break;
    // Takes effect at the next reset, when the new mixer is given the value.
    case ids::localOff: localOff_ = !localOff_; break;
    case wxID_HELP: prompt().openUrl(websiteAddress()); break;
    default: event.Skip(); break;
    }
}

// The pass runs right after each tick and at once on input, instead of on
// every idle event: asking the toolkit for idle events without end keeps a
// processor core busy.
void Cantorello::onTimer(wxTimerEvent &) {
    // The tick on which startUp runs makes no pass of its own.
    if (loop_.timerTick()) startUp();
    else pollPass();
}

void Cantorello::onPollTimer(wxTimerEvent &) { pollPass(); }

void Cantorello::onWake(wxThreadEvent &) {
    // Cleared before the pass: input that arrives during it then queues a new wake-up. Cleared
    // afterwards, that input would wait for the next timer tick.
    wakePending_ = false;
    pollPass();
    pollTimer_.StartOnce(kFollowUpMs);
}

// Only the two split bars are handled; scroll events from other windows are passed on.
void Cantorello::onScrollRelease(wxScrollEvent &event) {
    if (event.GetId() == ids::scrollHorizontal) horizontalThumb(event.GetPosition());
    else if (event.GetId() == ids::scrollVertical) verticalThumb(event.GetPosition());
    else event.Skip();
}

// Passes the new size to the tracker, which may answer with a size to put back. The layout is done
// here by hand, because Skip(false) ends the event and the frame's default handling does not
// follow.
void Cantorello::onSize(wxSizeEvent &event) {
    wxSize s = GetSize();
    if (auto restore = size_.onSize(s.GetWidth(), s.GetHeight()))
        SetSize(restore->first, restore->second);
    loop_.halfSecondCountdown = 500 / loop_.timerPeriod;
    Layout();
    event.Skip(false);
}

void Cantorello::onMaximize(wxMaximizeEvent &event) {
    size_.onMaximize();
    event.Skip();
}

// Destroy deletes a top-level window only later, from the event loop, so the timers are stopped at
// once to keep their ticks from reaching a frame that is going away. The state is stored by the
// destructor.
void Cantorello::onClose(wxCloseEvent &event) {
    closing_ = true;
    timer_.Stop();
    pollTimer_.Stop();
    Destroy();
}

}  // namespace cantorello
