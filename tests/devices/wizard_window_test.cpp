// The set-up wizard on the screen, run modally as the frame runs it and
// driven through its buttons and lists: the pages of each variant with their
// pictures and texts, what the choices store, devices that come and go while
// a page is shown, DMX frames on a pseudo-terminal, and cancelling.
#include "support/run_events.h"
#include "support/toolkit_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include <wx/image.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "device_fixture.h"
#include "devices/device_opener.h"
#include "files/actions.h"
#include "pty_pair.h"
#include "settings_dump.h"
#include "support/wizard_driver.h"

namespace cantorello::test {
namespace {

using namespace cantorello::testing;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Registered while statics are initialised, so it is in place before the tests run; the test
// framework owns the environment, and wxWidgets owns the handlers. wxWidgets starts with only its
// bitmap handler, so without these two neither the JPEG and PNG files nor the screenshot of the
// last test could be read.
const auto *toolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment("wizard_window_test", [] {
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxPNGHandler);
}));

// A text as the eye reads it: the wrapping of a label is left out.
std::string flat(const wxString &text) {
    // Works on UTF-8 bytes, which is sound because a space or a line break never occurs inside a
    // longer character.
    std::string out;
    for (char c : text.utf8_string()) {
        const bool blank = c == ' ' || c == '\n';
        // A blank is dropped at the start or after a blank already written, so "\nNo  DMX\n port"
        // becomes "No DMX port". At most one blank can then be left at the end.
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::vector<std::string> items(wxListBox *list) {
    std::vector<std::string> out;
    for (unsigned n = 0; n < list->GetCount(); ++n) out.push_back(list->GetString(n).utf8_string());
    return out;
}

// Looks at direct children only and gives the first picture; null means the page has none, so
// callers check before using it.
wxStaticBitmap *pictureOf(wxWindow *page) {
    for (wxWindow *child : page->GetChildren())
        if (auto *picture = dynamic_cast<wxStaticBitmap *>(child)) return picture;
    return nullptr;
}

// Gives each test its own device opener and driver over the engine and settings of DeviceTest. A
// test opens the engine, queues its steps on the driver, then calls run(), which blocks until the
// wizard ends; what was stored is checked after that.
class WizardWindowTest : public DeviceTest {
protected:
    // The base goes first because the lines below use root_ and store_. The pictures are copied
    // from the source tree into the test's own program folder, one for each page number from 0 up
    // to kWizardPageCount.
    void SetUp() override {
        DeviceTest::SetUp();
        for (int p = 0; p < kWizardPageCount; ++p) {
            const std::string name = wizardPicture(static_cast<WizardPage>(p));
            fs::copy_file(fs::path(CANTORELLO_SOURCE_DIR) / "data" / name, root_ / "program" / name);
        }
        devices_ = std::make_unique<DeviceOpener>(engine_, *store_);
    }
    // The opener was built on the engine and the store, so it is released before the base takes
    // those down.
    void TearDown() override {
        devices_.reset();
        DeviceTest::TearDown();
    }

    // Runs the wizard modally, as the frame does, while the driver answers it.
    bool run(WizardVariant variant) {
        // Steps must be queued before this call, since nothing after w->run() executes until the
        // dialog closes. The result is true when the wizard was finished and false when it was
        // cancelled.
        auto *w = new wizard(nullptr, engine_, *store_, *devices_, variant, "https://help.example.org");
        const bool done = w->run();
        // Steps still queued mean that their checks never ran, which would otherwise pass
        // unnoticed.
        EXPECT_TRUE(driver_.idle()) << "the wizard ended before every step ran";
        // Destroy() may put off the deletion until events are handled, so a few milliseconds of
        // events follow to let the window go before the test reads its results.
        w->Destroy();
        runEvents(20);
        return done;
    }
    // Reads every slot in order. A slot that was never stored reads "?", which keeps it apart from
    // one stored as empty.
    std::vector<std::string> slots(const char *key) {
        std::vector<std::string> out;
        for (int n = 0; n < kMidiSlots; ++n) out.push_back(store_->readText(key, "?", false, std::to_string(n)));
        return out;
    }

    std::unique_ptr<DeviceOpener> devices_;
    WizardDriver driver_;
};

TEST_F(WizardWindowTest, TheWholeWizardShowsEveryPageWithItsPictureAndText) {
    openEngine(R"(fake.midiIn = { "Keys" } fake.midiOut = { "Synth" } fake.audio = { "default" }
                  fake.dmxPorts = { "/dev/ttyUSB0" })");
    // In the order the pages appear; each text is only the beginning of what the page says.
    const std::pair<WizardPage, const char *> expected[] = {
        {WizardPage::welcome, "Welcome to Cantorello Wizard."},
        {WizardPage::midiIn, "MIDI-in detected : it can be used to"},
        {WizardPage::midiOut, "MIDI-out sound expander detected."},
        {WizardPage::audio, "Audio is used to play VSTi & SF2."},
        {WizardPage::dmx, "Serial-port detected : if it is DMX"},
        {WizardPage::playScore,
         "To play a score : open a musicXML file, and play on your MIDI keyboard, or with space-bar on your computer."},
        {WizardPage::improvise, "To improvise on a grid : "},
        {WizardPage::pcKeyboard, "MIDI actions & ALT+shortcuts are set with"},
        {WizardPage::end, "Please consult the web help, to benefit"},
    };
    // Queues one step for each page, and each step ends by moving on to the next. The kind and the
    // text are copied into the step because it runs later, inside run(), when the loop variables
    // are gone.
    for (const auto &[kind, text] : expected) {
        driver_.then([kind = kind, text = std::string(text)](wizard &w) {
            ASSERT_EQ(w.pageShown(), kind) << text;
            EXPECT_THAT(flat(w.pageText(kind)->GetLabelText()), StartsWith(flat(text)));
            wxStaticBitmap *picture = pictureOf(w.page(kind));
            ASSERT_NE(picture, nullptr) << text;
            EXPECT_EQ(picture->GetBitmap().GetWidth(), 400);
            // True only if the picture and all its parents are visible, so a picture on a hidden
            // page would fail here.
            EXPECT_TRUE(picture->IsShownOnScreen());
            if (kind == WizardPage::midiOut) {
                EXPECT_NE(flat(w.pageText(kind)->GetLabelText()).find("With an electronic piano, you will"),
                          std::string::npos);
            }
            if (kind == WizardPage::dmx) {
                EXPECT_EQ(w.dmxList()->GetSelection(), wxNOT_FOUND) << "no port chosen at first";
            }
            // The help button is pressed before Next, because Next on the last page finishes the
            // wizard.
            if (kind == WizardPage::end) press(w.webHelpButton());
            pressNext(w);
        });
    }
    EXPECT_TRUE(run(WizardVariant::full));
    EXPECT_THAT(driver_.titles, ElementsAre("Wizard Cantorello"));
    // Exactly one address was requested in the whole run, so no other page opened one.
    const auto urls = prompt_.requestsOf(ScriptedPrompt::Kind::url);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].text, "https://help.example.org");
}

