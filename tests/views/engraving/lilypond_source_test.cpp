// The LilyPond texts of the engraving: the setting file from the template,
// the command lines, the cache key and the adaptation of the converter's
// source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "views/engraving/crc64.h"
#include "views/engraving/lilypond_source.h"
#include "views/engraving/text_files.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

std::vector<std::string> programTemplate() {
    auto lines = readTextLines(fs::path(CANTORELLO_SOURCE_DIR) / "data" / "cantorello_setting_template.ly");
    EXPECT_TRUE(lines.has_value());
    return lines.value_or(std::vector<std::string>{});
}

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
    EXPECT_EQ(crc64Update(0, ""), 0u);
    EXPECT_NE(crc64Update(0, "a"), 0u);
}

TEST(Crc64, LayoutKeyRunsOverFilesThenTextsAndSkipsMissingFiles) {
    const fs::path dir = fs::temp_directory_path() / ("crc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "a.xml", std::ios::binary) << "<score/>";
    std::ofstream(dir / "b.ly", std::ios::binary) << "\\paper {}\n";
    const std::uint64_t key =
        layoutChecksum({dir / "a.xml", dir / "b.ly", dir / "missing.ly"}, {"convert cmd", "engrave cmd"});
    EXPECT_EQ(key, crc64Update(0, "<score/>\\paper {}\nconvert cmdengrave cmd"));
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
    for (const auto &[zoom, staffLine] : std::vector<zoom_case>{{-3, "#(set-global-staff-size 14)"},
                                                                {0, "#(set-global-staff-size 20)"},
                                                                {3, "#(set-global-staff-size 26)"},
                                                                {9, "#(set-global-staff-size 26)"},
                                                                {-7, "#(set-global-staff-size 14)"}}) {
        const auto filled = fillTemplate(lines, someValues(zoom));
        std::vector<std::string> staff;
        bool paper = false;
        for (const auto &l : filled.settingLines) {
            if (l.starts_with("#(set-global-staff-size")) staff.push_back(l);
            if (l.starts_with("#(set! paper-alist")) {
                paper = true;
                EXPECT_NE(l.find("(* 1024 bp)"), std::string::npos) << l;
                EXPECT_NE(l.find("(* 700 bp)"), std::string::npos) << l;
                EXPECT_EQ(l.find("%d"), std::string::npos) << l;
            }
            EXPECT_FALSE(l.starts_with("%%%%%%%%override")) << "the override line is not written";
        }
        EXPECT_EQ(staff, std::vector<std::string>{staffLine}) << "zoom " << zoom;
        EXPECT_TRUE(paper);
    }
}

TEST(Template, CommandsAreFilledAsTextAndAsArgumentLists) {
    const std::vector<std::string> lines = {
        "%%%%%%%%override Cantorello:\\override NoteHead.color = #red ",
        "%%%%%%%%translate_xml_to_ly:%s %s -o %s %s",
        "%%%%%%%%translate_ly_to_png:\"%s\" -dresolution=72 -o %s -dinclude-settings=%s %s",
        "\\header { tagline = ##f }",
    };
    const auto filled = fillTemplate(lines, someValues(0));
    EXPECT_EQ(filled.overrideText, "\\override NoteHead.color = #red ");
    EXPECT_EQ(filled.convertCommand,
              "/usr/bin/python3 /opt/ly/musicxml2ly -o /c/cantorello_translated.ly /c/cantorello_out.xml");
    EXPECT_EQ(filled.engraveCommand, "\"/opt/ly/lilypond\" -dresolution=72 -o /c/cantorello_out "
                                     "-dinclude-settings=/c/cantorello_setting.ly /c/cantorello_out.ly");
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
    const std::vector<split_case> cases = {
        {"a  b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"-o\"x y\"z", {"-ox yz"}},
        {"\"\"", {""}},
        {"\"a \\\"q\\\" b\"", {"a \"q\" b"}},
        {"   ", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(splitArguments(c.line), c.args) << c.line;
    EXPECT_EQ(fillArguments("%s -x=%s %%s %s", {"a b", "c;d", "e"}),
              (std::vector<std::string>{"a b", "-x=c;d", "%s", "e"}));
}

TEST(SourceAdaptation, PreparesTheConvertersOutput) {
    const std::vector<std::string> translated = {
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
    };
    const std::vector<std::string> bars = {"barmarks = {", "s4 s4 s4 s4 ", "}"};
    const std::vector<std::string> expected = {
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
    };
    EXPECT_EQ(adaptSource(translated, &bars, "OVR"), expected);

    // A rhythm voice context spread over lines: the bar marks follow the
    // line that closes it.
    const std::vector<std::string> spread = {"\\score {", "  \\context Voice = \"v\" {",
                                             "    \\PartCantorelloMusicXMLPartIdVoiceOne", "  }", "  >>", "}"};
    EXPECT_EQ(adaptSource(spread, nullptr, ""),
              (std::vector<std::string>{"\\score {", "  \\context Voice = \"v\" {",
                                        "    \\PartCantorelloMusicXMLPartIdVoiceOne", "  }",
                                        "\\context Voice = barmarks { \\barmarks }", "  >>", "}"}));

    // Without a bar-marks file nothing goes in front of "\version".
    const auto withoutBars = adaptSource(translated, nullptr, "OVR");
    ASSERT_FALSE(withoutBars.empty());
    EXPECT_EQ(withoutBars.front(), "\\version \"2.24.1\"");
}

TEST(TextFiles, HonourByteOrderMarks) {
    const fs::path dir = fs::temp_directory_path() / ("bom-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "utf8.ly", std::ios::binary) << "\xEF\xBB\xBF" "a\r\nb\n";
    // "é\n" in UTF-16 LE, then "x" in UTF-16 BE.
    std::ofstream(dir / "le.ly", std::ios::binary) << std::string("\xFF\xFE\xE9\x00\n\x00", 6);
    std::ofstream(dir / "be.ly", std::ios::binary) << std::string("\xFE\xFF\x00x", 4);
    EXPECT_EQ(readTextLines(dir / "utf8.ly"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(readTextLines(dir / "le.ly"), (std::vector<std::string>{"\xC3\xA9"}));
    EXPECT_EQ(readTextLines(dir / "be.ly"), (std::vector<std::string>{"x"}));
    EXPECT_FALSE(readTextLines(dir / "none.ly").has_value());
    fs::remove_all(dir);
}
