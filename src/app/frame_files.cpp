// The frame's files: opening and saving, lists of files, track selection,
// the score playback and the recording of the performance.
#include "app/frame.h"

#include <algorithm>
#include <chrono>

#include <wx/clipbrd.h>
#include <wx/control.h>
#include <wx/dataobj.h>
#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/frame_internal.h"
#include "app/input_queue.h"
#include "dialogs/expression.h"
#include "dialogs/mixer.h"
#include "files/open_route.h"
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
#include "views/musicxmlscore_prepare.h"
#endif

namespace cantorello {

using namespace frame_detail;

// Callers read an empty result as "cancelled". The dialog starts in the folder of a related file:
// the list's own folder only when saving, with a list file known and lowercase "list" in the
// title, otherwise the current file's. So "Save list file" starts beside the list, while "Open
// list file" starts beside the current file. With no such file it starts in the user folder.
// Rewording a title can therefore change the folder offered.
std::string Cantorello::askFile(const std::string &title, const std::string &wildcard, bool save) {
    FileDialogRequest request;
    request.message = title;
    request.wildcard = wildcard;
    request.save = save;
    const std::string &near = save && !listFile_.empty() && title.find("list") != std::string::npos
                                  ? listFile_
                                  : currentFile_;
    request.defaultDir = near.empty() ? settings().userFolder()
                                      : wxFileName(wx(near)).GetPath().utf8_string();
    // A named local, so that it lasts through the prompt call in the return statement; a bare
    // temporary would be gone before the dialog opens.
    EditModeRaised raised(loop_.editMode);
    return prompt().file(request);
}

// Each route stores the path in its own member before it loads, because openList and
// loadCurrentFile take no path and work from listFile_ and currentFile_. Only the MusicXML route
// looks at `askOverwrite`.
void Cantorello::openFile(const std::string &path, bool askOverwrite) {
    wxBusyCursor busy;
    switch (openRoute(path)) {
    case OpenRoute::none: return;
    case OpenRoute::settings:
        settingsFile_ = path;
        // The reset, here with the devices opened anew, runs only when the settings were really
        // read; a failed import leaves the running set-up alone.
        if (importSettingsFile(path)) resetAll(true);
        return;
    case OpenRoute::list:
        listFile_ = path;
        openList();
        return;
    case OpenRoute::text:
        currentFile_ = path;
        loadCurrentFile(false);
        checkMidiPurpose();
        return;
    case OpenRoute::musicxml: {
        // A file gone between the dialog and now changes nothing.
        if (!readable(path)) return;
        wxFileName description(wx(path));
        description.SetExt("txt");
        const std::string text = description.GetFullPath().utf8_string();
        // The score's view reads the description it finds: only the
        // performer's Yes to this question makes it write a new one. The old
        // one is put aside until the new one is there.
        const std::string aside = text + ".replaced";
        // True only when an old description existed, the performer said Yes and the rename worked.
        // If the rename fails, the old description is still in place and the load below simply
        // reads it.
        bool replacing = false;
        if (askOverwrite && readable(text)) {
            if (!prompt().question("Current text file already exists ! Overwrite ?",
                                   "File txt exists", PromptIcon::question))
                return;
            // For "song.xml" the description is "song.txt" and it waits as "song.txt.replaced".
            // The last argument lets the rename replace a file of that name left from before.
            replacing = wxRenameFile(wx(text), wx(aside), true);
        }
        currentFile_ = path;
        loadCurrentFile(false);
        if (replacing) {
            // The old description is deleted only when the score loaded and a new description can
            // be read. In every other case it is moved back, over whatever the failed load may
            // have left under that name.
            if (currentLoaded_ && readable(text)) wxRemoveFile(wx(aside));
            else wxRenameFile(wx(aside), wx(text), true);
        }
        checkMidiPurpose();
        return;
    }
    case OpenRoute::image:
        if (!readable(path)) return;
        currentFile_ = path;
        loadCurrentFile(false);
        checkMidiPurpose();
        return;
    }
}

// Compares the play mode with the stored MIDI purpose, taken as 1 when the setting is absent. An
// empty warning means there is nothing to say, so callers can run this after each load.
void Cantorello::checkMidiPurpose() {
    const std::string warning = midiPurposeWarning(loop_.playMode, settings().readInt("/midi_setting", 1));
    if (!warning.empty()) prompt().message(warning, "MIDI settings", PromptIcon::question);
}

void Cantorello::openFileCommand() {
    if (text_ && text_->IsModified() &&
        !prompt().question("current file has not been saved! proceed?", "file modified",
                           PromptIcon::question))
        return;
    const std::string path =
        askFile("open file",
                "music file (*.txt;*.png;*.xml;*.musicxml;*.mxl)|*.txt;*.png;*.xml;*.musicxml;*.mxl", false);
    if (path.empty()) return;
    openFile(path, true);
    if (text_) text_->DiscardEdits();
}

// A plain Save turns into Save As when there is no current file, when it no longer exists or when
// it cannot be written. Cancelling the dialog leaves currentFile_ as it was.
void Cantorello::saveCommand(bool saveAs) {
    if (!text_) return;
    const bool writable = !currentFile_.empty() && wxFileName::FileExists(wx(currentFile_)) &&
                          wxFileName::IsFileWritable(wx(currentFile_));
    if (saveAs || !writable) {
        const std::string path = askFile("Save file", "song file (*.txt)|*.txt", true);
        if (path.empty()) return;
        currentFile_ = path;
    }
    afterSave();
}

// Needs a text view, which saveCommand has checked. What is saved is always text, so the extension
// is forced: with "song.xml" current, the text goes to "song.txt" and that becomes the current
// file. The score source itself is never written over.
void Cantorello::afterSave() {
    wxFileName saved(wx(currentFile_));
    saved.SetExt("txt");
    currentFile_ = saved.GetFullPath().utf8_string();
    // Returning here keeps edit mode on and the recent files unchanged, so the performer can go on
    // editing and try another place.
    if (!text_->saveFile(saved)) {
        prompt().message("Cannot save " + currentFile_, "Message", PromptIcon::error);
        return;
    }
    history_->AddFileToHistory(saved.GetFullPath());
    updateTitle();
    setEditMode(false);
    rebuildActionMenu(false);  // the Edit item and the accelerators follow
    // In score mode the saved description determines what is shown and played, so everything is
    // rebuilt from it; false keeps the devices already open.
    if (loop_.playMode == base::PlayMode::score) resetAll(false);
}

// The menu item's id carries the entry's index (id 1100 is entry 0), so any change of order or
// length needs the whole block made again. The items come back unticked; ticking is left to
// markCurrent or selectListEntry.
void Cantorello::rebuildListEntries() {
    if (!listMenu_) return;
    for (int id = ids::listFileFirst; id < ids::listFileLast; ++id)
        if (listMenu_->FindItem(id)) listMenu_->Destroy(id);
    // At most 1199 - 1100 = 99 entries get an item. Later ones stay in the list and can be reached
    // with the previous and next commands, which is why other loops test FindItem before they
    // tick.
    const int shown = std::min<int>(static_cast<int>(list_.size()), ids::listFileLast - ids::listFileFirst);
    // Each item is inserted at position 0, so going backwards gives the right order: with three
    // entries, 2 goes in first, then 1 above it, then 0 on top. The fixed commands of the menu end
    // up below them.
    for (int n = shown - 1; n >= 0; --n) {
        const std::string &entry = list_.entries()[n];
        // A "&" in a file name is shown, not taken as a mnemonic.
        const wxString label = wxControl::EscapeMnemonics(wx(file_list::menuLabel(n, entry)));
        listMenu_->InsertCheckItem(0, ids::listFileFirst + n, label, wx(entry));
        listMenu_->Check(ids::listFileFirst + n, false);
    }
}

// Ticks by file, so a file listed twice is ticked twice. When the current file did not load, all
// ticks go but the list keeps its own current entry, and stepping continues from there.
void Cantorello::markCurrent() {
    if (!listMenu_) return;
    const bool open = currentLoaded_;
    for (size_t n = 0; n < list_.size(); ++n)
        if (listMenu_->FindItem(ids::listFileFirst + static_cast<int>(n)))
            listMenu_->Check(ids::listFileFirst + static_cast<int>(n),
                             open && list_.isFile(n, currentFile_));
    if (open) list_.markCurrent(currentFile_);
}

// Accepts an index past the end, as the next command passes currentIndex() + 1; wrap must bring it
// into range before it is used on entries(). An empty list has to leave first, having no valid
// index at all.
void Cantorello::selectListEntry(int n) {
    if (list_.empty()) return;
    n = list_.wrap(n);
    // A copy, not a reference: an entry that is itself a list makes openFile read into list_,
    // which would leave a reference dangling, and the name is needed again after the call.
    const std::string entry = list_.entries()[n];
    // The step goes past an entry that is gone, or one that does not open:
    // the next step is from there, and what is shown stays unticked.
    list_.setCurrent(n);
    bool opened = false;
    if (readable(entry)) {
        openFile(entry);
        // Both tests are needed. openFile can return without loading anything, and currentLoaded_
        // would then still be true for the file shown before.
        opened = currentLoaded_ && currentFile_ == entry;
    } else {
        SetStatusText(wx(wxFileName(wx(entry)).GetFullName().utf8_string() + " : file not found"), 1);
    }
    // Ticks by index, unlike markCurrent: if the same file stands in two places, only the one
    // chosen is ticked.
    for (size_t i = 0; i < list_.size(); ++i)
        if (listMenu_ && listMenu_->FindItem(ids::listFileFirst + static_cast<int>(i)))
            listMenu_->Check(ids::listFileFirst + static_cast<int>(i), opened && static_cast<int>(i) == n);
}

// Reads the list named by listFile_, which the caller sets first. An unreadable file is passed
// over silently, while one that is not a list gets a message; in both cases the recent files and
// the menu entries are left untouched.
void Cantorello::openList() {
    switch (list_.read(listFile_)) {
    case file_list::ReadResult::unreadable: return;
    case file_list::ReadResult::notAList:
        prompt().message("This file is not a list", "Open list", PromptIcon::information);
        return;
    case file_list::ReadResult::ok: break;
    }
    history_->AddFileToHistory(wx(listFile_));
    rebuildListEntries();
    markCurrent();
}

// Writes to listFile_, so a caller needs a path there first. The file joins the recent files only
// once it has really been written.
bool Cantorello::saveList() {
    if (!list_.write(listFile_)) {
        prompt().message("Cannot save " + listFile_, "Message", PromptIcon::error);
        return false;
    }
    history_->AddFileToHistory(wx(listFile_));
    return true;
}

void Cantorello::prepareListCommand() {
#ifdef CANTORELLO_FRAME_MUSICXML
    // preparation_ doubles as the "running" mark, so one preparation runs at a time. It is cleared
    // in the window's own task at the end of the run.
    if (preparation_) {
        SetStatusText("The scores of the list are being prepared", 1);
        return;
    }
    if (list_.empty() || !score_) return;
    SettingsStore &store = settings();
    prepare_settings prepare;
    prepare.cacheDir = store.tempFolder();
    prepare.programDir = store.programFolder();
    // Width, height and zoom are taken once, from the view as it is now. Resizing the window
    // during the run does not change what is being prepared.
    const wxSize size = score_->GetClientSize();
    prepare.width = size.GetWidth();
    prepare.height = size.GetHeight();
    prepare.zoom = store.readInt("/edit/zoommusicxml", 0);
    prepare.deadline =
        std::chrono::seconds(store.readInt(engraving::deadlineSetting, engraving::defaultDeadlineSeconds));
    if (prepare.width < 700 || prepare.height < 400) {
        prompt().message("Window too small for music display", engraving::engravingCaption, PromptIcon::error);
        return;
    }
    // The paths are copied, so the performer can edit the list while the other thread works
    // through them.
    std::vector<std::filesystem::path> files(list_.entries().begin(), list_.entries().end());
    const size_t count = files.size();
    SetStatusText(wxString::Format("Preparing the %zu scores of the list", count), 1);
    // Both run on the preparation's thread; what they say reaches this
    // window as its own tasks, which go with it.
    auto report = [this, count, done = std::make_shared<std::atomic<size_t>>(0)](const prepared_score &score) {
        const std::string line = preparedLine(score);
        // The counter is shared by all copies of the callback and is atomic, so each finished
        // score gets its own number whichever thread reports it. The number is fixed here, before
        // the task is queued, and so matches its score.
        const size_t n = ++*done;
        CallAfter([this, line, n, count] { SetStatusText(wxString::Format("%zu/%zu ", n, count) + wx(line), 1); });
    };
    auto finished = [this](const std::vector<prepared_score> &scores) {
        std::string failures;
        size_t prepared = 0;
        for (const prepared_score &score : scores) {
            if (score.ok) ++prepared;
            else failures.append("\n").append(preparedLine(score));
        }
        // Everything the task needs is captured by value, since `scores` is only a reference to
        // the caller's data and the task runs later.
        CallAfter([this, prepared, total = scores.size(), failures] {
            // Done before the message box, so listPreparing() is already false while the failures
            // are being read.
            preparation_.reset();
            const wxString summary = wxString::Format("%zu of %zu scores of the list are prepared", prepared, total);
            SetStatusText(summary, 1);
            if (!failures.empty())
                prompt().message(summary.utf8_string() + failures, "Prepare the list", PromptIcon::warning);
        });
    };
    // `files` is moved away here, which is why `count` was taken earlier.
    preparation_ = std::make_shared<list_preparation>(std::move(files), std::move(prepare), report, finished);
#else
    notAvailable(ids::prepareList, "Prepare the list");
#endif
}

void Cantorello::listCommand(int id) {
    const std::string filter = "list files (*.txt)|*.txt";
    switch (id) {
    case ids::listFirst:  // New List
        list_.clear();
        rebuildListEntries();
        // With no file name left, the next Save List asks for one instead of writing over the
        // former list.
        listFile_.clear();
        return;
    case ids::listFirst + 1: {  // Open List...
        if (list_.modified() &&
            !prompt().question("Current list has not been saved! Proceed?", "Please confirm",
                               PromptIcon::question))
            return;
        const std::string path = askFile("Open list file", filter, false);
        if (path.empty()) return;
        list_.clear();
        rebuildListEntries();
        listFile_ = path;
        openList();
        return;
    }
    case ids::listFirst + 2:    // Save List
    case ids::listFirst + 3: {  // Save List as...
        const bool writable = !listFile_.empty() && wxFileName::FileExists(wx(listFile_)) &&
                              wxFileName::IsFileWritable(wx(listFile_));
        if (id == ids::listFirst + 3 || !writable) {
            const std::string path = askFile("Save list file", filter, true);
            if (path.empty()) return;
            listFile_ = path;
        }
        saveList();
        return;
    }
    case ids::listFirst + 4:  // Add
        if (currentFile_.empty()) return;
        list_.add(currentFile_);
        rebuildListEntries();
        // Rebuilding has just removed all ticks, so the current file must be marked again.
        markCurrent();
        return;
    case ids::listFirst + 5:  // Remove
        // Remove, like Up and Down below, acts on the file now open, not on a picked menu entry;
        // the menu is rebuilt only if the list really changed.
        if (list_.remove(currentFile_)) rebuildListEntries();
        return;
    case ids::listFirst + 6:  // Up
        if (list_.up(currentFile_)) rebuildListEntries();
        return;
    case ids::listFirst + 7:  // Down
        if (list_.down(currentFile_)) rebuildListEntries();
        return;
    case ids::listCommand1: selectListEntry(list_.previous()); return;
    case ids::listCommand2: selectListEntry(list_.currentIndex() + 1); return;
    default:
        // The id gives the index back: 1103 - 1100 selects entry 3.
        if (id >= ids::listFileFirst && id <= ids::listFileLast) selectListEntry(id - ids::listFileFirst);
        return;
    }
}

void Cantorello::tracksCommand(int id) {
    if (id == ids::tracksAsk) {
        std::string text;
        bool ok;
        {
            // The inner block ends this object's life with the prompt, before selectTracks reloads
            // the views.
            EditModeRaised raised(loop_.editMode);
            ok = prompt().textEntry(
                "Tracks to play/view.\n14 : play track#1 & #4\n* : play all tracks\n12/ play and "
                "view track #1 & #2\n1/2 play track #1 and view track #2\n/3 view track #3\n/* view "
                "all tracks\n*/ play and view all tracks\n+2 change only track #2 as played\n-2 "
                "change only track #2 as not played",
                "Cantorello", text);
        }
        if (ok && !text.empty()) selectTracks(text);
    } else if (id == ids::tracksAll) {
        selectTracks("*/");
    } else {
        // The solo ids follow tracksAll directly, so the difference is the track number: 1023 -
        // 1020 gives "3/", which plays and views track 3 alone.
        selectTracks(std::to_string(id - ids::tracksAll) + "/");
    }
}

void Cantorello::selectTracks(const std::string &text) {
    if (loop_.playMode != base::PlayMode::score || text.empty()) return;
#ifdef CANTORELLO_FRAME_MUSICXML
    // Null when there is no score view or it is of another kind, such as an image; the selection
    // then does nothing, as it does when the view refuses the text.
    auto *view = dynamic_cast<musicxmlscore *>(score_);
    if (!view || !view->setTracks(text)) return;
    wxFileName file(wx(currentFile_));
    if (text_) text_->loadFile(file);
    // The text view has loaded the file under its present name. From here the description is the
    // current file, and the score view is pointed at it before it draws again.
    file.SetExt("txt");
    currentFile_ = file.GetFullPath().utf8_string();
    view->setFile(file);
    view->displayFile(view->GetClientSize());
#else
    notAvailable(ids::tracksAsk, "Track selection");
#endif
}

// Must run while shownScore_ still names the previous score; once it is updated, a new score would
// look like the same one and keep the wrong recording.
void Cantorello::takeScorePlayback(viewerscore *view, const std::string &score) {
    // Another score replays its own section; the same one keeps what was
    // recorded since (not saved yet).
    if (score == shownScore_ && !playback_.playback.empty()) return;
    // Cleared before the checks below, so a score without a playback section starts empty and does
    // not inherit the last one's.
    playback_ = PlaybackState{};
#ifdef CANTORELLO_FRAME_MUSICXML
    const auto *xml = dynamic_cast<musicxmlscore *>(view);
    const musicxml::musicxmlcompile *compiler = xml ? xml->model().compiler() : nullptr;
    if (!compiler || score.empty()) return;
    // Copied by position. savePlaybackCommand writes time, device, type, channel and the two data
    // values back in its own fixed order, so the two must be changed together.
    for (const musicxml::playback_entry &e : compiler->playback)
        playback_.playback.push_back({e.time, e.value1, e.value2, e.value3, e.value4, e.value5});
#else
    (void)view;
#endif
}

// The script holds the position, so this has to run before the engine closes. If the call fails,
// the position stored earlier stays.
void Cantorello::rememberPosition() {
    if (shownScore_.empty() || loop_.playMode != base::PlayMode::score || !engine_.isOpen()) return;
    const CallResult at = engine_.call("luascore", "getPosition", ">ii");
    if (at.ok && !at.ints.empty()) settings().writeInt("/position", at.ints[0], false, settingsSubKey(shownScore_));
}

void Cantorello::returnToPosition(const std::string &score) {
    if (score.empty() || !engine_.isOpen()) return;
    SettingsStore &store = settings();
    // A score never left before has no stored position and stays where the load put it.
    if (!store.hasKey("/position", settingsSubKey(score))) return;
    const int position = store.readInt("/position", 1, false, settingsSubKey(score));
    // Past the last press (the piece played to its end) it starts again.
    const CallResult count = engine_.call("luascore", "eventCount", ">i");
    // With 40 events, a stored 40 is returned to, while 41 means the piece was played to its end
    // and it starts over. Position 1 is the start already, so no call is made.
    if (position > 1 && count.ok && !count.ints.empty() && position <= count.ints[0])
        engine_.call("luascore", "gotoNrEvent", "i", {position});
}

void Cantorello::savePlaybackCommand() {
    if (loop_.playMode != base::PlayMode::score || !text_) return;
#ifdef CANTORELLO_FRAME_MUSICXML
    // Nothing recorded: the description keeps the section it has.
    if (playback_.playback.empty()) {
        SetStatusText("No score playback recorded", 1);
        return;
    }
    // A compile object made only to turn the entries into the section's text, so that the format
    // is defined in one place; nothing is compiled.
    musicxml::musicxmlcompile section;
    for (const PlaybackEntry &e : playback_.playback)
        section.playback.push_back({e.time, e.device, e.type, e.channel, e.data1, e.data2});
    text_->savePlayback(wx(section.playback_text()));
#else
    notAvailable(ids::savePlayback, "Save score playback");
#endif
}

void Cantorello::refreshMixer() {
    if (mixer_) mixer_->refresh();
}

void Cantorello::refreshExpression() {
    if (expression_) expression_->refresh();
}

void Cantorello::recordPerformance(bool start) {
    wxMenuBar *bar = GetMenuBar();
    if (start) {
        // The folder and the name are simply joined, so userFolder() has to end with a separator.
        // The name carries the time to the second, which keeps successive recordings apart.
        const std::string path = settings().userFolder() +
                                 wxDateTime::Now().Format("performance_%Y%m%d_%H%M%S.mid").utf8_string();
        const CallResult started = engine_.call("luabass", "outRecordStart", "s>b", {path});
        const bool ok = started.ok && !started.bools.empty() && started.bools[0];
        // Clicking a check item has already ticked it, so the tick is set again from the script's
        // answer and goes off when recording could not start.
        bar->Check(ids::recordPerformance, ok);
        SetStatusText(wx((ok ? "Recording the performance into " : "Cannot record into ") + path), 1);
        // Kept only on success, because the message at the stop names this file.
        if (ok) performanceFile_ = path;
        return;
    }
    const CallResult stopped = engine_.call("luabass", "outRecordStop", ">b");
    // A call that failed, one that returned nothing and one that returned false all count as not
    // saved.
    const bool ok = stopped.ok && !stopped.bools.empty() && stopped.bools[0];
    SetStatusText(wx(ok ? "Performance saved in " + performanceFile_ : std::string("Performance not saved")), 1);
}

}  // namespace cantorello