TEST_F(WizardWindowTest, TheMidiPagesStoreTheSelectionAndTheDefaultOutput) {
    openEngine(R"(fake.midiIn = { "Keys", "bad Thru", "Pedal" } fake.midiOut = { "Synth", "Piano" })");
    driver_.then([](wizard &w) {
        ASSERT_EQ(w.pageShown(), WizardPage::midiIn);
        // "bad Thru" is left out of the list, so "Pedal" stands at position 1 although it is the
        // third input of the engine.
        EXPECT_THAT(items(w.midiList(true)), ElementsAre("Keys", "Pedal"));
        wxArrayInt selected;
        EXPECT_EQ(w.midiList(true)->GetSelections(selected), 0) << "nothing selected at first";
        // Both inputs are selected, then "Keys" is taken back, which leaves "Pedal" alone. It is
        // expected in slot 0 below: the slots are filled from the first one and do not follow list
        // positions.
        choose(w.midiList(true), 0);
        choose(w.midiList(true), 1);
        choose(w.midiList(true), 0, false);
        pressNext(w);
    });
    driver_.then([this](wizard &w) {
        ASSERT_EQ(w.pageShown(), WizardPage::midiOut);
        choose(w.midiList(false), 0);
        choose(w.midiList(false), 1);
        // With two outputs selected there is no single one to make the default, so the button
        // shows a message and the setting stays empty.
        press(w.defaultMidiOutButton());
        const auto shown = prompt_.requestsOf(ScriptedPrompt::Kind::message);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Select one Midi-Out as default");
        EXPECT_EQ(store_->readText("mixer/devicedefault", "?", true), "");
        // Only "Piano" remains selected now, so the same button accepts it and the default becomes
        // "MIDI:Piano".
        choose(w.midiList(false), 0, false);
        press(w.defaultMidiOutButton());
        pressNext(w);  // Finish
    });
    EXPECT_TRUE(run(WizardVariant::midi));
    EXPECT_THAT(driver_.titles, ElementsAre("Midi setting"));
    // All slots after the first are expected to be stored as empty, not left unset, since slots()
    // would give "?" for those.
    std::vector<std::string> in(kMidiSlots, ""), out(kMidiSlots, "");
    in[0] = "Pedal";
    out[0] = "Piano";
    EXPECT_EQ(slots("/mididevice/midiin"), in);
    EXPECT_EQ(slots("/mididevice/midiout"), out);
    EXPECT_EQ(store_->readText("mixer/devicedefault", "?", true), "MIDI:Piano");
}

