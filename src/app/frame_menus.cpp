// The frame's menus, the Action menu from the script's actions, and the toolbar.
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
#include "dialogs/midishortcut.h"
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
#endif

namespace cantorello {

using namespace frame_detail;

// Builds the whole menu bar once. The menus kept in members are filled again or changed later,
// while the bar owns them from Append on, so no code here deletes them. Engine and shortcuts need
// not be ready: the Action menu made here is provisional, and rebuildActionMenu swaps in the full
// one.
void Cantorello::buildMenus() {
    fileMenu_ = new wxMenu;
    fileMenu_->Append(wxID_OPEN, "Open...\tCtrl+O");
    fileMenu_->Append(wxID_SAVE, "Save\tCtrl+S");
    fileMenu_->Append(wxID_SAVEAS, "Save as...");
    fileMenu_->AppendSeparator();
    auto *recent = new wxMenu;
    fileMenu_->AppendSubMenu(recent, "Open Recent");
    fileMenu_->AppendSeparator();
    fileMenu_->Append(wxID_EXIT, "Exit\tCtrl+Q");
    history_ = std::make_unique<wxFileHistory>(9, wxID_FILE1);
    // The menu must be attached before Load, or the stored files would be read without appearing
    // in it.
    history_->UseMenu(recent);
    SettingsStore &store = settings();
    store.config().SetPath("/RecentFiles");
    history_->Load(store.config());  // fills the menu it uses
    // The path is state of the shared config object: left at /RecentFiles, later relative keys
    // would be looked up in that group.
    store.config().SetPath("/");

    editMenu_ = new wxMenu;
    editMenu_->Append(wxID_UNDO, "Undo\tCtrl+Z");
    editMenu_->Append(wxID_REDO, "Redo");
    editMenu_->AppendSeparator();
    editMenu_->Append(wxID_COPY, "Copy\tCtrl+C");
    editMenu_->Append(wxID_CUT, "Cut\tCtrl+X");
    editMenu_->Append(wxID_PASTE, "Paste\tCtrl+V");
    editMenu_->AppendSeparator();
    // Starts unchecked; rebuildActionMenu sets the tick from loop_.editMode.
    editMenu_->AppendCheckItem(wxID_EDIT, "Edit\tCtrl+E",
                               "Allow text change. Else, keystrokes are used for shortcuts");
    editMenu_->AppendSeparator();
    editMenu_->Append(ids::mixer, "Mixer\tCTRL+M");
    editMenu_->Append(ids::expression, "Expression\tCTRL+P");
    editMenu_->AppendSeparator();
    editMenu_->Append(ids::gotoMeasure, "Goto measure...\tCTRL+G", "Goto a measure in the score");
    editMenu_->Append(ids::previousPage, "Previous page\tSHIFT+CTRL+UP",
                      "Goto previous page of the score");
    editMenu_->Append(ids::nextPage, "Next Page\tSHIFT+CTRL+DOWN", "Goto next page of the score");
    editMenu_->Append(ids::addOrnamentAbsolute, "Add Ornament absolute...\tSHIFT+CTRL+A",
                      "Add an ornament in the score, at the cantorello position");
    editMenu_->Append(ids::addOrnamentRelative, "Add Ornament relative...\tSHIFT+CTRL+R",
                      "Add an ornament in the score, at the score position");
    editMenu_->AppendSeparator();
    zoomMenu_ = new wxMenu;
    const char *zooms[] = {"very small", "small", "smaller", "normal", "bigger", "big", "very big"};
    // Adjacent radio items form one group, so a single zoom is ticked at a time. wxWidgets ticks
    // the first item, "very small", until another is checked; "normal" has the id zoomFirst + 3.
    for (int i = 0; i < 7; ++i) zoomMenu_->AppendRadioItem(ids::zoomFirst + i, zooms[i]);
    editMenu_->AppendSubMenu(zoomMenu_, "Zoom");
    auto *tracks = new wxMenu;
    tracks->Append(ids::tracksAsk, "Play/View ...\tCTRL+L",
                   "Quick-select tracks to play/view in the score");
    tracks->Append(ids::tracksAll, "Play & View all tracks\tALT+0", "extraquick play/view all tracks");
    // The offset from tracksAll is the digit of the key: Alt+3 sends tracksAll + 3, and Alt+0
    // above sends tracksAll itself. The nine ids after tracksAll must therefore stay free for
    // these items.
    for (int n = 1; n <= 9; ++n)
        tracks->Append(ids::tracksAll + n, wxString::Format("Solo part %d\tALT+%d", n, n),
                       wxString::Format("extraquick solo play/view track #%d", n));
    editMenu_->AppendSubMenu(tracks, "View/Play score-tracks");
    editMenu_->AppendSeparator();
    editMenu_->AppendCheckItem(ids::recordPlayback, "record score playback\tCTRL+R",
                               "Start to record score playing");
    editMenu_->Append(ids::savePlayback, "save score playback\tCTRL+T",
                      "Save score playing in PLAYBACK section");
    // Ctrl+P is the Expression window's.
    editMenu_->AppendCheckItem(ids::scorePlayback, "score playback\tSHIFT+CTRL+P",
                               "Playback the score as described in PLAYBACK section");
    editMenu_->AppendSeparator();
    editMenu_->Append(ids::recordImprovisation, "record improvisation",
                      "start recording improvisation");
    editMenu_->Append(ids::saveImprovisation, "save improvisation",
                      "save improvisation in musicxml file, within tmp directory");
    // Recording is offered first and saving is greyed, since there is nothing to save yet.
    editMenu_->Enable(ids::recordImprovisation, true);
    editMenu_->Enable(ids::saveImprovisation, false);
    editMenu_->AppendCheckItem(ids::recordPerformance, "record performance as MIDI file",
                               "Record everything played into a MIDI file of the user folder");

    auto *list = new wxMenu;
    listMenu_ = list;
    list->AppendSeparator();
    list->Append(ids::listFirst, "New List");
    list->Append(ids::listFirst + 1, "Open List...");
    list->Append(ids::listFirst + 2, "Save List");
    list->Append(ids::listFirst + 3, "Save List as...");
    list->AppendSeparator();
    list->Append(ids::listFirst + 4, "Add current file in list");
    list->Append(ids::listFirst + 5, "Remove current file from list");
    list->Append(ids::listFirst + 6, "Up current file in list");
    list->Append(ids::listFirst + 7, "Down current file in list");
    list->Append(ids::prepareList, "prepare all scores of the list",
                 "Engrave every score of the list ahead, in the background, so that each opens at once");
    list->AppendSeparator();
    list->Append(ids::listCommand1, "Previous file\tCTRL+LEFT");
    list->Append(ids::listCommand2, "Next file\tCTRL+RIGHT");

    auto *setting = new wxMenu;
    setting->Append(ids::midiShortcuts, "MIDI/keyboard config...",
                    "Configure interaction from MIDI or keyboard");
    // The member has to be set before rebuildPresetMenu runs, which returns at once while it is
    // null and would leave the submenu empty.
    presetMenu_ = new wxMenu;
    setting->AppendSubMenu(presetMenu_, "Setting presets",
                           "list of settings already available in the Cantorello/Resource directory");
    rebuildPresetMenu();
    setting->Append(ids::importSettings, "Import setting...");
    setting->Append(ids::exportSettings, "Export setting as...");
    setting->AppendSeparator();
    setting->AppendCheckItem(ids::localOff, "Send MIDI local-off",
                             "Send local-off on MIDI-out opening, i.e. to unlink keyboard and soud-generator on electronic piano");
    setting->Append(ids::audioConfig, "Audio config...",
                    "Audio settings, to decrease latency, and to select the default audio output");
    setting->Append(ids::midiConfig, "Midi config...",
                    "Midi settings, to select MIDI Inputs and Outputs, and the default MIDI output");
    setting->Append(ids::dmxConfig, "DMX config...",
                    "DMX settings, to synchronize MIDI-music with DMX-lighting");
    setting->Append(ids::oneKeyConfig, "One-key config...",
                    "Configuration of the computer keyboard to use one-key shortcuts coded in LUA");
    setting->Append(ids::luaFiles, "LUA Files...");
    setting->Append(ids::resetAudioMidi, "Reset audio/midi", "Reset the audio/midi configuration");
    setting->Append(ids::resetConfiguration, "Reset configuration", "Restart the initialization wizard");
    setting->Append(ids::checkConfig, "Check config", "Check the configuration (files, .. )");

    auto *help = new wxMenu;
    help->Append(wxID_HELP, "help");
    help->Append(ids::offlineHelp, "Playing Cantorello (offline)",
                 "How to play, the keys and the pedals: the program's own pages, without the web");
    help->Append(wxID_ABOUT, "About");

    // The order of the Append calls matters: Action is third, and rebuildActionMenu replaces the
    // menu at position 2, counted from 0. A menu inserted before it means changing that number
    // too.
    auto *bar = new wxMenuBar;
    bar->Append(fileMenu_, "File");
    bar->Append(editMenu_, "Edit");
    bar->Append(buildActionMenu(), "Action");
    bar->Append(list, "List");
    bar->Append(setting, "Setting");
    bar->Append(help, "Help");
    // From here GetMenuBar returns this bar; rebuildActionMenu uses it without a null test, so it
    // must not run earlier.
    SetMenuBar(bar);
}

// Gives the Action menu without the shortcut entries that rebuildActionMenu puts between the two
// separators. With the engine closed, only the separators and the diagram item remain.
wxMenu *Cantorello::buildActionMenu() {
    auto *menu = new wxMenu;
    readActions(menu, false);
    menu->AppendSeparator();
    menu->AppendSeparator();
    menu->Append(ids::oneKeyDiagram, "One-key shortcuts diagram",
                 "link to web page for default configuraton of the One-key shortcuts");
    return menu;
}

// Reads the script's "actions" table into actionNames_, the menu and, if asked, the toolbar. Row n
// takes the id actionFirst + n and the place n in actionNames_, so an id leads back to its name by
// subtraction. A null menu is accepted and gets no items.
void Cantorello::readActions(wxMenu *menu, bool withToolbar) {
    // Cleared before the engine test, so that a closed engine leaves no names of an earlier script
    // behind.
    actionNames_.clear();
    if (!engine_.isOpen()) return;
    wxToolBar *toolbar = withToolbar ? GetToolBar() : nullptr;
    const std::string &program = settings().programFolder();
    // The ids stay below actionLast; rows beyond that are not read.
    for (int n = 0; n < ids::actionLast - ids::actionFirst; ++n) {
        TableValue name = engine_.tableGet("actions", n, "name");
        // The first row without a name ends the table: with rows 0, 1 and 3, only 0 and 1 become
        // actions.
        if (!name.found) break;
        // Stored even when the label below turns out empty and the menu skips the action;
        // otherwise the later names would no longer match their ids.
        actionNames_.push_back(name.text);
        std::string shortcut = engine_.tableGet("actions", n, "shortcut").text;
        std::string helpText = engine_.tableGet("actions", n, "help").text;
        // The label is made for the current edit mode, which is why a change of mode calls for a
        // new menu.
        const std::string label = actionLabel(name.text, shortcut, loop_.editMode);
        if (!label.empty() && menu) menu->Append(ids::actionFirst + n, wx(label), wx(helpText));
        if (toolbar) {
            std::string icon = engine_.tableGet("actions", n, "icone").text;
            // The file name is plain concatenation, so "play" gives the program folder's play.png.
            // An action with no icon, or one that cannot be loaded, simply has no button and keeps
            // its menu item.
            std::string file = program + icon + ".png";
            wxBitmap image;
            if (!icon.empty() && readable(file) && image.LoadFile(wx(file), wxBITMAP_TYPE_PNG))
                toolbar->AddTool(ids::actionFirst + n, wx(name.text), image, wx(helpText));
        }
    }
}

// Brings all that depends on the edit mode into line with loop_.editMode: the text view, the Edit
// tool and item, and the action labels. With withToolbar it also makes the toolbar anew; without
// it the existing buttons stay and only the menu is replaced.
void Cantorello::rebuildActionMenu(bool withToolbar) {
    if (text_) text_->setEditMode(loop_.editMode);
    wxToolBar *toolbar = GetToolBar();
    if (withToolbar && toolbar) {
        // Also removes the script's buttons, which readActions adds again further down; without
        // this they would double at each rebuild.
        toolbar->ClearTools();
        const std::string &program = settings().programFolder();
        wxBitmap exitImage;
        // Used when exit.png cannot be loaded; otherwise that image sets the size for the whole
        // toolbar. The size has to be set before tools are added.
        wxSize toolSize(15, 15);
        if (readable(program + "exit.png") &&
            exitImage.LoadFile(wx(program + "exit.png"), wxBITMAP_TYPE_PNG))
            toolSize = exitImage.GetSize();
        toolbar->SetToolBitmapSize(toolSize);
        struct Tool {
            const char *image;
            int id;
            const char *label, *shortHelp;
            wxItemKind kind;
        };
        // The ids are those of the menu items, and wxWidgets sends tool clicks as menu commands,
        // so one handler can serve both. A row with a null image is a separator.
        const Tool tools[] = {{"open", wxID_OPEN, "Open...", "Open...", wxITEM_NORMAL},
                              {"save", wxID_SAVE, "Save", "Save", wxITEM_NORMAL},
                              {"edit", wxID_EDIT, "Edit", "edit mode", wxITEM_CHECK},
                              {"mixer", ids::mixer, "Mixer", "Mixer", wxITEM_NORMAL},
                              {"help", wxID_HELP, "Help", "Help", wxITEM_NORMAL},
                              {"exit", wxID_EXIT, "Exit", "Exit", wxITEM_NORMAL},
                              {nullptr, 0, nullptr, nullptr, wxITEM_SEPARATOR},
                              {"goto", ids::gotoMeasure, "Goto", "Goto measure number", wxITEM_NORMAL},
                              {nullptr, 0, nullptr, nullptr, wxITEM_SEPARATOR}};
        for (const Tool &t : tools) {
            if (!t.image) {
                toolbar->AddSeparator();
                continue;
            }
            std::string file = program + t.image + ".png";
            wxBitmap image;
            // A tool whose image is absent is left out, hence the FindById test before the Edit
            // tool is toggled.
            if (readable(file) && image.LoadFile(wx(file), wxBITMAP_TYPE_PNG))
                toolbar->AddTool(t.id, t.label, image, t.shortHelp, t.kind);
        }
    }
    // The Edit tool follows the mode however it changed (Ctrl+E, Save).
    if (toolbar && toolbar->FindById(wxID_EDIT)) toolbar->ToggleTool(wxID_EDIT, loop_.editMode);
    // Setting a check from code sends no menu event, so this cannot set off the Edit command
    // again.
    GetMenuBar()->Check(wxID_EDIT, loop_.editMode);
    auto *menu = new wxMenu;
    // Comes after the fixed tools, so the script's buttons stand to their right, and before
    // Realize, which has to see them.
    readActions(menu, withToolbar);
    menu->AppendSeparator();
    if (shortcuts_) {
        int id = ids::shortcutFirst;
        // Ids are given in the order of menuEntries, and that order is the only link from an id to
        // its shortcut. Entries past shortcutLast are dropped rather than run into other ids.
        for (const std::string &label : shortcuts_->menuEntries())
            if (id <= ids::shortcutLast) menu->Append(id++, wx(label));
    }
    menu->AppendSeparator();
    menu->Append(ids::oneKeyDiagram, "One-key shortcuts diagram",
                 "link to web page for default configuraton of the One-key shortcuts");
    // wxWidgets lays out added tools only on Realize, so it follows the last AddTool.
    if (withToolbar && toolbar) toolbar->Realize();
    // The new menu is complete before it goes in. Replace hands the old one back and the bar no
    // longer owns it, so it must be deleted here; pointers to its items are invalid afterwards.
    wxMenu *old = GetMenuBar()->Replace(2, menu, "Action");
    delete old;
}

}  // namespace cantorello
