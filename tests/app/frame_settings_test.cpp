// The frame's settings files, presets, Exit's version check, About and the
// offline help, under a real toolkit and engine.
#include <gmock/gmock.h>
#include <wx/menu.h>

#include "dialogs/expression.h"
#include "dialogs/mixer.h"
#include "files/text_file.h"
#include "frame_fixture.h"
#include "support/local_http_server.h"

using namespace cantorello;
using namespace cantorello::testing;

namespace {

using Kind = ScriptedPrompt::Kind;
using base::PlayMode;

// Handlers run inside this call, so a test queues the prompt replies a command needs before
// calling it.
void command(Cantorello *frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(event);
}

class FrameSettingsTest : public FrameTest {
protected:
    // The base set-up comes first because it makes the temporary store and fills `resources`,
    // which the lines below read and write.
    void SetUp() override {
        FrameTest::SetUp();
        // The test script with expression values and a track of its own.
        std::string script = readAll(resources + "cantorello.lua");
        // Appended at the end, these assignments replace tables of the same name set earlier in
        // the script. Their order gives the indexes used below: 0 is volume, 1 is vol. As "vol" is
        // also the start of "volume", values read back under both names show that the two are not
        // mixed up.
        script += "\nvalues = { { name = \"volume\", defaultValue = 90 }, { name = \"vol\", defaultValue = 20 } }\n"
                  "tracks = { { name = \"bass\", help = \"\" } }\n";
        writeFile(resources + "cantorello.lua", script);
        // Never the web: Exit asks this machine.
        settings().writeText("/website", "http://127.0.0.1:9");
    }
    // Goes through the frame on each call, so a dialog made anew by a reset is the one read. A bad
    // index throws from `at` and fails the test.
    int expressionValue(size_t k) { return frame->expressionDialog()->model().values().at(k).value; }
    std::vector<std::string> presetEntries() {
        std::vector<std::string> out;
        for (const SettingsPreset &p : frame->presets()) out.push_back(p.name + "|" + p.help);
        return out;
    }
};

TEST_F(FrameSettingsTest, TheFirstRunBringsThePresetsAndImportsScoreTxt) {
    // A score.txt of the performer's own stays (the first run copies only
    // what is missing) and is the one imported.
    writeFile(resources + "score.txt",
              "Configuration CantorelloV3\r\n--mode improvisation\r\n--Mine\r\n"
              "/expression/value_/vol=33\r\n/mixer/main=99\r\n");
    // Queued before the start because the description is shown while `start` is still running the
    // deferred start-up.
    prompt.reply(0);  // OK to its description
    start();
    auto boxes = prompt.requestsOf(Kind::buttons);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "score");
    // The header lines lose their leading dashes and carriage returns, and the mode line is shown
    // with the description.
    EXPECT_EQ(boxes[0].text, "mode improvisation\nMine\n");
    // The mode line decides, not the file's name: this score.txt says improvisation and gives 2,
    // while the score preset in the next test gives 1.
    EXPECT_EQ(settings().readInt("/midi_setting", 0), 2);
    EXPECT_EQ(expressionValue(1), 33);
    EXPECT_EQ(frame->mixerDialog()->model().mainVolume(), 99);
    // Here the mode line is left out of the help, so score has just "Mine".
    EXPECT_THAT(presetEntries(),
                ::testing::ElementsAre(
                    "improvisation|Improvisation on a MIDI keyboard: bass, chord and melody on the built-in sound font",
                    "midi-out|MIDI out: the score played on a digital piano or a synthesizer through its MIDI input",
                    "score|Mine"));
    // A preset's menu id is `presetFirst` plus its index in the list, so index 1 has to be
    // midi-out.
    wxMenuItem *item = frame->GetMenuBar()->FindItem(ids::presetFirst + 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabelText(), "midi-out");
}

