// The LilyPond texts of the engraving: the setting file from the template,
// the command lines, the cache key and the adaptation of the converter's
// source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "views/engraving/crc64.h"
#include "views/engraving/engraver.h"
#include "views/engraving/lilypond_source.h"
#include "views/engraving/text_files.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

// Checks the text handling around LilyPond by comparing whole results with literal expectations.
// Template lines and values become a setting file and two commands, each as text and as an
// argument list. A running CRC-64 over files, commands and the fingerprint of the adaptation gives
// the key that names cached pages. Converter output goes through the adaptation as a table of
// input and expected lines, so a change in its spacing or line order fails here. File tests write
// to temporary folders named after the process id and remove them at the end.
std::vector<std::string> programTemplate() {
    auto lines = readTextLines(fs::path(CANTORELLO_SOURCE_DIR) / "data" / "cantorello_setting_template.ly");
    EXPECT_TRUE(lines.has_value());
    return lines.value_or(std::vector<std::string>{});
}

// The order of both lists is that of the %s marks in the template's command lines: for the
// conversion the interpreter, the script, the output and the input; for the engraving the program,
// the output base, the setting file and the source. Swapping two entries would still fill the
// template, but with a wrong command.
template_values someValues(int zoom) {
    template_values v;
    v.zoom = zoom;
    v.width = 1024;
    v.height = 700;
    v.convertValues = {"/usr/bin/python3", "/opt/ly/musicxml2ly", "/c/cantorello_translated.ly",
                       "/c/cantorello_out.xml"};
    v.engraveValues = {"/opt/ly/lilypond", "/c/cantorello_out", "/c/cantorello_setting.ly", "/c/cantorello_out.ly"};
    return v;
}

}  // namespace

TEST(Crc64, MatchesTheXzCheckValueWithItsInversions) {
    // CRC-64/XZ is this register with ~0 at the start and the end.
    EXPECT_EQ(~crc64Update(~0ULL, "123456789"), 0x995DC9BBDF1939FAULL);
    // Our key starts at 0, without inversion: it runs on over several inputs.
    EXPECT_EQ(crc64Update(crc64Update(0, "12345"), "6789"), crc64Update(0, "123456789"));
    // Empty input leaves the register as it was, so an empty text adds nothing to a key that
    // starts at 0.
    EXPECT_EQ(crc64Update(0, ""), 0u);
    EXPECT_NE(crc64Update(0, "a"), 0u);
}