TEST_F(WizardWindowTest, TheAudioVariantStillResetsTheMixerDefaultAndTheKeyboardLayout) {
    openEngine(R"(fake.audio = { "default", "asio_Card", "Card 2" })");
    // The mixer default and the keyboard layout start with values of their own, so that their
    // reset shows at the end, though no step touches them.
    store_->writeText("mixer/devicedefault", "SF2:guitare", true);
    store_->writeText("/shortcut/keyboardconfig", "65|66|");
    store_->writeText("/default_audio", "Card 2");
    store_->writeInt("/audio/update", 40, false, "Card 2");
    driver_.then([this](wizard &w) {
        ASSERT_EQ(w.pageShown(), WizardPage::audio);
        // The stored device is selected when the page opens. Its update time of 40 was stored
        // under the name "Card 2"; nothing was stored for the buffer, so that field shows 25.
        EXPECT_EQ(w.audioList()->GetStringSelection(), "Card 2");
        EXPECT_EQ(w.updateField()->GetValue(), 40);
        EXPECT_EQ(w.bufferField()->GetValue(), 25);
        EXPECT_FALSE(w.asioButton()->IsEnabled());
        // Choosing an ASIO device turns its button on and both timing fields off. The choice is in
        // the settings at once, before Next.
        choose(w.audioList(), 1);
        EXPECT_TRUE(w.asioButton()->IsEnabled());
        EXPECT_FALSE(w.updateField()->IsEnabled());
        EXPECT_FALSE(w.bufferField()->IsEnabled());
        EXPECT_EQ(store_->readText("/default_audio", ""), "asio_Card");
        // Forgets the calls made by the selection, so that only those of the button are compared.
        clearRecorded();
        press(w.asioButton());
        // The list counts from 0 and the engine from 1: position 1 is handed over as 2.
        EXPECT_THAT(calls("asioSet"), ElementsAre("asioSet 2"));

        // Back on an ordinary device, the fields can be edited again. The 30 typed here is
        // expected under "Card 2" after the run, in place of 40.
        choose(w.audioList(), 2);
        EXPECT_TRUE(w.updateField()->IsEnabled());
        w.updateField()->SetValue(30);
        clearRecorded();
        press(w.testAudioButton());
        EXPECT_THAT(calls("outSoundPlay"),
                    ElementsAre("outSoundPlay \"" + store_->programFolder() + "test.wav\""));
        pressNext(w);
    });
    EXPECT_TRUE(run(WizardVariant::audio));
    EXPECT_THAT(driver_.titles, ElementsAre("Audio setting"));
    EXPECT_EQ(store_->readText("mixer/devicedefault", "?", true), "");
    EXPECT_EQ(store_->readText("/shortcut/keyboardconfig", ""), kDefaultKeyboardLayout);
    EXPECT_EQ(store_->readText("/default_audio", ""), "Card 2");
    EXPECT_EQ(store_->readInt("/audio/update", 0, false, "Card 2"), 30);
}