TEST_F(FrameSettingsTest, OurPresetsSetThePurposeTheChordFilesWarnAbout) {
    skipFirstRun();
    // With the first run marked as done, start-up does not bring the presets, so the test copies
    // them before the frame is made.
    ASSERT_TRUE(copyExamples(settings()));
    writeFile(userFolder + "chords.txt", "C G Am F\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    ASSERT_EQ(frame->playMode(), PlayMode::improvisation);
    // The commands below pick presets by offset, 0 for improvisation and 2 for score, so count and
    // order are checked first.
    ASSERT_EQ(frame->presets().size(), 3u);
    ASSERT_EQ(frame->presets()[0].name, "improvisation");
    // The score preset: a chord file then warns, as it names the presets.
    prompt.reply(0);
    command(frame, ids::presetFirst + 2);
    EXPECT_EQ(frame->settingsFile(), resources + "score.txt");
    EXPECT_EQ(settings().readInt("/midi_setting", 0), 1);
    // Forgets the requests made while the preset loaded, so that the count below covers just the
    // opening of the chord file.
    prompt.clear();
    frame->openFile(userFolder + "chords.txt");
    auto told = prompt.requestsOf(Kind::message);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "MIDI setting seems not done for Improvisation purpose (Menu Setting/MIDI presets)");

    // The improvisation preset: its tracks on the built-in font, no warning.
    prompt.clear();
    prompt.reply(0);
    command(frame, ids::presetFirst);
    EXPECT_EQ(settings().readInt("/midi_setting", 0), 2);
    const mixer_model &mixer = frame->mixerDialog()->model();
    ASSERT_EQ(mixer.tracks().size(), 1u);
    EXPECT_EQ(mixer.mainVolume(), 80);
    // Mixer settings are stored under the track's name, here the "bass" track that the set-up
    // added to the script.
    EXPECT_EQ(settings().readText("/mixer/instrument", "", true, "bass"), "Acoustic Bass : 32");
    EXPECT_EQ(settings().readText("/mixer/devicename", "", true, "bass"), "SF2:default_piano");
    prompt.clear();
    frame->openFile(userFolder + "chords.txt");
    EXPECT_TRUE(prompt.requestsOf(Kind::message).empty());
}

TEST_F(FrameSettingsTest, ExportAndImportThroughTheSettingMenuOpenAndAList) {
    skipFirstRun();
    writeFile(userFolder + "chords.txt", "C G Am F\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    frame->expressionDialog()->model().sliderMoved(0, 11);
    frame->expressionDialog()->model().sliderMoved(1, 22);

    // Export: the expression values and the Lua files, in that order, from
    // improvisation mode; the save dialog starts in the resources folder.
    const std::string file = userFolder + "mine.txt";
    // The three replies are used in the order the export asks: the file, the sections to write,
    // then the description, which becomes the "--Two values" line.
    prompt.reply(0, file);
    prompt.reply(0, "1,3");
    prompt.reply(1, "Two values\n");
    command(frame, ids::exportSettings);
    const std::vector<std::string> lines = readLines(file).value_or(std::vector<std::string>{});
    // Guards the range below, which would run past the end of a short or unreadable file. The
    // seventh line shows that something follows the six compared.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"Configuration CantorelloV3", "--mode improvisation", "--Two values",
                                        "/expression/value_/volume=11", "/expression/value_/vol=22",
                                        "/script/luascript=cantorello.lua"}));

    // Import: the values come back and the reset hands them to the script.
    frame->expressionDialog()->model().sliderMoved(0, 100);
    prompt.clear();
    prompt.reply(0, file);
    prompt.reply(0);
    command(frame, ids::importSettings);
    EXPECT_EQ(prompt.requestsOf(Kind::file).at(0).text, "Open setting file");
    EXPECT_EQ(expressionValue(0), 11);
    // Read from the Lua table itself: the script's default of 90 has become 11, so the value
    // reached the engine and not just the dialog.
    EXPECT_EQ(frame->engine().tableGet("values", -1, "volume").number, 11);

    // Cancelled at its description: nothing read, no reset.
    frame->expressionDialog()->model().sliderMoved(0, 100);
    // Kept for its address: the same dialog afterwards stands for no reset, and a value still at
    // 100 instead of 11 for nothing read.
    expression *before = frame->expressionDialog();
    prompt.reply(1);
    frame->openFile(file);
    EXPECT_EQ(frame->expressionDialog(), before);
    EXPECT_EQ(expressionValue(0), 100);

    // From a list, as File > Open and the list steps open it.
    writeFile(userFolder + "set.txt", "list of files CantorelloV3\r\nmine.txt\r\nchords.txt\r\n");
    frame->openFile(userFolder + "set.txt");
    prompt.reply(0);
    // Entry 0 is mine.txt, since the heading line is not counted.
    frame->selectListEntry(0);
    EXPECT_EQ(frame->settingsFile(), file);
    EXPECT_EQ(expressionValue(0), 11);
    // The settings file is recorded apart from the score, so the chord file stays the current one.
    EXPECT_EQ(frame->currentFile(), userFolder + "chords.txt");
}