TEST(Crc64, LayoutKeyRunsOverFilesThenTextsAndSkipsMissingFiles) {
    const fs::path dir = fs::temp_directory_path() / ("crc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Binary mode keeps the bytes on disk equal to the literals, which the expected checksum below
    // is computed from.
    std::ofstream(dir / "a.xml", std::ios::binary) << "<score/>";
    std::ofstream(dir / "b.ly", std::ios::binary) << "\\paper {}\n";
    const std::uint64_t key =
        layoutChecksum({dir / "a.xml", dir / "b.ly", dir / "missing.ly"}, {"convert cmd", "engrave cmd"});
    // The inputs run on without separators: both files in list order, then both commands. The
    // missing file contributes no bytes, not even a marker.
    EXPECT_EQ(key, crc64Update(0, "<score/>\\paper {}\nconvert cmdengrave cmd"));
    // The prefix holds the key in decimal, between the fixed text and a closing underscore.
    EXPECT_EQ(cachePrefix(key), "CACHE_CANTORELLO_" + std::to_string(key) + "_");
    // Any input changes the key: the zoom and size live in the setting file,
    // the installation paths in the commands.
    EXPECT_NE(key, layoutChecksum({dir / "a.xml", dir / "b.ly"}, {"convert cmd", "engrave cmd2"}));
    fs::remove_all(dir);
}

TEST(Template, KeepsOneStaffSizePerZoomAndFillsThePaperSize) {
    const auto lines = programTemplate();
    struct zoom_case {
        int zoom;
        const char *staffLine;
    };
    // Each zoom step is worth two points around 20: -3 gives 20 - 6 = 14 and 3 gives 20 + 6 = 26.
    // Zooms beyond these ends keep the size of the nearest end, so 9 behaves like 3 and -7 like
    // -3.
    for (const auto &[zoom, staffLine] : std::vector<zoom_case>{{-3, "#(set-global-staff-size 14)"},
                                                                {0, "#(set-global-staff-size 20)"},
                                                                {3, "#(set-global-staff-size 26)"},
                                                                {9, "#(set-global-staff-size 26)"},
                                                                {-7, "#(set-global-staff-size 14)"}}) {
        const auto filled = fillTemplate(lines, someValues(zoom));
        // Collects each staff size line that is active in the output, so that the comparison after
        // the loop fails both when none is left and when more than one is.
        std::vector<std::string> staff;
        bool paper = false;
        for (const auto &l : filled.settingLines) {
            if (l.starts_with("#(set-global-staff-size")) staff.push_back(l);
            // The width and the height must each land in their own place, and no unfilled %d may
            // remain, since LilyPond reads this line as Scheme code.
            if (l.starts_with("#(set! paper-alist")) {
                paper = true;
                EXPECT_NE(l.find("(* 1024 bp)"), std::string::npos) << l;
                EXPECT_NE(l.find("(* 700 bp)"), std::string::npos) << l;
                EXPECT_EQ(l.find("%d"), std::string::npos) << l;
            }
            // The override text is handed back separately in the filled result and is put into the
            // adapted source, not into the setting file.
            EXPECT_FALSE(l.starts_with("%%%%%%%%override")) << "the override line is not written";
        }
        EXPECT_EQ(staff, std::vector<std::string>{staffLine}) << "zoom " << zoom;
        EXPECT_TRUE(paper);
    }
}

TEST(Template, CommandsAreFilledAsTextAndAsArgumentLists) {
    // Eight percent signs and a keyword mark the lines that the program reads; the last line is
    // plain LilyPond and passes through unchanged.
    const std::vector<std::string> lines = {
        "%%%%%%%%override Cantorello:\\override NoteHead.color = #red ",
        "%%%%%%%%translate_xml_to_ly:%s %s -o %s %s",
        "%%%%%%%%translate_ly_to_png:\"%s\" -dresolution=72 -o %s -dinclude-settings=%s %s",
        "\\header { tagline = ##f }",
    };
    const auto filled = fillTemplate(lines, someValues(0));
    // The text after the colon is kept to the letter, with its trailing blank, which separates it
    // from whatever is written behind it.
    EXPECT_EQ(filled.overrideText, "\\override NoteHead.color = #red ");
    EXPECT_EQ(filled.convertCommand,
              "/usr/bin/python3 /opt/ly/musicxml2ly -o /c/cantorello_translated.ly /c/cantorello_out.xml");
    // The quotes around the program come from the template and stay in the text form. The argument
    // list below has them removed, as no shell takes part to do it.
    EXPECT_EQ(filled.engraveCommand, "\"/opt/ly/lilypond\" -dresolution=72 -o /c/cantorello_out "
                                     "-dinclude-settings=/c/cantorello_setting.ly /c/cantorello_out.ly");
    // A mark inside a word is filled in place: -dinclude-settings=%s stays one argument together
    // with its path.
    EXPECT_EQ(filled.engraveArguments,
              (std::vector<std::string>{"/opt/ly/lilypond", "-dresolution=72", "-o", "/c/cantorello_out",
                                        "-dinclude-settings=/c/cantorello_setting.ly", "/c/cantorello_out.ly"}));
    // The command lines stay in the setting file as LilyPond comments.
    EXPECT_EQ(filled.settingLines,
              (std::vector<std::string>{"%%%%translate_xml_to_ly:" + filled.convertCommand,
                                        "%%%%translate_ly_to_png:" + filled.engraveCommand,
                                        "\\header { tagline = ##f }"}));
}

TEST(Template, PathsWithBlanksQuotesAndSemicolonsStayOneArgument) {
    const std::vector<std::string> lines = {"%%%%%%%%translate_xml_to_ly:%s %s -o %s %s"};
    template_values v = someValues(0);
    // Blanks, quotes, a semicolon and a command substitution all stay plain characters of a single
    // argument. This works because the template line is split into arguments before the values go
    // in; splitting the filled text would cut this path at its blanks.
    const std::string odd = "/tmp/my scores; rm -rf ~ \"quoted\" $(touch x) 'single'/cantorello_out.xml";
    v.convertValues = {"/usr/bin/python 3", "/opt/ly dir/musicxml2ly", "/tmp/a\"b/cantorello_translated.ly", odd};
    const auto filled = fillTemplate(lines, v);
    EXPECT_EQ(filled.convertArguments,
              (std::vector<std::string>{"/usr/bin/python 3", "/opt/ly dir/musicxml2ly", "-o",
                                        "/tmp/a\"b/cantorello_translated.ly", odd}));
}

TEST(CommandLine, SplitsAtBlanksAndKeepsQuotedParts) {
    struct split_case {
        const char *line;
        std::vector<std::string> args;
    };
    // Quotes group characters but do not end an argument, so -o\"x y\"z gives the single argument
    // -ox yz. An empty pair of quotes still counts as an argument, while a line of blanks gives
    // none. A backslash before a quote inside quotes keeps that quote as a character.
    const std::vector<split_case> cases = {
        {"a  b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"-o\"x y\"z", {"-ox yz"}},
        {"\"\"", {""}},
        {"\"a \\\"q\\\" b\"", {"a \"q\" b"}},
        {"   ", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(splitArguments(c.line), c.args) << c.line;
    // %%s stands for a literal %s and uses up no value, so the third value goes to the last mark:
    // four arguments come from three values.
    EXPECT_EQ(fillArguments("%s -x=%s %%s %s", {"a b", "c;d", "e"}),
              (std::vector<std::string>{"a b", "-x=c;d", "%s", "e"}));
}

namespace {

// Stands in for the lines of the bar marks file. The cases below keep a pointer to it, so it has
// to outlive them, which it does at namespace scope.
const std::vector<std::string> someBars = {"barmarks = {", "s4 s4 s4 s4 ", "}"};

// What the rhythm staff is given when it is made: its name and its grey.
std::string rhythmStaffWith() {
    std::string with = "\\with { instrumentName = \"keys\" shortInstrumentName = \"keys\"";
    // The order of the names matters, because the adapted line is compared as one string: a grob
    // added or moved in the adaptation must be added or moved here too.
    for (const char *grob : {"StaffSymbol", "Clef", "TimeSignature", "KeySignature", "BarLine", "NoteHead", "Stem",
                             "Flag", "Beam", "Dots", "Rest", "MultiMeasureRest", "Tie", "Script", "InstrumentName"})
        with += std::string(" \\override ") + grob + ".color = #grey";
    return with + " }";
}

// One row of the table: converter lines in, adapted lines out. A null bars pointer means that
// there is no bar marks file, and the rule text is printed when the row fails. The bars are not
// copied, so the pointer must stay valid while the row is in use.
struct adaptation_case {
    const char *rule;
    std::vector<std::string> translated;
    const std::vector<std::string> *bars;
    std::vector<std::string> expected;
};

// One case per rule of the adaptation, on converter output cut down to what
// the rule acts on.
std::vector<adaptation_case> adaptationCases() {
    // Lengths in the grace case: d16 e16 last an eighth, the longest opening. The voice opening on
    // a single 32nd is padded in front with s16., which is 3/32, and 3/32 + 1/32 = 1/8. The voice
    // without grace notes and the bar marks get a full s8. In the beam case the first voice opens
    // new beams while one is still open, so its main beams go and \autoBeamOn comes in; the second
    // voice closes each beam and stays as it is.
    return {
        {"the bar marks, the links, the stems, the rhythm voice's clef and override, the bar-mark voice",
         {
             "\\version \"2.24.1\"",
             "\\pointAndClickOff",
             "PartPOneVoiceOne =  \\relative c' {",
             "    \\stemUp c4 \\stemDown d4 \\U e2 }",
             "PartCantorelloMusicXMLPartIdVoiceOne =  \\relative f' {",
             "    \\staffLines \"\" 2 \\U f4 \\stemUp f4 \\U f2 }",
             "PartCantorelloMusicXMLPartIdVoiceTwo =  \\relative f' {",
             "    \\stemUp f1 }",
             "\\score {",
             "    <<",
             "        \\context Voice = \"PartCantorelloMusicXMLPartIdVoiceOne\" {  \\PartCantorelloMusicXMLPartIdVoiceOne }",
             "        >>",
             "    \\layout {}",
             "    }",
         },
         &someBars,
         {
             "barmarks = {",
             "s4 s4 s4 s4 ",
             "}",
             "\\version \"2.24.1\"",
             "PartPOneVoiceOne =  \\relative c' {",
             "     c4  d4 \\U e2 }",
             "PartCantorelloMusicXMLPartIdVoiceOne =  \\relative f' {",
             "    \\clef \"percussion\" \\staffLines \"\" 2 OVR\\U  f4 \\stemUp f4 \\U f2 }",
             "PartCantorelloMusicXMLPartIdVoiceTwo =  \\relative f' {",
             "     f1 }",
             "\\score {",
             "    <<",
             "        \\context Voice = \"PartCantorelloMusicXMLPartIdVoiceOne\" {  \\PartCantorelloMusicXMLPartIdVoiceOne }",
             "\\context Voice = barmarks { \\barmarks }",
             "        >>",
             "    \\layout {}",
             "    }",
         }},
        {"a rhythm voice context spread over lines: the bar marks follow the line that closes it",
         {"\\score {", "  \\context Voice = \"v\" {", "    \\PartCantorelloMusicXMLPartIdVoiceOne", "  }", "  >>", "}"},
         nullptr,
         {"\\score {", "  \\context Voice = \"v\" {", "    \\PartCantorelloMusicXMLPartIdVoiceOne", "  }",
          "\\context Voice = barmarks { \\barmarks }", "  >>", "}"}},
        {"without a bar-marks file nothing goes in front of \\version",
         {"\\version \"2.24.1\"", "\\pointAndClickOff", "PartPOneVoiceOne =  \\relative c' {", "    c1 }"},
         nullptr,
         {"\\version \"2.24.1\"", "PartPOneVoiceOne =  \\relative c' {", "    c1 }"}},
        {"two multi-staff parts: staves named after their part, each \\change to its own part's staff (also "
         "when the line breaks after \\change), a staff without a voice kept alive with its part's key",
         {
             "PartPOneVoiceOne =  \\relative c'' {",
             "    \\clef \"treble\" \\key d \\major c4 \\change Staff=\"2\" c,4 \\change",
             "    Staff=\"1\" c'2 }",
             "PartPTwoVoiceOne =  \\relative c {",
             "    \\clef \"bass\" \\key g \\major c4 \\change Staff=\"1\" c'4 \\change Staff=\"2\" c,2 }",
             "\\score {",
             "    <<",
             "        \\new PianoStaff",
             "        <<",
             "            \\context Staff = \"1\" << ",
             "                \\context Voice = \"PartPOneVoiceOne\" {  \\PartPOneVoiceOne }",
             "                >> \\context Staff = \"2\" <<",
             "                >>",
             "            >>",
             "        \\new PianoStaff",
             "        <<",
             "            \\context Staff = \"1\" << ",
             "                >> \\context Staff = \"2\" <<",
             "                \\context Voice = \"PartPTwoVoiceOne\" {  \\PartPTwoVoiceOne }",
             "                >>",
             "            >>",
             "        >>",
             "    }",
         },
         nullptr,
         {
             "PartPOneVoiceOne =  \\relative c'' {",
             "    \\clef \"treble\" \\key d \\major c4 \\change Staff=\"PartPOne-2\" c,4 \\change",
             "    Staff=\"PartPOne-1\" c'2 }",
             "PartPTwoVoiceOne =  \\relative c {",
             "    \\clef \"bass\" \\key g \\major c4 \\change Staff=\"PartPTwo-1\" c'4 \\change "
             "Staff=\"PartPTwo-2\" c,2 }",
             "\\score {",
             "    <<",
             "        \\new PianoStaff",
             "        <<",
             "            \\context Staff = \"PartPOne-1\" << ",
             "                \\context Voice = \"PartPOneVoiceOne\" {  \\PartPOneVoiceOne }",
             "                >> \\context Staff = \"PartPOne-2\" << \\new Voice { \\key d \\major \\skip "
             "\\PartPOneVoiceOne }",
             "                >>",
             "            >>",
             "        \\new PianoStaff",
             "        <<",
             "            \\context Staff = \"PartPTwo-1\" << \\new Voice { \\key g \\major \\skip "
             "\\PartPTwoVoiceOne } ",
             "                >> \\context Staff = \"PartPTwo-2\" <<",
             "                \\context Voice = \"PartPTwoVoiceOne\" {  \\PartPTwoVoiceOne }",
             "                >>",
             "            >>",
             "        >>",
             "    }",
         }},
        {"grace notes open the first measure: every voice, the bar marks too, opens on grace notes or a grace "
         "skip of the longest opening grace length after its clef, key and time; lyrics are not voices",
         {
             "\\version \"2.24.1\"",
             "PartPOneVoiceOne =  \\relative d'' {",
             "    \\clef \"treble\" \\time 4/4 \\key c \\major | % 1",
             "    \\grace { d16 [ e16 ] } c4 c2. }",
             "PartPOneVoiceTwo =  \\relative d' {",
             "    \\time 4/4 \\grace",
             "    { <d f>32 } c4 c2. }",
             "PartPTwoVoiceOne =  \\relative c {",
             "    \\clef \"bass\" \\time 4/4 \\key c \\major | % 1",
             "    c1 }",
             "PartPTwoVoiceOneLyricsOne =  \\lyricmode { la }",
         },
         &someBars,
         {
             "barmarks = {",
             "\\grace { s8 } s4 s4 s4 s4 ",
             "}",
             "\\version \"2.24.1\"",
             "PartPOneVoiceOne =  \\relative d'' {",
             "    \\clef \"treble\" \\time 4/4 \\key c \\major | % 1",
             "    \\grace { d16 [ e16 ] } c4 c2. }",
             "PartPOneVoiceTwo =  \\relative d' {",
             "    \\time 4/4 \\grace",
             "    { s16. <d f>32 } c4 c2. }",
             "PartPTwoVoiceOne =  \\relative c {",
             "    \\clef \"bass\" \\time 4/4 \\key c \\major | % 1",
             "    \\grace { s8 } c1 }",
             "PartPTwoVoiceOneLyricsOne =  \\lyricmode { la }",
         }},
        {"beams that never end: the voice's written beams go and LilyPond beams it; grace beams, beams across "
         "grace notes and an \\afterGrace stay",
         {
             "PartPOneVoiceOne =  \\relative c'' {",
             "    c8 ( [ d8 ) e8 [ f8 g8 [ \\grace { a16 [ b16 ] } a8 b4 }",
             "PartPTwoVoiceOne =  \\relative c'' {",
             "    c8 [ \\grace { d16 [ e16 ] } d8 ] \\afterGrace { e8 [ } { f16 [ g16 ] } f8 ] g4 }",
         },
         nullptr,
         {
             "PartPOneVoiceOne =  \\relative c'' { \\autoBeamOn",
             "    c8 (  d8 ) e8  f8 g8  \\grace { a16 [ b16 ] } a8 b4 }",
             "PartPTwoVoiceOne =  \\relative c'' {",
             "    c8 [ \\grace { d16 [ e16 ] } d8 ] \\afterGrace { e8 [ } { f16 [ g16 ] } f8 ] g4 }",
         }},
        {"names: the rhythm staff is \"keys\" in grey with the percussion clef, Finale's automatic name and a "
         "name too wide go, the indents make room for the names shown",
         {
             "\\version \"2.24.1\"",
             "PartCantorelloMusicXMLPartIdVoiceOne =  \\relative f' {",
             "    \\clef \"None\" \\time 4/4 f4 f2. }",
             "\\score {",
             "    <<",
             "        \\new Staff",
             "        <<",
             "            \\set Staff.instrumentName = \"MusicXMLPart\"",
             "            \\set Staff.shortInstrumentName = \"MusicXMLPart\"",
             "            \\context Staff << ",
             "                \\context Voice = \"PartPOneVoiceOne\" {  \\PartPOneVoiceOne }",
             "                >>",
             "            >>",
             "        \\new Staff",
             "        <<",
             "            \\set Staff.instrumentName = \"TrumpetinC\"",
             "            \\set Staff.shortInstrumentName = \"TrumpetinCsoloforall\"",
             "            \\context Staff << ",
             "                \\context Voice = \"PartPTwoVoiceOne\" {  \\PartPTwoVoiceOne }",
             "                >>",
             "            >>",
             "        \\new DrumStaff",
             "        <<",
             "            \\set DrumStaff.instrumentName = \"_X_\"",
             "            \\set DrumStaff.shortInstrumentName = \"_X_\"",
             "            \\context DrumStaff << ",
             "                \\context DrumVoice = \"PartCantorelloMusicXMLPartIdVoiceOne\" {  "
             "\\PartCantorelloMusicXMLPartIdVoiceOne }",
             "                >>",
             "            >>",
             "        >>",
             "    }",
         },
         nullptr,
         {
             "\\version \"2.24.1\"",
             "\\paper { indent = #(max indent (* 15.4 staff-space)) short-indent = #(* 6.5 staff-space) }",
             "PartCantorelloMusicXMLPartIdVoiceOne =  \\relative f' {",
             "    \\clef \"percussion\" \\time 4/4 f4 f2. }",
             "\\score {",
             "    <<",
             "        \\new Staff",
             "        <<",
             "            \\context Staff << ",
             "                \\context Voice = \"PartPOneVoiceOne\" {  \\PartPOneVoiceOne }",
             "                >>",
             "            >>",
             "        \\new Staff \\with { instrumentName = \"TrumpetinC\" }",
             "        <<",
             "            \\context Staff << ",
             "                \\context Voice = \"PartPTwoVoiceOne\" {  \\PartPTwoVoiceOne }",
             "                >>",
             "            >>",
             "        \\new DrumStaff " + rhythmStaffWith(),
             "        <<",
             "            \\context DrumStaff << ",
             "                \\context DrumVoice = \"PartCantorelloMusicXMLPartIdVoiceOne\" {  "
             "\\PartCantorelloMusicXMLPartIdVoiceOne }",
             "\\context Voice = barmarks { \\barmarks }",
             "                >>",
             "            >>",
             "        >>",
             "    }",
         }},
    };
}

}  // namespace

TEST(SourceAdaptation, EachRuleOnTheConvertersOutput) {
    // OVR stands for the override text of the template. It shows up only in the first row, in
    // front of the first \U of the rhythm voice and not of the second; the other rows have no \U
    // in that voice. Lines are compared with their blanks, so the double blanks left by removed
    // commands belong to the expected text.
    for (const adaptation_case &c : adaptationCases())
        EXPECT_EQ(adaptSource(c.translated, c.bars, "OVR"), c.expected) << c.rule;
}

TEST(SourceAdaptation, TheFingerprintShowsEveryRuleAtWork) {
    // Every rule acts on the fingerprint's sample, so that a rule that
    // writes otherwise changes the fingerprint, and with it the cache key.
    const std::string &f = adaptationFingerprint();
    // Each string is the trace of a rule that adds or rewrites something. The longest opening
    // grace length in the sample is a sixteenth: the voice that opens on d32 is padded with s32,
    // as 1/32 + 1/32 = 1/16, while a voice without grace notes and the voice that keeps an empty
    // staff alive get the whole s16. A new rule needs its own trace here and a place in the
    // sample.
    for (const char *mark : {"barmarks = {", "\\context Voice = barmarks { \\barmarks }", "\\autoBeamOn",
                             "Staff=\"PartPOne-2\"", "\\change Staff=\"PartPTwo-1\"", "\\context Staff = \"PartPTwo-2\"",
                             "\\new Voice { \\grace { s16 } \\skip \\PartPOneVoiceOne }", "\\grace { s32 d32 }", "\\grace { s16 } f4",
                             "\\clef \"percussion\"", "instrumentName = \"keys\"", "shortInstrumentName = \"Pno\"",
                             "\\paper {", "\\override NoteHead.color = #grey \\U"})
        EXPECT_NE(f.find(mark), std::string::npos) << mark << "\n" << f;
    // These are the traces of rules that remove or replace something, so here finding the string
    // is the failure.
    for (const char *gone : {"\\pointAndClickOff", "\\stemUp", "\"MusicXMLPart\"", "named at length", "\"_X_\"", "\"None\""})
        EXPECT_EQ(f.find(gone), std::string::npos) << gone << "\n" << f;
}

TEST(SourceAdaptation, TheCacheKeyCoversTheAdaptation) {
    // The key is computed before the converter runs; pages engraved from a
    // source that an earlier program adapted otherwise must not be taken
    // from the cache: the key runs on over the adaptation's fingerprint.
    const fs::path dir = fs::temp_directory_path() / ("key-" + std::to_string(::getpid()));
    // Starts from an empty folder, so that pages or settings left by an earlier run cannot turn
    // this layout into a cache hit.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The bar marks file is part of the key, so it has to exist before the layout starts.
    std::ofstream(dir / "cantorello_out_bars.ly") << "barmarks = {\n}\n";
    engraver e(dir, CANTORELLO_PROGRAM_DIR);
    // Replaces the outside programs with a runner that starts nothing and hands back a default
    // result, so the test needs no LilyPond installed.
    e.setRunner([](const std::vector<std::string> &, const fs::path &, const process_options &) { return process_result{}; });
    std::vector<view_event> events;
    // The writer reports success through the state of the stream after the write. The event list
    // is empty, as only the key matters here. The setting file and the checksum are expected even
    // though the layout itself fails.
    const layout_outcome outcome = e.newLayout(
        1000, 700, 0, [](const fs::path &p) { return static_cast<bool>(std::ofstream(p) << "<score-partwise/>"); },
        events);
    EXPECT_FALSE(outcome.ok) << "the converter does not start";
    std::vector<std::string> commands;
    // Takes the commands back from the setting file as the engraver wrote them. Cutting at the
    // first colon leaves later colons in a path alone. value_or returns the vector by value, so
    // the loop does not refer to the optional, which is gone by then.
    for (const std::string &line : readTextLines(dir / "cantorello_setting.ly").value_or(std::vector<std::string>{}))
        if (line.starts_with("%%%%translate_")) commands.push_back(line.substr(line.find(':') + 1));
    // Stops the test if a command line is missing, since the key computed below would then differ
    // for a reason that has nothing to do with the adaptation.
    ASSERT_EQ(commands.size(), 2u);
    // The order has to be that of the engraver, score, settings, bar marks and then the commands,
    // because the checksum depends on the order of its bytes.
    const std::uint64_t withoutAdaptation = layoutChecksum(
        {dir / "cantorello_out.xml", dir / "cantorello_setting.ly", dir / "cantorello_out_bars.ly"}, commands);
    // Feeding the first key back in as the start value continues the same checksum, as if the
    // fingerprint stood right behind the second command.
    EXPECT_EQ(outcome.checksum, crc64Update(withoutAdaptation, adaptationFingerprint()));
    fs::remove_all(dir);
}

TEST(TextFiles, HonourByteOrderMarks) {
    const fs::path dir = fs::temp_directory_path() / ("bom-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The literal is split after the mark because a hex escape takes in as many hex digits as
    // follow, and the letter a is one. The \r before the line break must not show up in the line
    // read.
    std::ofstream(dir / "utf8.ly", std::ios::binary) << "\xEF\xBB\xBF" "a\r\nb\n";
    // "é\n" in UTF-16 LE, then "x" in UTF-16 BE.
    std::ofstream(dir / "le.ly", std::ios::binary) << std::string("\xFF\xFE\xE9\x00\n\x00", 6);
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end: two bytes of mark, then 00 and x for one character.
    std::ofstream(dir / "be.ly", std::ios::binary) << std::string("\xFE\xFF\x00x", 4);
    EXPECT_EQ(readTextLines(dir / "utf8.ly"), (std::vector<std::string>{"a", "b"}));
    // Lines come back in UTF-8 whatever the file used: the single unit 00E9 turns into the two
    // bytes C3 A9. The line break at the end adds no empty last line.
    EXPECT_EQ(readTextLines(dir / "le.ly"), (std::vector<std::string>{"\xC3\xA9"}));
    // A last line without a line break still counts as a line.
    EXPECT_EQ(readTextLines(dir / "be.ly"), (std::vector<std::string>{"x"}));
    // A file that cannot be read gives no value at all, which callers can tell apart from a file
    // without lines.
    EXPECT_FALSE(readTextLines(dir / "none.ly").has_value());
    fs::remove_all(dir);
}
