// The program with its real devices on a JACK server of the test's own and
// test clients in the place of the performer's pedal and synthesizer: a
// shortcut learnt in the editor from the pedal's message turns the page of an
// engraved score, a menu trigger plays, "stop" keeps a message from the
// shortcuts after it; a keyboard unplugged while a note sounds ends it, and
// plays again, shortcuts included, once plugged back.
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "dialogs/editshortcut.h"
#include "dialogs/midishortcut.h"
#include "frame_fixture.h"
#include "jack_fixture.h"
#include "midi_port.h"
#include "views/engraving/process.h"
#include "views/musicxmlscore.h"

using namespace cantorello;
using namespace cantorello::testing;
using base::PlayMode;

namespace {

const auto *toolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment("frame_jack_test", [] {
    wxTheApp->SetAppName(kAppName);
    wxImage::AddHandler(new wxPNGHandler);
}));

void inNextModal(std::function<void()> step) { wxTheApp->CallAfter(std::move(step)); }

void command(Cantorello *frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(event);
}

// A melody of eighths, long enough for several pages.
std::string pagesScore(int measures) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\"><part-list>"
        "<score-part id=\"P1\"><part-name>Piano</part-name></score-part></part-list><part id=\"P1\">";
    const char *steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    for (int m = 1; m <= measures; ++m) {
        xml += "<measure number=\"" + std::to_string(m) + "\">";
        if (m == 1)
            xml += "<attributes><divisions>2</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                   "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
        for (int n = 0; n < 8; ++n)
            xml += std::string("<note><pitch><step>") + steps[(m + n) % 7] +
                   "</step><octave>4</octave></pitch><duration>1</duration><type>eighth</type></note>";
        xml += "</measure>";
    }
    return xml + "</part></score-partwise>\n";
}

class FrameJackTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (engraving::findOnPath("lilypond").empty() || engraving::findOnPath("musicxml2ly").empty())
            GTEST_SKIP() << "LilyPond is not installed";
        fs::remove(resources + "cantorello.lua");  // the program's own main script
        // The machine may run many test servers at once, and a JACK server
        // refuses to start while too many others run: it is tried again.
        bool started = false;
        for (int attempt = 0; attempt < 15 && !started; ++attempt) {
            started = server.start("cantorello-frame");
            if (!started) std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        ASSERT_TRUE(started) << server.failure();
        pedal = std::make_unique<rondel::test::ProbeOut>("pedal");
    }
    void TearDown() override {
        delete frame;  // the engine closes its ports before the client and server go
        frame = nullptr;
        pedal.reset();
        FrameTest::TearDown();
        server.stop();
    }

    // Starts with the stored file, the MIDI input and the machine's devices.
    void startWithDevices() {
        frame = new Cantorello(nullptr, wxID_ANY, kAppName, wxPoint(30, 30), wxSize(500, 400));
        theFrame = frame;
        ASSERT_TRUE(runEvents(3000, [&] { return !frame->initPending(); }));
    }
    // The score view once its pages are engraved.
    musicxmlscore *engraved() {
        musicxmlscore *view = nullptr;
        runEvents(90000, [&] {
            view = dynamic_cast<musicxmlscore *>(frame->scoreView());
            return view && view->model().display.pageCount >= 2;
        });
        return view && view->model().display.pageCount >= 2 ? view : nullptr;
    }
    std::pair<int, int> position() {
        CallResult r = frame->engine().call("luascore", "getPosition", ">ii");
        return r.ints.size() == 2 ? std::make_pair(r.ints[0], r.ints[1]) : std::make_pair(-1, -1);
    }
    // After a reset the input is opened again, and the first messages of a
    // new connection can be lost: an unbound control until one arrives.
    void connected() {
        frame->pollLoop().statusCountdown = 0;
        ASSERT_TRUE(runEvents(5000, [&] {
            press(119, 0);
            runEvents(20);
            return frame->pollLoop().statusCountdown > 0;
        })) << "no input arrived from the pedal";
    }
    // Under load the JACK dummy server can lose a test client's message: the
    // stimulus is sent again (the test allows for more than one) until its
    // effect shows, for at most `ms`.
    bool sendUntil(int ms, const std::function<void()> &send, const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            send();
            if (runEvents(400, done)) return true;
        }
        return done();
    }
    void pedalDownUp() {
        press(67, 127);
        press(67, 0);
    }
    void press(int control, int value) {
        pedal->send({0xB0, static_cast<unsigned char>(control), static_cast<unsigned char>(value)});
    }
    void note(int pitch, int velocity) {
        pedal->send({static_cast<unsigned char>(velocity > 0 ? 0x90 : 0x80), static_cast<unsigned char>(pitch),
                     static_cast<unsigned char>(velocity)});
    }
    std::string engineLog() { return readAll(settings().tempFolder() + "cantorello_log.txt"); }
    std::string status(int field) { return frame->GetStatusBar()->GetStatusText(field).utf8_string(); }

    cantorello::test::OwnJackServer server;
    std::unique_ptr<rondel::test::ProbeOut> pedal;
};