TEST_F(FrameSettingsTest, ExitChecksTheVersionAndTheCloseBoxDoesNot) {
    skipFirstRun();
    // The reply "70" is read as version 3.70, newer than the 3.62 that About shows.
    LocalHttpServer server({"200 OK", "70\n", "", std::chrono::milliseconds(0)});
    ASSERT_TRUE(server.started());
    settings().writeText("/website", server.address());
    start();
    // The close box: no check.
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, frame->GetId());
    close.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(close);
    // The toolkit destroys a closed window later, from its event loop, so events run until the
    // frame leaves the list. The pointer is just compared here, never followed.
    EXPECT_TRUE(runEvents(1000, [&] { return !wxTopLevelWindows.Find(frame); }));
    // The window is already destroyed, and `TearDown` would delete it a second time.
    frame = nullptr;
    EXPECT_TRUE(server.paths().empty());

    start();
    prompt.reply(0);  // No to the download page
    command(frame, wxID_EXIT);
    EXPECT_TRUE(runEvents(1000, [&] { return !wxTopLevelWindows.Find(frame); }));
    frame = nullptr;
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/version.txt"});
    auto asked = prompt.requestsOf(Kind::question);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "New version 3.70 available. Go to the web-page ?");
    // The number is stored even though the download page was declined.
    EXPECT_EQ(settings().readInt("/versionchecked", 0), 70);
}

TEST_F(FrameSettingsTest, AboutNamesTheVersionsInUseAndTheHelpIsOffline) {
    skipFirstRun();
    start();
    command(frame, wxID_ABOUT);
    // The message may come after the command returns, so it is awaited before the first request is
    // indexed.
    ASSERT_TRUE(runEvents(5000, [&] { return !prompt.requestsOf(Kind::message).empty(); }));
    const auto about = prompt.requestsOf(Kind::message)[0];
    EXPECT_EQ(about.caption, "about");
    EXPECT_THAT(about.text, ::testing::StartsWith("Cantorello 3.62\n"));
    // The version numbers stop at a dot, so a newer minor release of a library still passes; Lua
    // is held to 5.4.
    for (const char *line : {"- wxWidgets : Cross-Platform GUI wxWidgets 3.", "- Lua : scripting language 5.4.",
                             "- LilyPond : music engraver 2.", "- FluidSynth : audio stack 2.",
                             "- libserialport : com stack 0.", "- rtmidi : MIDI stack ", "- pugixml : MusicXML reading 1."})
        EXPECT_THAT(about.text, ::testing::HasSubstr(line));

    command(frame, ids::offlineHelp);
    const auto urls = prompt.requestsOf(Kind::url);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].text, "file://" + settings().programFolder() + "docs/playing.html");
    // The page is read as well, since a right address could still name a missing file, which would
    // read as empty and fail here.
    EXPECT_NE(readAll(settings().programFolder() + "docs/playing.html").find("<h1>Playing with Cantorello</h1>"),
              std::string::npos);
}

}  // namespace
