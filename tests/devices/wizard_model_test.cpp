// The set-up wizard's decisions over a real engine running the recorder
// script: what each choice stores, the engine calls of the audio and DMX
// buttons, and what a cancelled run puts back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "devices/device_opener.h"
#include "devices/wizard_model.h"
#include "files/actions.h"
#include "settings_dump.h"

namespace cantorello::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

// This runs while globals are initialised, before main starts the tests. Googletest takes
// ownership of the pointer, so nothing here deletes it.
const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

TEST(WizardPlan, EachVariantHasItsTitleAndPages) {
    using P = WizardPage;
    // Pages are compared as ordered vectors, so a page moved within a chain fails just as a
    // missing one does. The three short variants reuse pages that also stand in the full chain.
    const struct {
        WizardVariant variant;
        const char *title;
        std::vector<WizardPage> pages;
    } cases[] = {
        {WizardVariant::full, "Wizard Cantorello",
         {P::welcome, P::midiIn, P::midiOut, P::audio, P::dmx, P::playScore, P::improvise,
          P::pcKeyboard, P::end}},
        {WizardVariant::midi, "Midi setting", {P::midiIn, P::midiOut}},
        {WizardVariant::audio, "Audio setting", {P::audio}},
        {WizardVariant::dmx, "DMX setting", {P::dmx}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wizardTitle(c.variant), c.title);
        EXPECT_EQ(wizardChain(c.variant), c.pages) << c.title;
    }
    EXPECT_EQ(wizardPicture(P::midiIn), "wizard_midi_in.jpg");
    EXPECT_EQ(wizardPicture(P::pcKeyboard), "wizard_pckeyboard.jpg");
}

TEST(WizardPlan, DmxTestChannelsComeFromTheMapText) {
    // The map counts channels from 1 and the result from 0, so "1; 3/5" gives 0, 2, 4. Results
    // keep the order of the text, as 12 before 3 shows. In the mixed case a token with a stray
    // sign or letter is dropped whole, as are 0 and 513 on either side of the range, and only 7
    // remains, as 6.
    const std::pair<const char *, std::vector<int>> cases[] = {
        {"1,2,3,4", {0, 1, 2, 3}},
        {"1; 3/5", {0, 2, 4}},
        {" 12:\t3\n", {11, 2}},
        // Not numbers, or no channel of a DMX line: left out.
        {"x, 0, 513, 2a, -3, +4, 7, 99999999999", {6}},
        {"", {}},
    };
    for (const auto &[text, channels] : cases) EXPECT_EQ(dmxTestChannels(text), channels) << text;
}

TEST(WizardPlan, TestStepsLightEachChannelInTurnAndEndDark) {
    // One object serves the whole test because a press depends on the one before it: it darkens
    // the channel left lit, then lights the next.
    DmxTestSteps steps;
    // The map gives channels 0, 2 and 4. Press 2 sends 0 dark and then 2 at 255; press 4 has no
    // channel left, so it only darkens 4; press 5 begins again at 0.
    const std::vector<std::vector<DmxLevel>> presses = {
        {{0, 255}}, {{0, 0}, {2, 255}}, {{2, 0}, {4, 255}}, {{4, 0}}, {{0, 255}}};
    for (size_t n = 0; n < presses.size(); ++n)
        EXPECT_EQ(steps.press("1; 3/5"), presses[n]) << "press " << n + 1;
    // The step is the position in the map of the lit channel, here the first entry after the round
    // began again.
    EXPECT_EQ(steps.step(), 0);
    // The map changed while channel 1 was lit: that one goes dark, not the
    // new map's first.
    EXPECT_EQ(steps.press("7,8"), (std::vector<DmxLevel>{{0, 0}, {7, 255}}));
    // An empty map has nothing to light, but the channel still lit must go dark. The step then
    // falls back to -1, meaning none is lit.
    EXPECT_EQ(steps.press(""), (std::vector<DmxLevel>{{7, 0}}));
    EXPECT_EQ(steps.step(), -1);
}