TEST_F(FrameJackTest, APedalLearntInTheEditorTurnsThePageAndTheMenuPlays) {
    skipFirstRun();
    SettingsStore &store = settings();
    store.writeText("/mididevice/midiin", "pedal:out", false, "0");
    writeFile(userFolder + "pages.xml", pagesScore(64));
    store.writeText("/edit/fileName", userFolder + "pages.xml");
    startWithDevices();
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    ASSERT_NE(engraved(), nullptr) << "the score was not engraved on two pages or more";
    ASSERT_EQ(frame->devices().lists().openedMidiIn, std::vector<std::string>{"pedal:out"});

    // Setting > MIDI/keyboard config..., Add: the pedal is pressed while the
    // editor is open, and a double-click on its line fills the form.
    std::vector<std::string> learnt;
    inNextModal([&] {
        midishortcut *list = frame->shortcutDialog();
        inNextModal([&] {
            editshortcut *editor = list->currentEditor();
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(runEvents(5000, [&] {
                press(67, 127);
                press(67, 0);
                runEvents(50);
                return editor->messages()->GetCount() > 2;
            })) << "no message of the pedal reached the editor";
            wxListBox *lines = editor->messages();
            EXPECT_EQ(lines->GetString(2), "     control device= 1 channel= 1 d1= 67 d2=127");
            lines->SetSelection(2);
            wxCommandEvent click(wxEVT_LISTBOX_DCLICK, lines->GetId());
            click.SetEventObject(lines);
            click.SetInt(2);
            lines->GetEventHandler()->ProcessEvent(click);
            for (ShortcutColumn c : {kShortcutEvent, kShortcutDevice, kShortcutChannel, kShortcutMin})
                learnt.push_back(editor->choice(c)->GetStringSelection().utf8_string());
            editor->nameField()->SetValue("Page pedal");
            editor->choice(kShortcutAction)->SetStringSelection("Next page");
            editor->EndModal(wxID_OK);
        });
        list->addRow();
        // A second one from the computer keyboard: ALT+P plays like a key.
        inNextModal([&] {
            editshortcut *editor = list->currentEditor();
            editor->nameField()->SetValue("Key P");
            editor->choice(kShortcutKey)->SetStringSelection("P");
            editor->choice(kShortcutEvent)->SetStringSelection("note-on&off");
            editor->choice(kShortcutMin)->SetStringSelection("60");
            editor->choice(kShortcutAction)->SetStringSelection("Play (pedal)");
            editor->EndModal(wxID_OK);
        });
        list->addRow();
        list->close();
    });
    command(frame, ids::midiShortcuts);
    EXPECT_EQ(learnt, (std::vector<std::string>{"control", "pedal:out", "channel#1", "67"}));
    musicxmlscore *view = engraved();  // the reset made the view again
    ASSERT_NE(view, nullptr);
    const auto &display = view->model().display;
    ASSERT_TRUE(runEvents(3000, [&] { return display.shownPage == 0; })) << "page 1 is not shown";

    // The pedal: one page on per press (its release does nothing; page 2 is
    // the last, so a press sent again cannot go further).
    connected();
    EXPECT_TRUE(sendUntil(4000, [&] { pedalDownUp(); }, [&] { return display.shownPage == 1; }))
        << "the page did not turn; shown page " << display.shownPage << "\n" << engineLog();
    runEvents(300);
    EXPECT_EQ(display.shownPage, 1);
    const int pageStart = position().first;

    // ALT+P twice: the second ends the first's note before it plays on.
    command(frame, ids::shortcutFirst);
    runEvents(100);
    const int first = position().first;
    command(frame, ids::shortcutFirst);
    runEvents(100);
    const int second = position().first;
    EXPECT_GT(first, pageStart) << "the first press played the page's first notes";
    EXPECT_GT(second, first) << "the second press found the key still down";

    // "stop": the pedal's message goes no further than its shortcut; with
    // "continue" the next shortcut for it runs too.
    // "Add" put the second row above the first, which was selected.
    const auto &rows = frame->shortcutDialog()->model().rows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1][kShortcutName], "Page pedal");
    store.writeText("/shortcut/action", "Play (pedal)", false, "1");
    store.writeInt("/shortcut/selectornb", 3);
    const std::pair<const char *, const char *> panic[] = {
        {"/shortcut/name", "Panic"}, {"/shortcut/devicename", "pedal:out"}, {"/shortcut/channel", "All channels"},
        {"/shortcut/event", "control"}, {"/shortcut/min", "67"}, {"/shortcut/action", "All notes off"},
        {"/shortcut/stoponmatch", "stop"}};
    for (const auto &[key, value] : panic) store.writeText(key, value, false, "2");
    for (const char *onMatch : {"stop", "continue"}) {
        store.writeText("/shortcut/stoponmatch", onMatch, false, "1");
        frame->resetAll(true);
        ASSERT_NE(engraved(), nullptr);
        connected();
        frame->SetStatusText("", 1);
        const int before = position().first;
        EXPECT_TRUE(sendUntil(4000, [&] { pedalDownUp(); }, [&] { return position().first > before; }))
            << "the pedal did not play\n" << engineLog();
        const bool panicked = runEvents(1000, [&] { return status(1) == "All notes off"; });
        EXPECT_EQ(panicked, std::string(onMatch) == "continue") << onMatch;
    }
}