TEST_F(WizardWindowTest, WithoutASerialPortTheDmxPageSaysSoAndItsButtonsAreOff) {
    openEngine(R"(fake.dmxPorts = {})");
    driver_.then([](wizard &w) {
        ASSERT_EQ(w.pageShown(), WizardPage::dmx);
        // Both sides go through flat(), so the line breaks of the expected text do not have to
        // match the wrapping on the page.
        EXPECT_EQ(flat(w.pageText(WizardPage::dmx)->GetLabelText()),
                  flat("\nNo DMX serial port connected.\nWith DMX, music notes can drive DMX projectors.\n\n"));
        for (wxButton *b : {w.dmxTestButton(), w.dmxOffButton(), w.dmxSaveButton()})
            EXPECT_FALSE(b->IsEnabled());
        // With no DMX settings written by the test, these are the values the page starts from.
        EXPECT_EQ(w.dmxChannels()->GetValue(), 4);
        EXPECT_EQ(w.dmxMap()->GetValue(), "1,2,3,4");
        EXPECT_EQ(w.dmxTracks()->GetValue(), "1,2,3,4");
        EXPECT_EQ(w.rampingSlider()->GetValue(), 220);
        EXPECT_EQ(w.tenutoSlider()->GetValue(), 20);
        pressNext(w);
    });
    EXPECT_TRUE(run(WizardVariant::dmx));
    EXPECT_THAT(driver_.titles, ElementsAre("DMX setting"));
    EXPECT_THAT(logLines(), ::testing::Contains("DMX : 0 serial devices"));
}

TEST_F(WizardWindowTest, DevicesPluggedInOrOutWhileTheirPageIsShownAreFollowed) {
    openEngine(R"(fake.midiIn = { "Keys", "Pedal" } fake.dmxPorts = { "/dev/ttyUSB0", "/dev/ttyS1" })");
    // Each flag is set by its wait when the condition comes true within 4000 ms. They are checked
    // after run(), so a change that was never noticed fails the test there.
    bool gone = false, back = false, portGone = false;
    driver_.then([this](wizard &w) {
        // Leaves the welcome page for the MIDI inputs, then chooses "Pedal", the very device that
        // is unplugged next.
        pressNext(w);
        choose(w.midiList(true), 1);
        configure(R"(fake.midiIn = { "Keys" })");
    });
    driver_.until([](wizard &w) { return w.midiList(true)->GetCount() == 1; }, 4000, &gone);
    driver_.then([this](wizard &w) {
        EXPECT_EQ(flat(w.statusLine(WizardPage::midiIn)->GetLabelText()), "MIDI-in disconnected : Pedal");
        configure(R"(fake.midiIn = { "Drum", "Keys" })");
    });
    driver_.until([](wizard &w) { return w.midiList(true)->GetCount() == 2; }, 4000, &back);
    driver_.then([this](wizard &w) {
        EXPECT_THAT(items(w.midiList(true)), ElementsAre("Drum", "Keys"));
        EXPECT_EQ(flat(w.statusLine(WizardPage::midiIn)->GetLabelText()), "MIDI-in connected : Drum");
        // The choice stays as the performer made it.
        EXPECT_EQ(store_->readText("/mididevice/midiin", "", false, "0"), "Pedal");
        // Three presses: to the MIDI outputs, to audio, then to DMX.
        pressNext(w);
        pressNext(w);
        pressNext(w);
        ASSERT_EQ(w.pageShown(), WizardPage::dmx);
        // Chooses "/dev/ttyS1" at position 1. Once the first port is gone it moves to position 0,
        // so a choice kept by position would end on "(none)".
        choose(w.dmxList(), 1);
        configure(R"(fake.dmxPorts = { "/dev/ttyS1" })");
    });
    // Two entries are left: the remaining port and "(none)".
    driver_.until([](wizard &w) { return w.dmxList()->GetCount() == 2; }, 4000, &portGone);
    driver_.then([](wizard &w) {
        EXPECT_THAT(items(w.dmxList()), ElementsAre("/dev/ttyS1", "(none)"));
        EXPECT_EQ(w.dmxList()->GetStringSelection(), "/dev/ttyS1") << "the choice kept by its name";
        EXPECT_EQ(flat(w.statusLine(WizardPage::dmx)->GetLabelText()), "Serial port disconnected : /dev/ttyUSB0");
        pressCancel(w);
    });
    EXPECT_FALSE(run(WizardVariant::full));
    EXPECT_TRUE(gone);
    EXPECT_TRUE(back);
    EXPECT_TRUE(portGone);
}