TEST(WizardPlan, AListFollowsTheDevicesAndSaysWhatChanged) {
    // The first list is what was shown before, the second what is connected now. The second
    // becomes the new names, and the differences give Pedal and Pad as gone and New as added.
    const DeviceListChange change = followDeviceList({"Keys", "Pedal", "Pad"}, {"Keys", "New"});
    EXPECT_EQ(change.names, (std::vector<std::string>{"Keys", "New"}));
    EXPECT_EQ(deviceChangeText("MIDI-in", change),
              "MIDI-in disconnected : Pedal, Pad ; MIDI-in connected : New");
    const DeviceListChange same = followDeviceList({"Keys"}, {"Keys"});
    EXPECT_FALSE(same.changed());
    EXPECT_EQ(deviceChangeText("MIDI-in", same), "");
}

// Builds the wizard model over the engine and settings store of the base fixture. A test first
// opens the engine with its own fake devices, then calls the model as the wizard pages would and
// looks at the store, the recorded calls or the log.
class WizardModelTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The model is handed the opener by dereferencing this pointer, so the opener has to exist
        // first.
        devices_ = std::make_unique<DeviceOpener>(engine_, *store_);
        model_ = std::make_unique<wizard_model>(engine_, *store_, *devices_);
    }
    void TearDown() override {
        // Taken down in the reverse order of building, and before the base fixture, whose engine
        // and store both objects were given.
        model_.reset();
        devices_.reset();
        DeviceTest::TearDown();
    }
    std::vector<std::string> slots(const char *key) {
        std::vector<std::string> out;
        // The "?" fallback tells a slot that was never written from one stored as empty text.
        for (int n = 0; n < kMidiSlots; ++n) out.push_back(store_->readText(key, "?", false, std::to_string(n)));
        return out;
    }

    std::unique_ptr<DeviceOpener> devices_;
    std::unique_ptr<wizard_model> model_;
};

TEST_F(WizardModelTest, SelectedInputsFillTheFirstSlotsAndEmptyTheRest) {
    openEngine(R"(fake.midiIn = { "Keys", "bad Thru", "Pedal" })");
    model_->begin();
    EXPECT_THAT(model_->midiInputs(), ElementsAre("Keys", "Pedal"));
    model_->midiSelected(true, {"Keys", "Pedal"});
    // The second selection is shorter than the first. Pedal moves from slot 1 to slot 0, and slot
    // 1 must be emptied or Pedal would stay stored twice.
    model_->midiSelected(true, {"Pedal"});
    std::vector<std::string> expected(kMidiSlots, "");
    expected[0] = "Pedal";
    EXPECT_EQ(slots("/mididevice/midiin"), expected);
    // Choosing inputs must leave the output slots unwritten, not merely empty.
    EXPECT_FALSE(store_->hasKey("/mididevice/midiout", "0"));
}

TEST_F(WizardModelTest, BuildingEmptiesTheMixerDefaultAndRestoresTheKeyboardLayout) {
    openEngine(R"(fake.midiOut = { "Synth", "Piano" })");
    store_->writeText("mixer/devicedefault", "SF2:guitare", true);
    store_->writeText("/shortcut/keyboardconfig", "65|66|");
    model_->begin();
    EXPECT_THAT(model_->midiOutputs(), ElementsAre("Synth", "Piano"));
    // An empty result rather than "?" shows that the old default was overwritten with empty text,
    // not that its key was removed.
    EXPECT_EQ(store_->readText("mixer/devicedefault", "?", true), "");
    model_->keyboardPageBuilt();
    EXPECT_EQ(store_->readText("/shortcut/keyboardconfig", ""), kDefaultKeyboardLayout);
}