std::string describe(const std::vector<rondel::test::Message> &messages) {
    std::string out;
    for (const auto &m : messages) {
        for (unsigned char b : m) out += std::to_string(b) + " ";
        out += "| ";
    }
    return out;
}

// Whether the messages hold a note-on (velocity above 0), or a note-off.
bool hasNote(const std::vector<rondel::test::Message> &messages, bool on) {
    for (const auto &m : messages) {
        if (m.size() != 3) continue;
        const int kind = m[0] & 0xF0;
        const bool isOn = kind == 0x90 && m[2] > 0;
        const bool isOff = kind == 0x80 || (kind == 0x90 && m[2] == 0);
        if (on ? isOn : isOff) return true;
    }
    return false;
}

TEST_F(FrameJackTest, AKeyboardUnpluggedWhileANoteSoundsEndsItAndPlaysAgainOncePluggedBack) {
    skipFirstRun();
    SettingsStore &store = settings();
    rondel::test::ProbeIn synth("synth");
    store.writeText("/mididevice/midiin", "pedal:out", false, "0");
    store.writeText("/mididevice/midiout", "synth:in", false, "0");
    store.setHardwarePrefix({"synth:in"});
    store.writeText("mixer/devicedefault", "MIDI:synth:in", true);
    // A shortcut naming the keyboard.
    store.writeInt("/shortcut/selectornb", 1);
    const std::pair<const char *, const char *> panic[] = {
        {"/shortcut/name", "Panic"}, {"/shortcut/devicename", "pedal:out"}, {"/shortcut/event", "control"},
        {"/shortcut/min", "67"}, {"/shortcut/action", "All notes off"}};
    for (const auto &[key, value] : panic) store.writeText(key, value, false, "0");
    writeFile(userFolder + "pages.xml", pagesScore(8));
    store.writeText("/edit/fileName", userFolder + "pages.xml");
    startWithDevices();
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    ASSERT_EQ(frame->devices().lists().openedMidiOut, std::vector<std::string>{"synth:in"});
    midishortcut *shortcuts = frame->shortcutDialog();

    connected();
    // The engine's output reaches the synthesizer (a panic sends controls).
    ASSERT_TRUE(sendUntil(4000, [&] { frame->engine().call("luabass", "outAllNoteOff", "s", {std::string("a")}); },
                          [&] { return synth.waitFor(1, 10).size() > 0; }))
        << "nothing reaches the synthesizer\n" << engineLog();
    runEvents(100);
    synth.take();
    int pitch = 60;  // a key held for each press sent: they all play and stay down
    ASSERT_TRUE(sendUntil(4000, [&] { note(pitch++, 100); }, [&] { return hasNote(synth.waitFor(1, 10), true); }))
        << "no note on the synthesizer; position " << position().first << " got " << describe(synth.waitFor(1, 10))
        << "\n" << engineLog();
    synth.take();

    // Unplugged with the key down: the note ends and the status bar says so.
    pedal.reset();
    EXPECT_TRUE(runEvents(3000, [&] { return hasNote(synth.waitFor(1, 10), false); }))
        << "the note still sounds\n" << engineLog();
    EXPECT_TRUE(runEvents(3000, [&] { return status(1) == "MIDI input pedal:out is gone, its notes ended"; }))
        << status(1);

    // Plugged back under the same name: reopened in its place, no reset.
    synth.take();
    pedal = std::make_unique<rondel::test::ProbeOut>("pedal");
    EXPECT_TRUE(runEvents(4000, [&] { return status(1) == "MIDI input pedal:out is back"; })) << status(1);
    EXPECT_EQ(frame->shortcutDialog(), shortcuts) << "the program was not reset";
    connected();
    EXPECT_TRUE(sendUntil(4000,
                          [&] {
                              note(pitch, 100);
                              note(pitch++, 0);
                          },
                          [&] { return hasNote(synth.waitFor(1, 10), true); }))
        << "the keyboard does not play again\n" << engineLog();
    frame->SetStatusText("", 1);
    EXPECT_TRUE(sendUntil(3000, [&] { pedalDownUp(); }, [&] { return status(1) == "All notes off"; }))
        << "the shortcut naming the keyboard does not work again";
}

}  // namespace