// The frames that reach the far end of the pseudo-terminal in `ms`, each the
// start code and `channels` levels.
std::vector<std::vector<std::uint8_t>> framesFrom(rondel::test::PtyPair &pty, int ms, size_t channels) {
    // A frame takes channels + 1 bytes. With 6 channels, 21 bytes give three frames, starting at
    // 0, 7 and 14.
    const std::vector<std::uint8_t> bytes = pty.read(ms);
    EXPECT_EQ(bytes.size() % (channels + 1), 0u) << "whole frames";
    std::vector<std::vector<std::uint8_t>> frames;
    // The condition asks for a whole frame ahead, so an incomplete tail is reported above but
    // never read past its end.
    for (size_t at = 0; at + channels + 1 <= bytes.size(); at += channels + 1)
        frames.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(at + channels + 1));
    return frames;
}

TEST_F(WizardWindowTest, TestLightsTheMapsChannelsOnTheSerialPortOneAfterTheOther) {
    rondel::test::PtyPair pty;
    ASSERT_TRUE(pty.start("wizard")) << "socat could not make a pseudo-terminal pair";
    // A path in the test's own folder that is never created, so opening it must fail.
    const std::string missing = (root_ / "no-such-tty").string();
    ::setenv("RONDEL_DMX_PORTS", (pty.port + ":" + missing).c_str(), 1);
    openEngine(R"(fake.midiIn = {} fake.midiOut = {} fake.audio = {})", true);
    ::unsetenv("RONDEL_DMX_PORTS");
    // A fatal failure inside openEngine() leaves only that function, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    using Frame = std::vector<std::uint8_t>;
    int ptyNumber = -1;
    driver_.then([&](wizard &w) {
        ASSERT_EQ(w.pageShown(), WizardPage::dmx);
        const std::vector<std::string> ports = items(w.dmxList());
        // The list ends with the pseudo-terminal, the missing port and "(none)". With no serial
        // port on the machine they are at 0, 1 and 2, so counting back from the end finds them on
        // any machine.
        ASSERT_GE(ports.size(), 3u);
        // The machine's own serial ports come first.
        ptyNumber = static_cast<int>(ports.size()) - 3;
        EXPECT_EQ(ports[static_cast<size_t>(ptyNumber)], pty.port);
        EXPECT_EQ(ports.back(), "(none)");
        w.dmxChannels()->SetValue(6);
        // Three channels written with mixed separators; the frames expected below show them read
        // as 1, 3 and 5.
        w.dmxMap()->SetValue("1; 3/5");
        w.rampingSlider()->SetValue(0);

        choose(w.dmxList(), static_cast<int>(ports.size()) - 2);
        press(w.dmxTestButton());
        EXPECT_EQ(flat(w.statusLine(WizardPage::dmx)->GetLabelText()), "DMX : serial port " + missing + " cannot be opened");

        choose(w.dmxList(), static_cast<int>(ports.size()) - 3);
        // Byte 0 is the start code, so byte n is the level of channel n. Three presses light
        // channels 1, 3 and 5 in turn, the fourth leaves all dark and the fifth begins again at 1.
        const Frame lit[] = {{0, 255, 0, 0, 0, 0, 0}, {0, 0, 0, 255, 0, 0, 0}, {0, 0, 0, 0, 0, 255, 0},
                             {0, 0, 0, 0, 0, 0, 0}, {0, 255, 0, 0, 0, 0, 0}};
        for (const Frame &expected : lit) {
            // Takes away frames still waiting from before the press. Only the last frame read
            // afterwards is compared, since earlier ones may still carry the former levels.
            pty.read(40);
            press(w.dmxTestButton());
            const auto frames = framesFrom(pty, 150, 6);
            ASSERT_FALSE(frames.empty());
            EXPECT_EQ(frames.back(), expected) << flat(w.statusLine(WizardPage::dmx)->GetLabelText());
        }
        press(w.dmxOffButton());
        const auto dark = framesFrom(pty, 150, 6);
        ASSERT_FALSE(dark.empty());
        // The start code and six levels, all zero.
        EXPECT_EQ(dark.back(), Frame(7, 0));
        press(w.dmxSaveButton());
        pressNext(w);
    });
    EXPECT_TRUE(run(WizardVariant::dmx));
    // The port is stored by its position in the list. The fallback of -9 is no position, so a
    // setting that was never written would show; for the ramping it tells a stored 0 from nothing
    // stored.
    EXPECT_EQ(store_->readInt("/dmx/device", -9), ptyNumber);
    EXPECT_EQ(store_->readInt("/dmx/nbchannel", 0), 6);
    EXPECT_EQ(store_->readText("/dmx/midimap", ""), "1; 3/5");
    EXPECT_EQ(store_->readInt("/dmx/ramping", -9), 0);
}