TEST_F(WizardModelTest, DefaultMidiOutTakesExactlyOneOutput) {
    openEngine(R"(fake.midiOut = { "Synth", "Piano" })");
    model_->begin();
    model_->midiOutputs();
    // No output and two outputs are refused alike: one message, a false result and the default
    // left empty.
    for (const std::vector<std::string> &selected :
         {std::vector<std::string>{}, std::vector<std::string>{"Synth", "Piano"}}) {
        // Drops the message of the previous round, so that the count of one below holds for this
        // selection alone.
        prompt_.clear();
        EXPECT_FALSE(model_->defaultMidiOut(selected));
        const auto shown = prompt_.requestsOf(ScriptedPrompt::Kind::message);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Select one Midi-Out as default");
        EXPECT_EQ(shown[0].caption, "Default error");
        EXPECT_EQ(store_->readText("mixer/devicedefault", "?", true), "");
    }
    EXPECT_TRUE(model_->defaultMidiOut({"Piano"}));
    EXPECT_EQ(store_->readText("mixer/devicedefault", "?", true), "MIDI:Piano");
}

TEST_F(WizardModelTest, TheDefaultOutputHoldsForTheOutputsTheNextResetOpens) {
    openEngine(R"(fake.midiOut = { "Synth", "Piano", "Organ" })");
    // Sets up the state before the wizard: Synth and Piano are open, and the hardware prefix is
    // built from them.
    storeMidiSlots(*store_, false, {"Synth", "Piano"});
    devices_->openMidiOut();
    store_->setHardwarePrefix(devices_->lists().openedMidiOut);
    model_->begin();
    model_->midiOutputs();
    model_->midiSelected(false, {"Piano"});
    ASSERT_TRUE(model_->defaultMidiOut({"Piano"}));
    // The selection changes once more after the default was chosen. The next reset therefore opens
    // Piano and Organ, a different set from the one open now, and the default must be found under
    // that set too.
    model_->midiSelected(false, {"Piano", "Organ"});

    // The reset after the wizard: the outputs chosen open, and their mixer
    // default is the one chosen.
    devices_->openMidiOut();
    store_->setHardwarePrefix(devices_->lists().openedMidiOut);
    EXPECT_EQ(store_->readText("mixer/devicedefault", "?", true), "MIDI:Piano");
}

TEST_F(WizardModelTest, AudioChoiceSetsTheControlsAndTheTestPlaysOurSound) {
    openEngine(R"(fake.audio = { "default", "asio_Card", "hw:1/pcm" })");
    store_->writeText("/default_audio", "hw:1/pcm");
    // The device name contains a slash, which also separates the parts of a settings path, so the
    // key is made through settingsSubKey here and in the checks below.
    store_->writeInt("/audio/update", 40, false, settingsSubKey("hw:1/pcm"));
    model_->begin();
    const auto [names, chosen] = model_->audioDevices();
    EXPECT_THAT(names, ElementsAre("default", "asio_Card", "hw:1/pcm"));
    // The position counts from 0, so 2 is the third name, the one stored as default.
    EXPECT_EQ(chosen, 2);

    const AudioControls asio = model_->audioSelected("asio_Card");
    EXPECT_TRUE(asio.asio);
    EXPECT_EQ(store_->readText("/default_audio", ""), "asio_Card");
    clearRecorded();
    model_->asioSetting();
    // The engine's audio devices count from 1: asio_Card is second in the list and goes out as 2,
    // while hw:1/pcm goes out as 3 further down.
    EXPECT_THAT(calls("asioSet"), ElementsAre("asioSet 2"));
    EXPECT_THAT(calls("audioDefaultDevice"), ElementsAre("audioDefaultDevice 2"));

    const AudioControls card = model_->audioSelected("hw:1/pcm");
    EXPECT_FALSE(card.asio);
    EXPECT_EQ(card.update, 40);
    // No buffer was stored for this card, so 25 is the fallback, whereas the 40 above comes from
    // the store.
    EXPECT_EQ(card.buffer, 25);
    clearRecorded();
    model_->testAudio(12, -30);
    EXPECT_EQ(store_->readInt("/audio/update", 0, false, settingsSubKey("hw:1/pcm")), 12);
    EXPECT_EQ(store_->readInt("/audio/buffer", 0, false, settingsSubKey("hw:1/pcm")), -30);
    const auto all = calls();
    ASSERT_FALSE(all.empty());
    // The order is pinned at both ends: the close comes first and the sound last. The calls
    // between are matched without regard to order.
    EXPECT_EQ(all.front(), "audioClose");
    EXPECT_THAT(all, IsSupersetOf({"audioDefaultDevice 3", "audioSet 3 12 -30"}));
    EXPECT_EQ(all.back(), "outSoundPlay \"" + store_->programFolder() + "test.wav\"");
}

