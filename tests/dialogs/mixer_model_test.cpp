/*
 * Drives mixer_model against a recorded engine and a settings store, and checks both what it sends
 * and what it keeps. A typical test writes font files and settings, opens the engine with a
 * script, builds a mixer, clears the recorded calls, acts on the mixer and compares the calls,
 * rows and stored values. The order matters: fonts and script must be in place before the mixer is
 * built, since its device list comes from them. Rows and channels count from 0, while the engine's
 * track and channel numbers count from 1, so row 0 on channel 2 appears as track 1, channel 3.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "device_fixture.h"
#include "dialogs/mixer_model.h"

namespace cantorello::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// the object and deletes it; the pointer exists so that the call can stand at namespace scope.
const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// "T" + std::to_string(n) trips a false warning of GCC 12 (-Wrestrict).
std::string numbered(const char *prefix, int n) {
    // The number is appended to a named string, which avoids the operator+ on a temporary that
    // sets off the warning.
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// Taken from the source tree, so the tests read the real General MIDI list and not a copy made for
// them.
const std::string kGm = std::string(CANTORELLO_SOURCE_DIR) + "/data/ressources/gm.txt";

// Fixture for the tests below: prepares the folder, then offers helpers to open the engine, build
// a mixer, store a track's routing and read back the calls.
class MixerTest : public DeviceTest {
protected:
    // Sound fonts the recorder script answers for (their contents do not
    // matter to it), an instrument list for one output and one font.
    void SetUp() override {
        // The base set-up has to come first, because the lines below already write into
        // resources().
        DeviceTest::SetUp();
        for (const char *font : {"a_default_x.sf2", "broken.sf2", "default_piano.sf2", "guitare.sf2"})
            writeFile(resources() / font, "RIFF");
        // A file that is no font, to show that the scan asks the engine about .sf2 files and
        // nothing else.
        writeFile(resources() / "notes.txt", "not a font");
        writeFile(resources() / "Synth.txt", "Strings : 48\r\nChoir : 52\r\n\r\n");
        writeFile(resources() / "guitare.txt", "Nylon : 24\r\nSteel : 25\r\n");
        // The general list, used for a MIDI output that has no list of its own.
        fs::copy_file(kGm, resources() / "gm.txt");
    }
    // Sets how many programs the recorder reports for each font; 0 makes broken.sf2 count as
    // unreadable. The extra script text follows in the same script, so a test can define its
    // tracks table there.
    void openWithTracks(const std::string &scriptTracks = "") {
        openEngine(R"(fake.programs = { ["a_default_x.sf2"] = 3, ["broken.sf2"] = 0,
                      ["default_piano.sf2"] = 128, ["guitare.sf2"] = 2 } )" + scriptTracks);
    }
    // `all` holds every MIDI output and `opened` those in use. The device list shows the opened
    // ones, but the engine's output number is the position in `all`, so the two lists must be kept
    // apart.
    std::unique_ptr<mixer_model> mixer(const std::vector<std::string> &score,
                                       const std::vector<std::string> &all = {"Synth"},
                                       const std::vector<std::string> &opened = {"Synth"}) {
        return std::make_unique<mixer_model>(engine_, *store_, score, all, opened);
    }
    // Stores a track's whole routing under the current outputs' keys (the `true` argument). Score
    // tracks need the "score:" prefix in the name, script tracks go by their bare name. A mixer
    // may rewrite the device name when it is built, so a test that wants an unknown device again
    // must call this again.
    void route(const std::string &track, const std::string &device, int channel = 0,
               const std::string &instrument = "", int volume = 64) {
        store_->writeText("/mixer/devicename", device, true, track);
        store_->writeInt("/mixer/channel", channel, true, track);
        store_->writeText("/mixer/instrument", instrument, true, track);
        store_->writeInt("/mixer/volume", volume, true, track);
    }
    std::string font(const std::string &name) { return (resources() / name).string(); }
    // The calls that change the engine's tracks and volumes, in order.
    std::vector<std::string> trackCalls() {
        // Keeps the recorded order and drops other calls, such as the outListProgramVi queries, so
        // tests can compare the complete sequence.
        std::vector<std::string> out;
        for (const std::string &line : calls())
            if (line.rfind("outTrack", 0) == 0 || line.rfind("outSet", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(MixerTest, DeviceListInstrumentListsAndDefaultDevice) {
    openWithTracks();
    // "Other" is known but not opened, so it must be missing from the devices below.
    auto m = mixer({"Piano"}, {"2- Synth", "Other", "Piano@usb"}, {"2- Synth", "Piano@usb"});

    // MIDI outputs come first, then fonts in name order. broken.sf2 is left out because it reports
    // 0 programs.
    EXPECT_THAT(m->devices(), ElementsAre("(no output)", "MIDI:2- Synth", "MIDI:Piano@usb",
                                          "SF2:a_default_x", "SF2:default_piano", "SF2:guitare"));
    // Each font is asked once, including the one that is then dropped; notes.txt is not asked
    // about.
    EXPECT_THAT(calls("outListProgramVi"),
                ElementsAre("outListProgramVi \"" + font("a_default_x.sf2") + "\"",
                            "outListProgramVi \"" + font("broken.sf2") + "\"",
                            "outListProgramVi \"" + font("default_piano.sf2") + "\"",
                            "outListProgramVi \"" + font("guitare.sf2") + "\""));
    // "2- Synth" reads Synth.txt; "Piano@usb" has no list of its own: gm.txt.
    EXPECT_THAT(m->instruments(1), ElementsAre("Strings : 48", "Choir : 52"));
    ASSERT_EQ(m->instruments(2).size(), 128u);
    EXPECT_EQ(m->instruments(2).front(), "Acoustic Grand Piano : 0");
    EXPECT_EQ(m->instruments(2).back(), "Gunshot : 127");
    // Index 4 is SF2:default_piano, which has no list file. The fall-back to gm.txt serves MIDI
    // outputs, so a font without a list has no instruments.
    EXPECT_THAT(m->instruments(4), IsEmpty());
    EXPECT_THAT(m->instruments(5), ElementsAre("Nylon : 24", "Steel : 25"));
    // The last "default_" font wins, and is stored.
    EXPECT_EQ(m->defaultDevice(), "SF2:default_piano");
    // Before any output is chosen, the last device is the default one.
    EXPECT_EQ(m->lastDevice(), "SF2:default_piano");
    EXPECT_EQ(store_->readText("mixer/devicedefault", "", true), "SF2:default_piano");

    store_->writeText("mixer/devicedefault", "SF2:guitare", true);
    EXPECT_EQ(mixer({"Piano"})->defaultDevice(), "SF2:guitare");
    // An empty stored default (the set-up wizard leaves one) names no device.
    store_->writeText("mixer/devicedefault", "", true);
    // Were the empty text taken as a real choice, the tracks would have no device to fall back to;
    // the search among the fonts runs again instead.
    EXPECT_EQ(mixer({"Piano"})->defaultDevice(), "SF2:default_piano");
}

TEST_F(MixerTest, TracksAreTheScoreTracksThenTheScriptTracks) {
    openWithTracks(R"(tracks = { { name = "bass", help = "the bass" }, { name = "chord" } })");
    auto m = mixer({"Piano", "Flute"});
    ASSERT_EQ(m->tracks().size(), 4u);
    // The "score:" prefix keeps a score track apart from a script track of the same name. The help
    // text counts from 0, and a script track without help gets an empty text.
    const std::pair<const char *, const char *> expected[] = {
        {"score:Piano", "track#0 of the score : Piano"},
        {"score:Flute", "track#1 of the score : Flute"},
        {"bass", "the bass"},
        {"chord", ""}};
    for (size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(m->tracks()[t].name, expected[t].first);
        EXPECT_EQ(m->tracks()[t].help, expected[t].second);
    }
}

TEST_F(MixerTest, RowsFallBackToTheDefaultThenToNoOutputAndStoreTheChoice) {
    openWithTracks();
    // Device names match without regard to case, and the row's canonical spelling is written back,
    // as the stored name shows below.
    route("score:Piano", "sf2:GUITARE", 2, "Nylon : 24", 90);
    // A device that is not in the list, so this track must take the default. Drums, which has no
    // settings at all, takes the same path.
    route("score:Bass", "MIDI:Gone");
    auto m = mixer({"Piano", "Bass", "Drums"});
    const auto &rows = m->rows();
    EXPECT_EQ(m->devices()[rows[0].output], "SF2:guitare");
    EXPECT_EQ(rows[0].channel, 2);
    EXPECT_EQ(rows[0].volume, 90);
    EXPECT_EQ(rows[0].instrument, "Nylon : 24");
    EXPECT_EQ(rows[0].instrumentList, rows[0].output);
    EXPECT_EQ(m->devices()[rows[1].output], "SF2:default_piano");
    EXPECT_EQ(m->devices()[rows[2].output], "SF2:default_piano");
    EXPECT_EQ(store_->readText("/mixer/devicename", "", true, "score:Piano"), "SF2:guitare");
    EXPECT_EQ(store_->readText("/mixer/devicename", "", true, "score:Bass"), "SF2:default_piano");

    // With the default missing as well, the row ends at index 0, "(no output)". Bass is routed
    // again because the first mixer replaced its stored "MIDI:Gone" with the default.
    store_->writeText("mixer/devicedefault", "MIDI:Gone too", true);
    route("score:Bass", "MIDI:Gone");
    auto fallback = mixer({"Bass"});
    EXPECT_EQ(fallback->rows()[0].output, 0);
    EXPECT_EQ(store_->readText("/mixer/devicename", "", true, "score:Bass"), "(no output)");
}

TEST_F(MixerTest, ResetReopensEveryTrackFromTheLastToTheFirst) {
    // Four tracks, four cases: Piano on MIDI, Bass on a chosen font, "bass" without output, and
    // "chord" without settings, which takes the default font. "Bass" and "bass" differ by the
    // score prefix.
    openWithTracks(R"(tracks = { { name = "bass" }, { name = "chord" } })");
    route("score:Piano", "MIDI:Synth", 1, "Piano : 0", 100);
    route("score:Bass", "SF2:guitare");
    route("bass", "(no output)", 5);
    auto m = mixer({"Piano", "Bass"});
    // Forgets the calls made while opening the engine and building the mixer, so that the list
    // below starts with the reset.
    clearRecorded();
    m->reset(false, true);

    // Tracks open as 4, 2, 1; track 3 has no output and is skipped, but its volume is still sent.
    // Stored channel 1 goes out as 2. The final 0 on the MIDI line is the reset's first argument,
    // and the main volume goes before the track volumes, after all the opening.
    EXPECT_THAT(trackCalls(),
                ElementsAre("outTracksClose",
                            "outTrackOpenVi 4 1 \"\" \"" + font("default_piano.sf2") + "\" 8",
                            "outTrackOpenVi 2 1 \"\" \"" + font("guitare.sf2") + "\" 8",
                            "outTrackOpenMidi 1 2 \"Piano : 0\" 1 8 \"score:Piano\" 0",
                            "outSetVolume 64", "outSetTrackVolume 100 1", "outSetTrackVolume 64 2",
                            "outSetTrackVolume 64 3", "outSetTrackVolume 64 4"));
    // The list follows track order (Bass, then chord) although the tracks open in reverse, so
    // virtual instrument numbers do not depend on the opening order.
    EXPECT_THAT(m->virtualInstruments(), ElementsAre("guitare", "default_piano"));
    // Each opened track's number is stored under its name; a script track's
    // own function hears of it.
    EXPECT_EQ(engine_.tableGet("tracks", -1, "score:Piano").number, 1);
    EXPECT_EQ(engine_.tableGet("tracks", -1, "score:Bass").number, 2);
    EXPECT_EQ(engine_.tableGet("tracks", -1, "chord").number, 4);
    // "bass" was not opened, so no number is stored for it and its function is not called.
    EXPECT_FALSE(engine_.tableGet("tracks", -1, "bass").found);
    EXPECT_THAT(calledFunctions(), ElementsAre("callFunction chord \"chord\" 4"));
    // These log lines count tracks from 0: VI=3 is engine track 4 and outTrackOpenMidi(0) is track
    // 1.
    EXPECT_THAT(logLines(), IsSupersetOf({"mixer / reset / setTrack VI=3", "mixer / reset / setTrack VI=1",
                                          "mixer / reset / setTrack outTrackOpenMidi(0)"}));

    // The output number is the position among all outputs, opened or not.
    route("score:Piano", "MIDI:Late");
    // "Late" is the only opened output but the second of all, so the engine must receive 2.
    // Counting the opened ones would give 1 and play on "Early".
    auto later = mixer({"Piano"}, {"Early", "Late"}, {"Late"});
    clearRecorded();
    later->reset(true, true);
    EXPECT_THAT(calls("outTrackOpenMidi"),
                ElementsAre("outTrackOpenMidi 1 1 \"\" 2 8 \"score:Piano\" 1"));
}

TEST_F(MixerTest, APercussionPartTakesTheDrumChannelUntilOneIsChosen) {
    openWithTracks(R"(tracks = { { name = "bass" } })");
    // Stored before the mixer is built, so this counts as chosen although Kit is flagged as
    // percussion.
    route("score:Kit", "SF2:guitare", 3);  // a channel chosen before stays
    // The last list flags the percussion parts of the score. It has three entries for four rows:
    // the script's track is not covered by it and starts on channel 0.
    auto m = std::make_unique<mixer_model>(engine_, *store_, std::vector<std::string>{"Piano", "Drums", "Kit"},
                                           std::vector<std::string>{"Synth"}, std::vector<std::string>{"Synth"},
                                           std::vector<bool>{false, true, true});
    ASSERT_EQ(m->rows().size(), 4u);
    EXPECT_EQ(m->rows()[0].channel, 0);
    EXPECT_EQ(m->rows()[1].channel, 9) << "ch.10";
    EXPECT_EQ(m->rows()[2].channel, 3);
    EXPECT_EQ(m->rows()[3].channel, 0) << "the script's track";
    // The drum channel is written to the settings too, so from then on it is a stored channel like
    // any other.
    EXPECT_EQ(store_->readInt("/mixer/channel", 0, true, "score:Drums"), 9);
    clearRecorded();
    m->reset(false, true);
    // Channel 9 goes out as 10. Piano and the script's track share channel 0 of default_piano and
    // Drums adds channel 9, so two channels are in use there and the count is 5. Kit is on another
    // font and does not count.
    EXPECT_THAT(calls("outTrackOpenVi"), Contains("outTrackOpenVi 2 10 \"\" \"" + font("default_piano.sf2") + "\" 5"));
}

TEST_F(MixerTest, ExtendedChannelCountFollowsTheChannelsUsedOnEachDevice) {
    openWithTracks();
    // Indexed by channels used minus one: one channel gives 8, two give 5, and from seven on there
    // are none left.
    const int expected[] = {8, 5, 4, 2, 2, 1, 0, 0};
    for (int used = 1; used <= 8; ++used) {
        std::vector<std::string> score;
        for (int c = 0; c < used; ++c) {
            score.push_back(numbered("T", c));
            route(numbered("score:T", c), "MIDI:Synth", c);
        }
        // Two tracks on one channel count once; the font has its own count.
        score.push_back("Same");
        // Adds a track but no new channel: with used = 3 there are four MIDI lines, and the count
        // must still be that for three channels.
        route("score:Same", "MIDI:Synth", 0);
        score.push_back("Font");
        route("score:Font", "SF2:guitare", 3);
        for (bool box : {true, false}) {
            // A new mixer for each setting of the box. The box has to be set before the reset,
            // which works out the counts.
            auto m = mixer(score);
            m->setExtendedChannels(box);
            clearRecorded();
            m->reset(true, true);
            const auto midi = calls("outTrackOpenMidi");
            ASSERT_EQ(midi.size(), static_cast<size_t>(used) + 1);
            for (const std::string &line : midi) {
                // outTrackOpenMidi track channel "" output count "name" localOff
                std::istringstream fields(line);
                // Splitting at blanks works because the instrument is empty and is recorded as
                // \"\". A name with spaces, such as "Strings : 48", would shift the fields after
                // it.
                std::string function, track, channel, instrument, output, count;
                fields >> function >> track >> channel >> instrument >> output >> count;
                EXPECT_EQ(count, std::to_string(box ? expected[used - 1] : 0))
                    << used << " channels: " << line;
            }
            const auto vi = calls("outTrackOpenVi");
            ASSERT_EQ(vi.size(), 1u);
            // The count is the last field of this call, and the text compared includes the blank
            // before it. One track on the font gives 8, however many channels the MIDI output
            // uses.
            EXPECT_EQ(vi[0].substr(vi[0].rfind(' ')), box ? " 8" : " 0") << vi[0];
        }
    }
}

TEST_F(MixerTest, ResetDoesNothingWithMoreThan31TracksOrBeforeTheFramesFirstCall) {
    openWithTracks();
    std::vector<std::string> score;
    for (int t = 0; t < 31; ++t) score.push_back(numbered("T", t));
    // 31 tracks is the most that a reset accepts; with one more, it does nothing.
    auto fits = mixer(score);
    clearRecorded();
    // The second argument tells whether the frame is calling. Until the frame has called once, a
    // dialog call is ignored; after that, the same call works, as the second half shows.
    fits->reset(true, false);  // the dialog's own call before the frame's
    EXPECT_THAT(calls(), IsEmpty());
    fits->reset(true, true);
    EXPECT_THAT(calls("outTracksClose"), ElementsAre("outTracksClose"));
    clearRecorded();
    fits->reset(true, false);
    EXPECT_THAT(calls("outTracksClose"), ElementsAre("outTracksClose"));
    EXPECT_EQ(calls("outTrackOpenVi").size(), 31u);

    score.push_back("T31");
    auto tooMany = mixer(score);
    clearRecorded();
    tooMany->reset(true, true);
    // Nothing at all is sent, not even outTracksClose, so the tracks already open are left as they
    // were.
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(MixerTest, WithoutTracksTheResetClosesAndSetsTheMainVolume) {
    openWithTracks();
    store_->writeInt("/mixer/main", 80, true);
    auto m = mixer({});
    // With no rows there is nothing to open, yet the old tracks must still be closed and the
    // stored main volume sent.
    EXPECT_THAT(m->rows(), IsEmpty());
    clearRecorded();
    m->reset(true, true);
    EXPECT_THAT(trackCalls(), ElementsAre("outTracksClose", "outSetVolume 80"));
}

// The sound fonts' output level goes to the engine at each reset and when
// its slider moves; it is the machine's, the same for any MIDI outputs.
TEST_F(MixerTest, TheSoundLevelReachesTheEngine) {
    openWithTracks();
    // Asks the engine itself rather than the recorded calls; ">i" stands for no arguments and one
    // integer result.
    const auto engineLevel = [&] { return engine_.call("luabass", "outGetSoundLevel", ">i").ints.at(0); };
    EXPECT_EQ(engineLevel(), 100);
    // Written without the `true` argument, so the key does not depend on the MIDI outputs. That is
    // why the value is still found after the prefix changes at the end.
    store_->writeInt("/mixer/soundlevel", 90);
    auto m = mixer({"Piano"});
    EXPECT_EQ(m->soundLevel(), 90);
    m->reset(true, true);
    EXPECT_EQ(engineLevel(), 90);
    // The returned text reports a change, and is empty when the value stays the same. A value
    // above the range is cut to 127 before it is stored, sent and reported.
    EXPECT_EQ(m->soundLevelMoved(40), "sound level 40");
    EXPECT_EQ(engineLevel(), 40);
    EXPECT_EQ(m->soundLevelMoved(40), "");
    EXPECT_EQ(m->soundLevelMoved(500), "sound level 127");
    EXPECT_EQ(store_->readInt("/mixer/soundlevel", 0), 127);
    store_->setHardwarePrefix({"Other synth"});
    EXPECT_EQ(mixer({"Piano"})->soundLevel(), 127);
}

TEST_F(MixerTest, SettingsOutOfRangeAreBroughtIntoRange) {
    openWithTracks();
    // Channel 40 becomes 15 and volume 300 becomes 127; the main volume of -5 becomes 0. The reset
    // then sends the corrected values, with channel 15 going out as 16.
    route("score:Piano", "MIDI:Synth", 40, "", 300);
    store_->writeInt("/mixer/main", -5, true);
    auto m = mixer({"Piano"});
    EXPECT_EQ(m->rows()[0].volume, 127);
    EXPECT_EQ(m->rows()[0].channel, 15);
    EXPECT_EQ(m->mainVolume(), 0);
    clearRecorded();
    m->reset(true, true);
    EXPECT_THAT(trackCalls(), ElementsAre("outTracksClose",
                                          "outTrackOpenMidi 1 16 \"\" 1 8 \"score:Piano\" 1",
                                          "outSetVolume 0", "outSetTrackVolume 127 1"));
}

TEST_F(MixerTest, AnInstrumentReachesTheOtherTracksOnTheSameOutputAndChannel) {
    openWithTracks();
    // A and B share both output and channel. C differs by channel and D by output, so neither may
    // follow a change made on A.
    route("score:A", "MIDI:Synth", 3, "Old : 1");
    route("score:B", "MIDI:Synth", 3, "Old : 1");
    route("score:C", "MIDI:Synth", 4, "Other : 2");
    route("score:D", "SF2:guitare", 3, "Nylon : 24");
    auto m = mixer({"A", "B", "C", "D"});
    clearRecorded();
    m->instrumentChanged(0, "Strings : 48");

    EXPECT_EQ(m->rows()[1].instrument, "Strings : 48");
    EXPECT_EQ(store_->readText("/mixer/instrument", "", true, "score:B"), "Strings : 48");
    EXPECT_EQ(m->rows()[2].instrument, "Other : 2");
    EXPECT_EQ(m->rows()[3].instrument, "Nylon : 24");
    // One call for the changed track is enough: B's row and settings are updated without a call of
    // its own.
    EXPECT_THAT(calls("outSetTrackInstrument"), ElementsAre("outSetTrackInstrument \"Strings : 48\" 1"));
}

TEST_F(MixerTest, ChangingTheOutputOrChannelRoutesAgain) {
    openWithTracks();
    route("score:A", "MIDI:Synth", 0, "Mine : 3");
    route("score:B", "SF2:guitare", 0);
    auto m = mixer({"A", "B"});
    m->reset(true, true);
    clearRecorded();

    // Index in a list of five: "(no output)", MIDI:Synth, a_default_x, default_piano, guitare. The
    // check below stops the test if the list changes.
    const int guitare = 4;
    ASSERT_EQ(m->devices()[guitare], "SF2:guitare");
    // One choice sets off the whole chain: the device is stored, the first line of guitare.txt
    // replaces "Mine : 3", B follows because it is on the same font and channel, and all tracks
    // are reopened.
    m->outputChosen(0, guitare);
    EXPECT_EQ(m->lastDevice(), "SF2:guitare");
    EXPECT_EQ(store_->readText("/mixer/devicename", "", true, "score:A"), "SF2:guitare");
    // The new output's first instrument is taken and spreads to B.
    EXPECT_EQ(m->rows()[0].instrument, "Nylon : 24");
    EXPECT_EQ(m->rows()[0].instrumentList, guitare);
    EXPECT_EQ(m->rows()[1].instrument, "Nylon : 24");
    EXPECT_THAT(calls("outSetTrackInstrument"), Contains("outSetTrackInstrument \"Nylon : 24\" 1"));
    EXPECT_THAT(calls("outTracksClose"), ElementsAre("outTracksClose"));
    // Both tracks already carry the new instrument when they open, so the instrument must be
    // settled before the reset.
    EXPECT_THAT(calls("outTrackOpenVi"),
                ElementsAre("outTrackOpenVi 2 1 \"Nylon : 24\" \"" + font("guitare.sf2") + "\" 8",
                            "outTrackOpenVi 1 1 \"Nylon : 24\" \"" + font("guitare.sf2") + "\" 8"));

    // An output without instruments keeps the text typed.
    clearRecorded();
    m->instrumentChanged(0, "Typed : 7");
    // Index 0 is "(no output)", which has no list to take a first instrument from. Track 1 is then
    // no longer opened, and B keeps the typed text it received while the two still shared a
    // channel.
    m->outputChosen(0, 0);
    EXPECT_EQ(m->rows()[0].instrument, "Typed : 7");
    EXPECT_EQ(store_->readText("/mixer/instrument", "", true, "score:A"), "Typed : 7");
    EXPECT_THAT(calls("outTrackOpenVi"), ElementsAre("outTrackOpenVi 2 1 \"Typed : 7\" \"" +
                                                      font("guitare.sf2") + "\" 8"));

    clearRecorded();
    m->channelChosen(1, 9);
    EXPECT_EQ(store_->readInt("/mixer/channel", 0, true, "score:B"), 9);
    EXPECT_THAT(calls("outTrackOpenVi"), ElementsAre("outTrackOpenVi 2 10 \"Typed : 7\" \"" +
                                                      font("guitare.sf2") + "\" 8"));
}

TEST_F(MixerTest, VolumesNeutralAllNoteOffAndTheDefaultQuestion) {
    openWithTracks();
    auto m = mixer({"A", "B"});
    clearRecorded();
    // Row 1 is reported as track 2, both in the text and to the engine. The repeated value gives
    // an empty text and no second call.
    EXPECT_EQ(m->trackVolumeMoved(1, 90), "trackVolume2 90");
    EXPECT_EQ(m->trackVolumeMoved(1, 90), "");
    EXPECT_EQ(m->mainVolumeMoved(70), "main 70");
    EXPECT_EQ(store_->readInt("/mixer/volume", 0, true, "score:B"), 90);
    EXPECT_EQ(store_->readInt("/mixer/main", 0, true), 70);
    EXPECT_THAT(trackCalls(), ElementsAre("outSetTrackVolume 90 2", "outSetVolume 70"));

    clearRecorded();
    m->neutral();
    m->allNoteOff();
    // Compared with the complete recording, so nothing else may be sent. Here the main volume
    // follows the track volumes, the reverse of the order in a reset.
    EXPECT_THAT(calls(), ElementsAre("outSetTrackVolume 64 1", "outSetTrackVolume 64 2",
                                     "outSetVolume 64", "outAllNoteOff \"n\" 0"));
    EXPECT_EQ(m->rows()[1].volume, 64);
    EXPECT_EQ(store_->readInt("/mixer/volume", 0, true, "score:B"), 64);
    EXPECT_EQ(store_->readInt("/mixer/main", 0, true), 64);

    m->reset(true, true);
    // Makes MIDI:Synth the last device, which is the one the question below offers.
    m->outputChosen(0, 1);  // MIDI:Synth
    // A refusal leaves the default as it is; the accepted question then changes both the mixer's
    // default and the stored one.
    prompt_.reply(0);
    EXPECT_FALSE(m->askDefault());
    EXPECT_EQ(m->defaultDevice(), "SF2:default_piano");
    prompt_.reply(1);
    EXPECT_TRUE(m->askDefault());
    EXPECT_EQ(m->defaultDevice(), "MIDI:Synth");
    EXPECT_EQ(store_->readText("mixer/devicedefault", "", true), "MIDI:Synth");
    const auto asked = prompt_.requestsOf(ScriptedPrompt::Kind::question);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "MIDI:Synth : Set this last device used as default ?");
    EXPECT_EQ(asked[0].caption, "default device");

    m->setExtendedChannels(false);
    m->closed();
    // The box is saved as 0 when the dialog closes. Reading with a default of 1 tells a stored 0
    // from a missing key.
    EXPECT_EQ(store_->readInt("/mixer/extendedchannel", 1, true), 0);
}

TEST_F(MixerTest, RefreshFollowsVolumesTheScriptChanged) {
    openWithTracks();
    auto m = mixer({"A", "B"});
    m->reset(true, true);
    EXPECT_FALSE(m->refresh());
    // Changes the engine behind the mixer's back, as a script does while playing. Track 2 is row
    // 1.
    configure("luabass.outSetTrackVolume(30, 2) luabass.outSetVolume(100)");
    EXPECT_TRUE(m->refresh());
    EXPECT_EQ(m->rows()[1].volume, 30);
    EXPECT_EQ(m->mainVolume(), 100);
    // The first refresh took over the new values, so a second one finds no difference.
    EXPECT_FALSE(m->refresh());
    // Nothing is stored: the settings keep the mixer's own values.
    EXPECT_EQ(store_->readInt("/mixer/volume", 0, true, "score:B"), 64);
}

TEST_F(MixerTest, EachSetOfOutputsKeepsItsOwnMixing) {
    openWithTracks();
    store_->setHardwarePrefix({"Synth"});
    // The mixer is a temporary and is gone after this statement, so the value must be stored at
    // once and not when the dialog closes.
    mixer({"A"})->trackVolumeMoved(0, 90);
    // Reads the full key without the `true` argument, to show where a setting of these outputs
    // really lies.
    EXPECT_EQ(store_->readInt("/hardware/Synth|/mixer/volume", 0, false, "score:A"), 90);
    store_->setHardwarePrefix({"Other"});
    EXPECT_EQ(mixer({"A"})->rows()[0].volume, 64);
    store_->setHardwarePrefix({"Synth"});
    EXPECT_EQ(mixer({"A"})->rows()[0].volume, 90);
}

TEST_F(MixerTest, ExportAndImportOfTheMixerLines) {
    openWithTracks();
    store_->setHardwarePrefix({"Synth"});
    route("score:A", "MIDI:Synth", 2, "Strings : 48", 100);
    auto m = mixer({"A", "B"});
    std::vector<std::string> lines;
    m->exportLines(lines);
    // Three general lines, then four for each track in row order. The keys carry no hardware
    // prefix, which is what lets another machine read them. B was not routed, so its lines show
    // the defaults.
    EXPECT_THAT(lines, ElementsAre("/mixer/main=64", "/mixer/extendedchannel=1", "/mixer/soundlevel=100",
                                   "/mixer/devicename/score:A=MIDI:Synth", "/mixer/channel/score:A=2",
                                   "/mixer/instrument/score:A=Strings : 48", "/mixer/volume/score:A=100",
                                   "/mixer/devicename/score:B=SF2:default_piano",
                                   "/mixer/channel/score:B=0", "/mixer/instrument/score:B=",
                                   "/mixer/volume/score:B=64"));

    // Another machine: the lines land under its own outputs' keys.
    store_->setHardwarePrefix({"Elsewhere"});
    route("score:B", "SF2:guitare", 7, "", 50);
    // Covers the awkward input: a key given twice, where the first line wins (99, not 11); a
    // channel that is no number, which leaves the stored 7; and a carriage return, which is
    // stripped from the text.
    m->importLines({"/mixer/main=90", "/mixer/soundlevel=80", "/mixer/volume/score:B=99", "/mixer/channel/score:B=x",
                    "/mixer/devicename/score:B=MIDI:Synth", "/mixer/volume/score:B=11",
                    "/mixer/instrument/score:B=Choir : 52\r"});
    EXPECT_EQ(store_->readInt("/mixer/main", 0, true), 90);
    EXPECT_EQ(store_->readInt("/mixer/soundlevel", 0), 80);
    EXPECT_EQ(store_->readInt("/mixer/volume", 0, true, "score:B"), 99);
    EXPECT_EQ(store_->readInt("/mixer/channel", 0, true, "score:B"), 7);
    EXPECT_EQ(store_->readText("/mixer/devicename", "", true, "score:B"), "MIDI:Synth");
    EXPECT_EQ(store_->readText("/mixer/instrument", "", true, "score:B"), "Choir : 52");
    // A key with no line is not touched, and neither are the settings of A, which the lines do not
    // mention.
    EXPECT_EQ(store_->readInt("/mixer/extendedchannel", 5, true), 5);
    EXPECT_FALSE(store_->hasKey("/hardware/Elsewhere|/mixer/volume", "score:A"));
}

TEST_F(MixerTest, TrackNamesWithSlashesOrAccentsKeepTheirOwnKeys) {
    // Lua decodes the \x escapes, as this is a raw string in C++. The last track has an empty
    // name, which must still get a key of its own.
    openWithTracks(R"(tracks = { { name = "a/../../x" }, { name = "Fl\xC3\xBBte" }, { name = "" } })");
    store_->setHardwarePrefix({});
    // Used as a path, the first script track's volume key would climb: /mixer/volume/a/../../x is
    // /mixer/x. The value there must be the same after the volumes are stored.
    const int before = store_->readInt("/mixer/x", 30);
    auto m = mixer({"../y"});
    ASSERT_EQ(m->tracks().size(), 4u);
    // Volumes 10 to 13, all different, so two tracks sharing a key would show when the second
    // mixer reads them.
    for (size_t t = 0; t < 4; ++t) m->trackVolumeMoved(t, 10 + static_cast<int>(t));
    m->instrumentChanged(0, "Strings : 48");
    EXPECT_EQ(store_->readInt("/mixer/x", 0), before);
    EXPECT_FALSE(store_->hasKey("/y"));
    EXPECT_FALSE(store_->hasKey("/x"));

    auto again = mixer({"../y"});
    for (size_t t = 0; t < 4; ++t) EXPECT_EQ(again->rows()[t].volume, 10 + static_cast<int>(t)) << t;
    clearRecorded();
    again->reset(true, true);
    EXPECT_EQ(calls("outTrackOpenVi").size(), 4u);
    // Track 3, after the score track and the one with slashes: the engine's table is still keyed
    // by the plain name.
    EXPECT_EQ(engine_.tableGet("tracks", -1, "Fl\xC3\xBBte").number, 3);
}

TEST_F(MixerTest, MoreSoundFontsThanTheListHoldsAndTextsThatLeaveTheFolder) {
    std::string programs = "fake.programs = {";
    for (int n = 0; n < 40; ++n) {
        // The zero keeps name order equal to number order, so it is known which fonts are cut off.
        const std::string name = numbered(n < 10 ? "font0" : "font", n) + ".sf2";
        writeFile(resources() / name, "RIFF");
        programs += "[\"" + name + "\"] = 1, ";
    }
    // The fonts from the set-up would otherwise take places in the list and offer a default font.
    for (const char *f : {"a_default_x.sf2", "broken.sf2", "default_piano.sf2", "guitare.sf2"})
        fs::remove(resources() / f);
    openEngine(programs + "}");
    auto m = mixer({"A", "B", "C"});
    // 32 entries: "(no output)", MIDI:Synth and 30 fonts, font00 to font29. The other ten are
    // dropped.
    ASSERT_EQ(m->devices().size(), 32u);
    EXPECT_EQ(m->devices()[2], "SF2:font00");
    EXPECT_EQ(m->devices().back(), "SF2:font29");
    // Every listed font up to the 16th virtual instrument opens.
    route("score:A", "SF2:font25");
    // B's name leads out of the folder and C's is not a font. Both are stored after the mixer was
    // built, so the reset must be reading the device names from the settings and not from the
    // rows.
    route("score:B", "SF2:../../outside");
    route("score:C", "VST:plug");
    // Takes up the first 15 virtual instruments, which leaves one place that can still be opened.
    for (int v = 0; v < 15; ++v) m->target(numbered(v < 10 ? "SF2:font0" : "SF2:font", v));
    clearRecorded();
    m->reset(true, true);
    // font25 is the 16th virtual instrument (number 31), the plug-in the 17th.
    EXPECT_THAT(calls("outTrackOpenVi"),
                ElementsAre("outTrackOpenVi 1 1 \"\" \"" + font("font25.sf2") + "\" 8"));
    // 15 from the loop, then font25 and the plug-in. The name outside the folder is not added, and
    // the plug-in is listed but not opened.
    EXPECT_EQ(m->virtualInstruments().size(), 17u);
}

// A damaged default font: its tracks play the program's own copy and keep
// their routing; without a copy they play the next font rather than having
// no output. Either way the mixer tells which font it could not read.
TEST_F(MixerTest, AnUnreadableSoundFontIsReplacedOrItsTracksMoveToAValidOne) {
    const fs::path own = fs::path(store_->programFolder()) / "ressources" / "default_piano.sf2";
    writeFile(own, "RIFF");
    // Two files share one name here, so the recorder is told their counts by full path: 0 for the
    // one in the resources, 128 for the program's own.
    openEngine(R"(fake.programs = { ["a_default_x.sf2"] = 3, ["broken.sf2"] = 0, ["guitare.sf2"] = 2,
                  [")" + font("default_piano.sf2") + R"("] = 0, [")" + own.string() + R"("] = 128 })");
    store_->writeText("mixer/devicedefault", "SF2:default_piano", true);
    route("score:Piano", "SF2:default_piano");

    auto replaced = mixer({"Piano"});
    // The replacement is invisible in the device name, so routing and default stay valid; the path
    // sent to the engine is what changes.
    EXPECT_EQ(replaced->devices()[replaced->rows()[0].output], "SF2:default_piano");
    EXPECT_EQ(replaced->defaultDevice(), "SF2:default_piano");
    clearRecorded();
    replaced->reset(true, true);
    EXPECT_THAT(calls("outTrackOpenVi"), ElementsAre("outTrackOpenVi 1 1 \"\" \"" + own.string() + "\" 8"));
    const std::vector<std::string> both = {font("broken.sf2"), font("default_piano.sf2")};
    ASSERT_EQ(replaced->fontProblems().size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(replaced->fontProblems()[i].path, both[i]);
    // Problems are listed in font order. broken.sf2 has no copy among the program's files, so its
    // replacement is empty, although it is still reported.
    EXPECT_EQ(replaced->fontProblems()[0].replacement, "");
    EXPECT_EQ(replaced->fontProblems()[1].replacement, own.string());

    fs::remove(own);
    // A second mixer, because the fonts are examined when one is built. With the copy gone, the
    // font leaves the list and both default and row move to a_default_x.
    auto moved = mixer({"Piano"});
    EXPECT_THAT(moved->devices(), Not(Contains("SF2:default_piano")));
    EXPECT_EQ(moved->defaultDevice(), "SF2:a_default_x");
    EXPECT_EQ(moved->devices()[moved->rows()[0].output], "SF2:a_default_x");
    EXPECT_EQ(store_->readText("mixer/devicedefault", "", true), "SF2:default_piano") << "kept for the repaired font";
    ASSERT_EQ(moved->fontProblems().size(), 2u);
    EXPECT_EQ(moved->fontProblems()[1].replacement, "");
}

TEST_F(MixerTest, TheEnginesOwnCountsLeaveOutCorruptAndEmptyFonts) {
    const fs::path gm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // Needs a real font from the system; without it the test is skipped, not failed.
    if (!fs::exists(gm)) GTEST_SKIP() << "no General MIDI sound font at " << gm;
    for (const char *f : {"a_default_x.sf2", "broken.sf2", "default_piano.sf2", "guitare.sf2"})
        fs::remove(resources() / f);
    fs::create_symlink(gm, resources() / "default_piano.sf2");
    writeFile(resources() / "corrupt.sf2", "RIFF\x10\x00\x00\x00sfbkLIST garbage garbage");
    writeFile(resources() / "empty.sf2", "");
    // Opened without the recorder's program counts, so the engine has to read the three files
    // itself.
    openEngine();
    // A fresh installation: no MIDI output at all, one score track.
    auto m = mixer({"Piano"}, {}, {});
    EXPECT_THAT(m->devices(), ElementsAre("(no output)", "SF2:default_piano"));
    clearRecorded();
    m->reset(true, true);
    EXPECT_THAT(calls("outTrackOpenVi"),
                ElementsAre("outTrackOpenVi 1 1 \"\" \"" + font("default_piano.sf2") + "\" 8"));
}

}  // namespace
}  // namespace cantorello::test
