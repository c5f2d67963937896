/*
 * Fills a setting template and rewrites a converter's LilyPond source, both as lists of lines.
 * Filling sorts the template's lines by how they begin, into settings, the override text and two
 * commands. Adapting walks the source once with two states, whether a line belongs to the rhythm
 * voice and how far the score block has been read, then hands the whole result to applyScoreRules.
 * The fingerprint is that same adaptation run on a fixed sample.
 */
#include "lilypond_source.h"

#include <algorithm>
#include <string_view>

#include "lilypond_source_rules.h"
#include "text_files.h"

namespace cantorello::engraving {

namespace {

// The search goes on behind the text just put in. Below, the replacement for \staffLines contains
// the very text it replaces, and searching it again would never end.
void replaceAll(std::string &text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

void removeAll(std::string &text, std::string_view what) { replaceAll(text, what, ""); }

}  // namespace

filled_template fillTemplate(const std::vector<std::string> &templateLines, const template_values &values) {
    filled_template out;
    const int zoom = std::clamp(values.zoom, -3, 3);
    // Counts the staff size lines from -3 up, so the first belongs to zoom -3, the fourth to 0 and
    // the seventh to 3. The clamp above makes a zoom of 9 pick the seventh rather than none.
    int staffCounter = -3;
    const std::string_view overridePrefix = overrideMarker;
    const std::string_view convertPrefix = convertMarker;
    const std::string_view engravePrefix = engraveMarker;

    for (const auto &line : templateLines) {
        std::string_view l = line;
        if (l.starts_with(overridePrefix)) {
            out.overrideText = std::string(l.substr(overridePrefix.size()));
        } else if (l.starts_with(convertPrefix) || l.starts_with(engravePrefix)) {
            // Both markers are 28 characters long, so the length of the convert marker serves for
            // either line; once filled, the command starts at 28 - 4 = 24.
            const bool convert = l.starts_with(convertPrefix);
            const auto &fill = convert ? values.convertValues : values.engraveValues;
            std::string written = fillFormat(l, fill);
            // The eight "%" of the marker are four once filled.
            std::string command = written.substr(convertPrefix.size() - 4);
            // Split from the unfilled line, so that a path with a blank in it stays one argument.
            std::vector<std::string> args = fillArguments(l.substr(convertPrefix.size()), fill);
            if (convert) {
                out.convertCommand = std::move(command);
                out.convertArguments = std::move(args);
            } else {
                out.engraveCommand = std::move(command);
                out.engraveArguments = std::move(args);
            }
            // The filled line still begins with "%", which makes it a comment to LilyPond.
            out.settingLines.push_back(std::move(written));
        } else if (l.starts_with("#(set-global-staff-size")) {
            if (staffCounter == zoom) out.settingLines.push_back(line);
            ++staffCounter;
        } else if (l.starts_with("#(set! paper-alist")) {
            out.settingLines.push_back(fillFormat(l, std::vector<long long>{values.width, values.height}));
        } else {
            out.settingLines.push_back(line);
        }
    }
    return out;
}

std::vector<std::string> adaptSource(const std::vector<std::string> &translatedLines,
                                     const std::vector<std::string> *barLines,
                                     const std::string &overrideText) {
    std::vector<std::string> out;
    out.reserve(translatedLines.size() + (barLines ? barLines->size() : 0) + 1);
    bool inVoice = false;
    bool overridePending = true;
    int scoreStage = 0;
    const std::string rhythmVoice = rhythmVoiceName;

    for (std::string line : translatedLines) {
        if (line.starts_with("\\version") && barLines)
            out.insert(out.end(), barLines->begin(), barLines->end());
        if (line.find("PartCantorelloMusicXMLPartIdVoiceTwo") != std::string::npos) inVoice = false;
        if (line.starts_with("\\pointAndClickOff")) continue;

        const bool scoreLine = line.starts_with("\\score");
        if (scoreLine)
            inVoice = false;
        else if (line.starts_with(rhythmVoice))
            inVoice = true;

        // Lines from the rhythm voice's definition up to its second voice or \score come here.
        // They keep their stem commands and do not move the score stage.
        if (inVoice) {
            // The converter's \clef "None" stays in front of the new clef for now; applyScoreRules
            // turns it into "percussion" as well.
            replaceAll(line, "\\staffLines \"\" 2", "\\clef \"percussion\" \\staffLines \"\" 2");
            if (overridePending) {
                size_t u = line.find("\\U");
                if (u != std::string::npos) {
                    // With "\override NoteHead.color = #grey " the music "\U f4" becomes
                    // "\override NoteHead.color = #grey \U  f4". The override text must bring its
                    // own closing blank, and later "\U" stay as they are.
                    line.replace(u, 2, overrideText + "\\U ");
                    overridePending = false;
                }
            }
            out.push_back(std::move(line));
            continue;
        }

        removeAll(line, "\\stemUp");
        removeAll(line, "\\stemDown");
        // Stage 0 waits for \score, 1 for the line that uses the rhythm voice (the backslash tells
        // the use from the quoted name), 2 for the brace that closes it, and 3 puts the bar-mark
        // voice before the next line. In the sample below, the DrumVoice line holds its own "}",
        // so the stage goes from 1 to 3 and the new voice lands before the following ">>".
        switch (scoreStage) {
        case 0:
            if (scoreLine) scoreStage = 1;
            break;
        case 1:
            // LilyPond's converter closes the rhythm voice's context on the
            // line that names it; the bar marks must follow inside the same
            // simultaneous music, not after the score's \layout.
            if (line.find("\\" + rhythmVoice) != std::string::npos)
                scoreStage = line.find('}') != std::string::npos ? 3 : 2;
            break;
        case 2:
            if (line.find('}') != std::string::npos) scoreStage = 3;
            break;
        case 3:
            out.emplace_back("\\context Voice = barmarks { \\barmarks }");
            scoreStage = 4;
            break;
        default:
            break;
        }
        out.push_back(std::move(line));
    }
    // Comes last because these rules read words across line ends and need the complete text, with
    // the bar marks and their voice already in it. It can add or drop lines.
    applyScoreRules(out);
    return out;
}

// Built on the first call and kept. A rule that the sample does not set off leaves the text
// unchanged, so a new rule needs a matching piece of sample.
const std::string &adaptationFingerprint() {
    static const std::string fingerprint = [] {
        const std::vector<std::string> bars = {"barmarks = {", "\\mark \"A\"", "s4 s4 s4 s4 ", "}"};
        // The first voice opens a beam twice and has \change and its staff on two lines. Its grace
        // note is a 16th and the second voice's a 32nd, so the second gets a skip of 1/16 - 1/32 =
        // 1/32 and the rhythm voice one of a 16th. Both pianos use the staff names "1" and "2",
        // with no voice in "2". Of the part names, "MusicXMLPart" is left out as automatic and the
        // organ's as too wide: about 35.5 staff spaces against 30.
        const std::vector<std::string> sample = {
            "\\version \"2.24.1\"",
            "\\pointAndClickOff",
            "PartPOneVoiceOne =  \\relative c' {",
            "    \\clef \"treble\" \\time 4/4 \\grace { d16 } c8 [ \\stemUp d8 e8 [ f8 \\change",
            "    Staff=\"2\" g4 }",
            "PartPTwoVoiceOne =  \\relative c' {",
            "    \\time 4/4 \\grace { d32 } c4 \\change Staff=\"1\" d2. }",
            "PartCantorelloMusicXMLPartIdVoiceOne =  \\relative f' {",
            "    \\clef \"None\" \\staffLines \"\" 2 \\time 4/4 \\U f4 f2. }",
            "\\score {",
            "    <<",
            "        \\new PianoStaff",
            "        <<",
            "            \\set PianoStaff.instrumentName = \"MusicXMLPart\"",
            "            \\set PianoStaff.shortInstrumentName = \"Pno\"",
            "            \\context Staff = \"1\" << \\context Voice = \"PartPOneVoiceOne\" { \\PartPOneVoiceOne }",
            "                >> \\context Staff = \"2\" << >>",
            "            >>",
            "        \\new PianoStaff",
            "        <<",
            "            \\set PianoStaff.instrumentName = \"An organ part named at length\"",
            "            \\context Staff = \"1\" << \\context Voice = \"PartPTwoVoiceOne\" { \\PartPTwoVoiceOne }",
            "                >> \\context Staff = \"2\" << >>",
            "            >>",
            "        \\new DrumStaff",
            "        <<",
            "            \\set DrumStaff.instrumentName = \"_X_\"",
            "            \\context DrumStaff << ",
            "                \\context DrumVoice = \"PartCantorelloMusicXMLPartIdVoiceOne\" {  "
            "\\PartCantorelloMusicXMLPartIdVoiceOne }",
            "                >>",
            "            >>",
            "        >>",
            "    \\layout {}",
            "    }",
        };
        std::string text;
        for (const std::string &line : adaptSource(sample, &bars, "\\override NoteHead.color = #grey ")) text += line + "\n";
        return text;
    }();
    return fingerprint;
}

}  // namespace cantorello::engraving