TEST_F(WizardModelTest, DmxButtonsReachTheEngineAndSaveStoresThePage) {
    openEngine(R"(fake.dmxPorts = { "/dev/ttyUSB0", "/dev/ttyS1" } fake.dmx = true)");
    model_->begin();
    EXPECT_THAT(model_->dmxPorts(), ElementsAre("/dev/ttyUSB0", "/dev/ttyS1"));
    EXPECT_THAT(logLines(), IsSupersetOf({"DMX : serial device /dev/ttyUSB0",
                                          "DMX : serial device /dev/ttyS1", "DMX : 2 serial devices"}));
    DmxValues values = model_->dmxValues();
    // Nothing is stored for DMX yet, so these are the defaults.
    EXPECT_EQ(values.ramping, 220);
    EXPECT_EQ(values.tenuto, 20);
    values.channels = 6;
    values.midimap = "1; 3/5";
    // Zero is a real value here: it must reach the engine and the store as 0 and not be replaced
    // by the default of 220.
    values.ramping = 0;

    clearRecorded();
    EXPECT_EQ(model_->dmxTest("/dev/ttyS1", values), "DMX test : channel 1 at full level");
    EXPECT_EQ(model_->dmxTest("/dev/ttyS1", values), "DMX test : channel 3 at full level");
    // Ports count from 0, so /dev/ttyS1 is 1, and 6 is the channel count set on the page. The port
    // is opened again on the second press.
    EXPECT_THAT(calls("outOpenDmx"), ElementsAre("outOpenDmx 1 6", "outOpenDmx 1 6"));
    EXPECT_THAT(calls("outSetDmx"), ElementsAre("outSetDmx 20 0", "outSetDmx 20 0"));
    // The first press lights channel 0; the second darkens it and lights 2. The messages count
    // from 1 and so name channels 1 and 3.
    EXPECT_THAT(calls("outDmx"), ElementsAre("outDmx 0 255", "outDmx 0 0", "outDmx 2 255"));
    clearRecorded();
    // The argument is a number of channels, so 3 darkens 0, 1 and 2.
    model_->dmxOff(3);
    EXPECT_THAT(calls("outDmx"), ElementsAre("outDmx 0 0", "outDmx 1 0", "outDmx 2 0"));

    EXPECT_EQ(model_->dmxTest("", values), "Select the serial port of the DMX lights");
    configure("fake.dmx = false");
    EXPECT_EQ(model_->dmxTest("/dev/ttyUSB0", values), "DMX : serial port /dev/ttyUSB0 cannot be opened");

    model_->dmxSave("/dev/ttyS1", values);
    EXPECT_EQ(store_->readInt("/dmx/device", -9), 1);
    EXPECT_EQ(store_->readInt("/dmx/nbchannel", 0), 6);
    EXPECT_EQ(store_->readInt("/dmx/ramping", -9), 0);
    EXPECT_EQ(store_->readInt("/dmx/tenuto", -9), 20);
    EXPECT_EQ(store_->readText("/dmx/midimap", ""), "1; 3/5");
    // The test leaves the tracks as dmxValues returned them, so this is their default being
    // stored.
    EXPECT_EQ(store_->readText("/dmx/tracks", ""), "1,2,3,4");
    model_->dmxSave("", values);
    EXPECT_EQ(store_->readInt("/dmx/device", -9), -1);
    EXPECT_EQ(store_->readInt("/dmx/nbchannel", 0), 6) << "without a port only the port is stored";

    // A port gone since the page was built is said, and nothing is stored.
    configure(R"(fake.dmxPorts = { "/dev/ttyS1" })");
    EXPECT_EQ(model_->dmxSave("/dev/ttyUSB0", values), "DMX : serial port /dev/ttyUSB0 is not connected");
    EXPECT_EQ(store_->readInt("/dmx/device", -9), -1);
    // The port keeps its name: it is the engine's first now.
    clearRecorded();
    configure("fake.dmx = true");
    model_->dmxTest("/dev/ttyS1", values);
    EXPECT_THAT(calls("outOpenDmx"), ElementsAre("outOpenDmx 0 6"));
}