TEST_F(WizardWindowTest, ACancelOnAnyPageLeavesTheSettingsAsTheyWere) {
    openEngine(R"(fake.midiIn = { "Keys", "Pedal" } fake.midiOut = { "Synth" }
                  fake.audio = { "default", "Card" } fake.dmxPorts = { "/dev/ttyS0" } fake.dmx = true)");
    // Settings that the choices below would change, so a cancel has something to bring back.
    store_->writeText("/mididevice/midiin", "Keys", false, "0");
    store_->writeText("/shortcut/keyboardconfig", "65|66|");
    store_->writeText("mixer/devicedefault", "SF2:guitare", true);
    const std::vector<std::string> before = dumpSettings(*store_);
    // Round n makes the choices of n pages before the wizard is left: in round 2 the welcome and
    // MIDI-in steps run and the MIDI-out page is showing. The extra last round also runs the step
    // of the end page.
    for (int page = 0; page <= kWizardPageCount; ++page) {
        SCOPED_TRACE("cancelled on page " + std::to_string(page));
        for (int n = 0; n < page && n < kWizardPageCount; ++n) {
            driver_.then([](wizard &w) {
                // Every choice a page offers, made before going on.
                switch (w.pageShown()) {
                case WizardPage::midiIn: choose(w.midiList(true), 1); break;
                case WizardPage::midiOut:
                    choose(w.midiList(false), 0);
                    press(w.defaultMidiOutButton());
                    break;
                case WizardPage::audio:
                    choose(w.audioList(), 1);
                    press(w.testAudioButton());
                    break;
                case WizardPage::dmx:
                    choose(w.dmxList(), 0);
                    press(w.dmxSaveButton());
                    break;
                default: break;
                }
                // On the end page Next would finish the wizard and keep the changes, so this step
                // stops short of it.
                if (w.pageShown() != WizardPage::end) pressNext(w);
            });
        }
        // The last round closes the window with its close box instead.
        if (page == kWizardPageCount) driver_.then([](wizard &w) { w.Close(); });
        EXPECT_FALSE(run(WizardVariant::full));
        // Some choices are stored as soon as they are made, so they have to be undone on leaving.
        // Equal dumps also mean that each round starts from the same settings.
        EXPECT_EQ(dumpSettings(*store_), before);
    }
}

TEST_F(WizardWindowTest, ThePageIsOnTheScreenWithItsPicture) {
    openEngine(R"(fake.midiIn = { "Keys" })");
    driver_.then([](wizard &w) { pressNext(w); });  // the MIDI inputs
    driver_.then([this](wizard &w) {
        // Lets the page be painted before the screen is captured.
        runEvents(200);
        const fs::path shot = root_ / "wizard.png";
        // Uses the ImageMagick command "import" to capture the whole X screen; a result other than
        // 0 means that no picture was taken.
        ASSERT_EQ(std::system(("import -window root '" + shot.string() + "' 2>/dev/null").c_str()), 0);
        wxImage image(shot.string(), wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(image.IsOk());
        wxStaticBitmap *picture = pictureOf(w.page(WizardPage::midiIn));
        ASSERT_NE(picture, nullptr);
        // Cut to the captured image, so the pixel reads below stay inside it even if the window
        // reaches past the screen edge.
        const wxRect area = picture->GetScreenRect().Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
        ASSERT_GT(area.GetWidth(), 300);
        std::set<unsigned long> colours;
        // Samples every second pixel in both directions and packs its colour into one number: red
        // 255, green 128, blue 0 gives 0xFF8000. The set then counts the different colours.
        for (int y = area.GetTop(); y < area.GetBottom(); y += 2)
            for (int x = area.GetLeft(); x < area.GetRight(); x += 2)
                colours.insert((image.GetRed(x, y) << 16) | (image.GetGreen(x, y) << 8) | image.GetBlue(x, y));
        EXPECT_GT(colours.size(), 20u) << "the keyboard drawing, not a blank square";
        EXPECT_GE(w.GetSize().GetHeight(), 700) << "the pages are 400 x 700";
        pressCancel(w);
    });
    EXPECT_FALSE(run(WizardVariant::full));
}

}  // namespace
}  // namespace cantorello::test
