/*
 * Checks how DeviceOpener turns stored settings into engine calls. The fixture tests give the
 * recorder script a list of fake devices, write the user's choices into store_, and then call one
 * of the opener's open methods. The outcome is read from up to three places: the opener's lists,
 * the luabass calls the script recorded, and the lines of the engine log. The engine has to be
 * opened before the opener is used, because the fake devices live in its script. Recorded calls
 * add up over a test until they are cleared, so a second opening is judged together with the
 * first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/device_opener.h"
#include "device_fixture.h"

namespace cantorello::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::Contains;

// The variable exists only so that the registration runs before main; wxWidgets is then
// initialised ahead of the first test and released after the last. GoogleTest takes ownership of
// the object.
const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Which inputs the engine really opens is checked with real ports:
// JackEndToEnd.TheStoredInputsOpenAndOnlyThey.
using DeviceOpenerTest = DeviceTest;

TEST_F(DeviceOpenerTest, OutputsOpenFromTheSlotsWhetherValidOrNotAndSkipVanishedOnes) {
    openEngine(R"(fake.midiOut = { "Synth A", "bad Thru", "Piano" })");
    store_->writeText("/mididevice/midiout", "Piano", false, "0");
    store_->writeText("/mididevice/midiout", "bad Thru", false, "1");
    store_->writeText("/mididevice/midiout", "Gone", false, "2");
    store_->writeText("/mididevice/midiout", "Piano", false, "5");

    DeviceOpener opener(engine_, *store_);
    opener.openMidiOut();

    const DeviceLists &lists = opener.lists();
    EXPECT_THAT(lists.allMidiOut, ElementsAre("Synth A", "bad Thru", "Piano"));
    EXPECT_THAT(lists.validMidiOut, ElementsAre("Synth A", "Piano"));
    // One entry for each slot that opened, in slot order, so "Piano" from slots 0 and 5 appears
    // twice. The "bad" device is missing from the valid list and still opens, since a stored
    // choice outranks validity.
    EXPECT_THAT(lists.openedMidiOut, ElementsAre("Piano", "bad Thru", "Piano"));
    // The engine counts devices from 1 in the full list, invalid ones included: "Piano" is third
    // there although it is second among the valid ones.
    EXPECT_THAT(calls("outOpenMidi"), ElementsAre("outOpenMidi 3", "outOpenMidi 2", "outOpenMidi 3"));
    // The vanished device keeps its slot; the empty slots now exist.
    EXPECT_EQ(store_->readText("/mididevice/midiout", "", false, "2"), "Gone");
    EXPECT_TRUE(store_->hasKey("/mididevice/midiout", "15"));
    EXPECT_THAT(logLines(), IsSupersetOf({"Midi-Out : device Synth A valid",
                                          "Midi-Out : device bad Thru NOT valid",
                                          "Midi-Out : 2 devices", "Midi-Out : open device Piano",
                                          "Midi-Out : open device bad Thru"}));
    EXPECT_THAT(logLines(), Not(Contains("Midi-Out : open device Gone")));
}

TEST_F(DeviceOpenerTest, InputsAreOpenedByTheirPositionsInSlotOrder) {
    openEngine(R"(fake.midiIn = { "Keys", "bad loop", "Pedal" })");
    store_->writeText("/mididevice/midiin", "Pedal", false, "0");
    store_->writeText("/mididevice/midiin", "Keys", false, "3");
    store_->writeText("/mididevice/midiin", "Unplugged", false, "4");

    DeviceOpener opener(engine_, *store_);
    opener.openMidiIn();

    EXPECT_THAT(opener.lists().validMidiIn, ElementsAre("Keys", "Pedal"));
    // The slots decide the order: "Pedal" in slot 0 comes before "Keys" in slot 3, the reverse of
    // the device list. Gaps between slots and the unplugged name in slot 4 are passed over.
    EXPECT_THAT(opener.lists().openedMidiIn, ElementsAre("Pedal", "Keys"));
    EXPECT_THAT(logLines(), IsSupersetOf({"Midi-In : device bad loop NOT valid", "Midi-In : 2 devices",
                                          "Midi-In : open device Pedal",
                                          "Midi-In : open device Keys"}));
}

TEST_F(DeviceOpenerTest, InputSlotsStoredEmptyOpenNone) {
    openEngine(R"(fake.midiIn = { "Keys" })");
    // Every slot is written as an empty text, which is not the same state as a key that was never
    // stored.
    for (int slot = 0; slot < kMidiSlots; ++slot)
        store_->writeText("/mididevice/midiin", "", false, std::to_string(slot));
    DeviceOpener opener(engine_, *store_);
    opener.openMidiIn();
    EXPECT_THAT(opener.lists().openedMidiIn, IsEmpty());
    EXPECT_THAT(logLines(), Not(Contains("Midi-In : open device Keys")));
}

// devices is Lua source pasted into an assignment, and chosen is the index expected from
// openAudio, counted from 0, with -1 for no device.
struct AudioCase {
    const char *devices;  // Lua list
    const char *stored;
    int chosen;
};

class AudioChoiceTest : public DeviceOpenerTest, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioChoiceTest, StoredNameOrTheFallback) {
    const AudioCase &c = GetParam();
    openEngine(std::string("fake.audio = ") + c.devices);
    store_->writeText("/default_audio", c.stored);
    DeviceOpener opener(engine_, *store_);
    EXPECT_EQ(opener.openAudio(), c.chosen);
    const auto all = calls();
    ASSERT_FALSE(all.empty());
    // Audio is closed before anything else is asked or set.
    EXPECT_EQ(all.front(), "audioClose");
    // The engine counts from 1, hence the + 1. Without any device, -1 becomes 0 and the call is
    // still made.
    EXPECT_THAT(calls("audioDefaultDevice"),
                ElementsAre("audioDefaultDevice " + std::to_string(c.chosen + 1)));
    // Each listed device gets its own audioSet, so an empty list expects none.
    EXPECT_EQ(calls("audioSet").size(), opener.lists().audio.size());
}

// A name that is empty or not in the list falls back to the second device, index 1; a single
// device gives index 0.
INSTANTIATE_TEST_SUITE_P(Cases, AudioChoiceTest,
                         ::testing::Values(AudioCase{R"({ "A", "B", "C" })", "gone", 1},
                                           AudioCase{R"({ "A", "B", "C" })", "C", 2},
                                           AudioCase{R"({ "A", "B", "C" })", "", 1},
                                           AudioCase{R"({ "Only" })", "gone", 0},
                                           AudioCase{R"({})", "gone", -1}));

TEST_F(DeviceOpenerTest, AudioTimingComesPerDeviceFromTheSettings) {
    openEngine(R"(fake.audio = { "Card 1", "hw:1/pcm" })");
    store_->writeInt("/audio/update", 40, false, "Card 1");
    // The device name contains a slash, which would split the settings path, so the key is stored
    // as "hw:1_pcm".
    store_->writeInt("/audio/buffer", 90, false, settingsSubKey("hw:1/pcm"));
    DeviceOpener opener(engine_, *store_);
    opener.openAudio();
    // Values that are not stored become 25: the first device has only its update time set, the
    // second only its buffer.
    EXPECT_THAT(calls("audioSet"), ElementsAre("audioSet 1 40 25", "audioSet 2 25 90"));
}

TEST_F(DeviceOpenerTest, DmxLeftOffOnlySaysSo) {
    // The fake port would open successfully, so the absence of calls shows that the missing device
    // setting is what decides.
    openEngine(R"(fake.dmx = true)");
    DeviceOpener opener(engine_, *store_);
    opener.openDmx();
    EXPECT_THAT(calls("outOpenDmx"), IsEmpty());
    EXPECT_THAT(calls("outSetDmx"), IsEmpty());
    EXPECT_THAT(logLines(), Contains("No DMX to open"));
    // Leaving DMX off must not write default values into the settings.
    EXPECT_FALSE(store_->hasKey("/dmx/nbchannel"));
}

TEST_F(DeviceOpenerTest, DmxOpenedIsSetUpAndAFailureOnlyLogs) {
    openEngine(R"(fake.dmx = false)");
    store_->writeInt("/dmx/device", 2);
    store_->writeInt("/dmx/nbchannel", 8);
    store_->writeText("/dmx/tracks", "1,3");
    DeviceOpener opener(engine_, *store_);
    opener.openDmx();
    EXPECT_THAT(calls("outOpenDmx"), ElementsAre("outOpenDmx 2 8"));
    // After a failed opening no set-up call may follow.
    EXPECT_THAT(calls("outSetDmx"), IsEmpty());
    EXPECT_THAT(logLines(), Contains("Error opening DMX serial-port #2 with 8 channels"));

    // The same opener tries again, now with success. The record is cleared in the same chunk, so
    // the checks below see only the second attempt.
    configure("fake.dmx = true clearRecorded()");
    opener.openDmx();
    // Only the tracks "1,3" were stored; both 4s and the list "1,2,3,4" are defaults.
    EXPECT_THAT(calls("outSetDmx"), ElementsAre(R"(outSetDmx 4 4 "1,3" "1,2,3,4")"));
    EXPECT_THAT(logLines(), IsSupersetOf({"DMX serial-port #2 opened with 8 channels",
                                          "      DMX : Tenuto=4 Ramping=4",
                                          "      DMX : Midi-pitch# => Channel-DMX# : 1,2,3,4",
                                          "      DMX : Track-Cantorello# to follow : 1,3"}));
}

TEST_F(DeviceOpenerTest, OpenAllWithoutDevicesOpensOnlyTheAudio) {
    openEngine(R"(fake.midiOut = { "Synth" } fake.midiIn = { "Keys" } fake.audio = { "Card" })");
    store_->writeText("/mididevice/midiout", "Synth", false, "0");
    // 0 is a real port number here, not a sign for "off": the second opening below does open it.
    store_->writeInt("/dmx/device", 0);
    DeviceOpener opener(engine_, *store_);
    opener.openAll(false);
    EXPECT_THAT(calls("outOpenMidi"), IsEmpty());
    EXPECT_THAT(calls("outOpenDmx"), IsEmpty());
    EXPECT_THAT(calls("audioDefaultDevice"), ElementsAre("audioDefaultDevice 1"));

    opener.openAll(true);
    // The record was not cleared in between, so a single call also confirms that the first round
    // opened no output.
    EXPECT_THAT(calls("outOpenMidi"), ElementsAre("outOpenMidi 1"));
    EXPECT_THAT(calls("outOpenDmx"), ElementsAre("outOpenDmx 0 4"));
    EXPECT_THAT(opener.lists().openedMidiOut, ElementsAre("Synth"));

    // A reset without devices keeps the lists of the last one with devices.
    configure("fake.midiOut = {}");
    opener.openAll(false);
    EXPECT_THAT(opener.lists().openedMidiOut, ElementsAre("Synth"));
    EXPECT_THAT(opener.lists().allMidiOut, ElementsAre("Synth"));
}

// A slash separates groups in a settings path, so each one becomes an underscore: "a/../../x"
// turns into "a_.._.._x", where the dots no longer climb. An empty name would leave no key at all
// and becomes "_", the same key that "/" gets. Other bytes, such as those of û, stay as they are.
TEST(SettingsSubKey, KeepsANameInsideItsGroup) {
    const std::pair<const char *, const char *> cases[] = {
        {"score:Piano", "score:Piano"}, {"a/../../x", "a_.._.._x"}, {"", "_"},
        {"Fl\xC3\xBBte", "Fl\xC3\xBBte"}, {"/", "_"}};
    for (const auto &[name, key] : cases) EXPECT_EQ(settingsSubKey(name), key) << name;
}

}  // namespace
}  // namespace cantorello::test