TEST_F(WizardModelTest, ACancelledRunPutsEverySettingBack) {
    openEngine(R"(fake.midiIn = { "Keys", "Pedal" } fake.midiOut = { "Synth" }
                  fake.audio = { "default", "Card" } fake.dmxPorts = { "/dev/ttyS0" } fake.dmx = true)");
    store_->writeText("/mididevice/midiin", "Keys", false, "0");
    store_->writeText("/default_audio", "Card");
    store_->writeText("/shortcut/keyboardconfig", "65|66|");
    store_->writeText("/shortcut/name", "kept", false, "0");
    store_->setHardwarePrefix({"Synth"});
    store_->writeText("mixer/devicedefault", "SF2:guitare", true);
    store_->writeInt("/mixer/volume", 90, true, "score:piano");
    // Taken after the set-up writes and before the wizard begins, so it is the state a cancel has
    // to bring back.
    const std::vector<std::string> before = dumpSettings(*store_);

    model_->begin();
    model_->midiInputs();
    model_->midiSelected(true, {"Pedal"});
    model_->midiOutputs();
    model_->midiSelected(false, {"Synth"});
    model_->defaultMidiOut({"Synth"});
    model_->audioDevices();
    model_->audioSelected("default");
    // Stores update and buffer values for a device that had none. Cancelling must therefore remove
    // new entries as well as restore changed ones, since the dumps compare whole lists.
    model_->testAudio(50, 50);
    model_->dmxPorts();
    const DmxValues values = model_->dmxValues();
    model_->dmxSave("/dev/ttyS0", values);
    model_->keyboardPageBuilt();
    // Guards the final check: had the run changed nothing, the comparison after the cancel would
    // prove nothing.
    ASSERT_NE(dumpSettings(*store_), before);

    model_->cancelled();
    EXPECT_EQ(dumpSettings(*store_), before);
}

TEST_F(WizardModelTest, WithoutAStoredChoiceEveryValidInputOpensAndTheSlotsStayUnchosen) {
    openEngine(R"(fake.midiIn = { "Keys", "bad loop", "Pedal" })");
    devices_->openMidiIn();
    EXPECT_THAT(devices_->lists().openedMidiIn, ElementsAre("Keys", "Pedal"));
    EXPECT_TRUE(devices_->lists().everyValidMidiIn);
    EXPECT_FALSE(midiInputsChosen(*store_)) << "opening reads no slot, so writes none";
    EXPECT_THAT(logLines(), IsSupersetOf({"Midi-In : no device chosen, every valid device is opened",
                                          "Midi-In : open device Keys", "Midi-In : open device Pedal"}));

    // The performer's choice, even of none, replaces it.
    storeMidiSlots(*store_, true, {});
    devices_->openMidiIn();
    EXPECT_THAT(devices_->lists().openedMidiIn, IsEmpty());
    EXPECT_FALSE(devices_->lists().everyValidMidiIn);
    storeMidiSlots(*store_, true, {"Pedal"});
    devices_->openMidiIn();
    EXPECT_THAT(devices_->lists().openedMidiIn, ElementsAre("Pedal"));
}

}  // namespace
}  // namespace cantorello::test
