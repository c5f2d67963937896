// Stands in for LilyPond's converter and engraver in the engraving tests:
// it writes what the real programs write (a LilyPond source with the
// rhythm voice, page images and PDFs with a link per note) without running
// anything, and says whether it was asked to stop.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "views/engraving/process.h"
#include "views/engraving/text_files.h"

namespace cantorello::engraving {

namespace fs = std::filesystem;

inline std::string png(int width, int height) {
    std::string h = "\x89PNG\r\n\x1a\n";
    h += std::string("\0\0\0\x0dIHDR", 8);
    for (int v : {width, height})
        for (int shift : {24, 16, 8, 0}) h += static_cast<char>((v >> shift) & 0xFF);
    return h + std::string(40, '\0');
}

inline void write(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

inline std::string argumentAfter(const std::vector<std::string> &argv, const std::string &option) {
    auto it = std::find(argv.begin(), argv.end(), option);
    return it != argv.end() && it + 1 != argv.end() ? *(it + 1) : std::string();
}

// The notes (not rests) of the generated rhythm part of a performed score.
inline int rhythmNotesOf(const std::string &xml) {
    const size_t part = xml.rfind("id=\"CantorelloMusicXMLPartId\"");
    if (part == std::string::npos) return 0;
    const size_t end = xml.find("</part>", part);
    int count = 0;
    for (size_t at = xml.find("<unpitched>", part); at != std::string::npos && at < end;
         at = xml.find("<unpitched>", at + 1))
        ++count;
    return count;
}

// Stands in for the converter and LilyPond: the converter writes a rhythm
// voice of `notes` quarter notes, four a line; LilyPond writes pages of
// `perPage` notes each, with a link per note (or none).
struct fake_lilypond {
    int notes = 6;
    int perPage = 4;
    bool links = true;
    bool converterStarts = true;
    bool converterWrites = true;
    bool engraverStarts = true;
    bool engraverWrites = true;  // false: no page at all (a full disk)
    // How the programs end: at their deadline, or by a signal.
    bool converterTimesOut = false;
    int engraverSignal = 0;
    // Run while "LilyPond" runs (before it writes its pages), with the
    // options it was given: a test can wait there for a stop.
    std::function<void(const fs::path &dir, const process_options &)> whileEngraving;
    std::string pngBytes = png(1000, 700);
    // The converter writes as many notes as the score's rhythm part holds.
    bool notesFromScore = false;
    int conversions = 0;
    int engravings = 0;

    process_result operator()(const std::vector<std::string> &argv, const fs::path &dir,
                              const process_options &options = {}) {
        process_result r;
        if (argv.size() > 1 && fs::path(argv[1]).filename() == "musicxml2ly.py") {
            ++conversions;
            if (!converterStarts) return r;
            r.started = true;
            r.outLines = {"musicxml2ly: Reading MusicXML"};
            if (converterTimesOut) {
                r.timedOut = true;
                return r;
            }
            if (!converterWrites) return r;
            const int count = notesFromScore ? rhythmNotesOf(readBytes(dir / argv.back()).value_or("")) : notes;
            std::string ly = "\\version \"2.24.1\"\n\\pointAndClickOff\n"
                             "PartCantorelloMusicXMLPartIdVoiceOne =  \\relative f' {\n";
            for (int i = 0; i < count; ++i) ly += (i % 4 == 0 ? "    " : "") + std::string("f4 ") + (i % 4 == 3 ? "\n" : "");
            ly += "}\n";
            write(dir / argumentAfter(argv, "-o"), ly);
            return r;
        }
        ++engravings;
        if (!engraverStarts) return r;
        r.started = true;
        if (whileEngraving) whileEngraving(dir, options);
        if (options.stop.stop_requested()) {
            r.cancelled = true;
            return r;
        }
        if (engraverSignal) {
            r.signal = engraverSignal;
            return r;
        }
        r.errLines = {"Processing `cantorello_out.ly'", "Success: compilation successfully completed"};
        if (!engraverWrites) return r;
        // Where the notes lie in the source LilyPond reads.
        const fs::path source = dir / argv.back();
        auto lines = readTextLines(source).value_or(std::vector<std::string>{});
        std::vector<std::pair<int, int>> places;  // line, 0-based column
        bool inVoice = false;
        for (size_t l = 0; l < lines.size(); ++l) {
            if (lines[l].starts_with("PartCantorelloMusicXMLPartIdVoiceOne")) {
                inVoice = true;
                continue;
            }
            for (size_t c = 0; inVoice && c + 1 < lines[l].size(); ++c)
                if (lines[l][c] == 'f' && lines[l][c + 1] == '4') places.emplace_back(static_cast<int>(l + 1), static_cast<int>(c));
        }
        const std::string base = (dir / argumentAfter(argv, "-o")).string();
        // Pages of the size the setting file asks for, when it does.
        const std::string setting = readBytes(dir / "cantorello_setting.ly").value_or("");
        std::vector<int> size;
        for (size_t at = setting.find("(* "); at != std::string::npos && size.size() < 2; at = setting.find("(* ", at + 3)) {
            size_t end = at + 3;
            while (end < setting.size() && setting[end] >= '0' && setting[end] <= '9') ++end;
            if (end > at + 3 && end < setting.size() && setting[end] == ' ')
                size.push_back(std::stoi(setting.substr(at + 3, end - at - 3)));
        }
        const std::string pageBytes = size.size() == 2 && pngBytes == png(1000, 700) ? png(size[0], size[1]) : pngBytes;
        const int pages = std::max(1, (static_cast<int>(places.size()) + perPage - 1) / perPage);
        for (int p = 0; p < pages; ++p) {
            write(base + "-" + std::to_string(p + 1) + ".png", pageBytes);
            std::string pdf = "%PDF-1.4\n1 0 obj <</Type/Page/MediaBox [0 0 1000 700]>>\n";
            for (int i = p * perPage; links && i < std::min<int>((p + 1) * perPage, static_cast<int>(places.size())); ++i) {
                const int x = 100 + 50 * (i % perPage);
                pdf += "<</Type/Annot/Rect [" + std::to_string(x) + " 600 " + std::to_string(x + 10) +
                       " 610.5]/A<</S/URI/URI(textedit://" + source.string() + ":" + std::to_string(places[i].first) +
                       ":" + std::to_string(places[i].second) + ":" + std::to_string(places[i].second + 1) + ")>>>>\n";
            }
            write(base + "-" + std::to_string(p + 1) + ".pdf", pdf + "%%EOF\n");
        }
        return r;
    }
};

// A program folder with the settings template and stand-ins for the
// programs below it, where the engraving looks for them first.
inline void makeProgramFolder(const fs::path &program) {
    fs::create_directories(program / "lilypond" / "bin");
    fs::copy_file(fs::path(CANTORELLO_SOURCE_DIR) / "data" / "cantorello_setting_template.ly",
                  program / "cantorello_setting_template.ly", fs::copy_options::overwrite_existing);
    for (const char *name : {"lilypond", "musicxml2ly.py", "python3"}) {
        write(program / "lilypond" / "bin" / name, "#!/bin/sh\n");
        fs::permissions(program / "lilypond" / "bin" / name, fs::perms::owner_all);
    }
}

// The width and height a PNG's header gives, or 0 x 0.
inline std::pair<int, int> pngSize(const std::string &bytes) {
    if (bytes.size() < 24) return {0, 0};
    auto at = [&bytes](size_t i) {
        return (static_cast<unsigned char>(bytes[i]) << 24) | (static_cast<unsigned char>(bytes[i + 1]) << 16) |
               (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
    };
    return {static_cast<int>(at(16)), static_cast<int>(at(20))};
}

}  // namespace cantorello::engraving
