// What the engraved-pages tests look at in a layout: ink at the right edge
// of the page images (a system that runs off the page), the names of the
// staff contexts of the LilyPond source, and what LilyPond puts on each
// staff (the working files engraved again with a probe on every staff).
#pragma once

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "views/engraving/note_positions.h"
#include "views/engraving/process.h"
#include "views/engraving/text_files.h"
#include "views/musicxmlscore_model.h"

namespace engravedtest {

namespace fs = std::filesystem;

// Whether a page image has ink (any pixel that is not white) in its
// rightmost hundredth; nullopt when it cannot be read.
inline std::optional<bool> inkAtRightEdge(const fs::path &png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, png.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    const png_uint_32 width = image.width, height = image.height;
    const png_uint_32 edge = std::max<png_uint_32>(1, (width + 99) / 100);
    for (png_uint_32 y = 0; y < height; ++y)
        for (png_uint_32 x = width - edge; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x] != 255) return true;
    return false;
}

// The names given to staff contexts in a LilyPond source, as in
// \context Staff = "1" or \new PianoStaff = "p", in source order.
inline std::vector<std::string> staffContextNames(const std::string &source) {
    static const std::regex named(R"re(\\(?:context|new)\s+(\w*Staff)\s*=\s*"([^"]*)")re");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), named); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[2].str());
    return names;
}

// The names that come more than once.
inline std::vector<std::string> sharedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::vector<std::string> shared;
    for (size_t i = 1; i < names.size(); ++i)
        if (names[i] == names[i - 1] && (shared.empty() || shared.back() != names[i])) shared.push_back(names[i]);
    return shared;
}

struct page_check {
    bool loaded = false;
    int pages = 0;                     // page images LilyPond wrote
    std::vector<int> inkAtEdge;        // pages, from 1, with ink in the rightmost hundredth
    std::vector<int> unreadable;       // page images that could not be read
    std::vector<std::string> shared;   // staff context names given twice
    std::vector<std::string> messages; // message boxes of the layout
    std::string log;
};

// Opens and engraves a score as the score view does for a client area of
// width x height, in a cache folder of its own, and looks at the pages. A
// layout may fail after LilyPond ran (a score without notes has no note
// positions); its pages are looked at all the same.
inline page_check engraveAndCheck(const fs::path &score, const fs::path &cache, int width = 1000, int height = 800) {
    page_check check;
    fs::create_directories(cache);
    cantorello::musicxmlscore_model model(cache, CANTORELLO_PROGRAM_DIR, false);
    cantorello::musicxmlscore_sinks sinks;
    sinks.log = [&check](const std::string &line) { check.log += line + "\n"; };
    sinks.message = [&check](const std::string &text, const std::string &caption) {
        check.messages.push_back(caption + ": " + text);
    };
    model.setSinks(std::move(sinks));
    model.cleanWorkingFiles();
    check.loaded = model.setFile(score);
    if (!check.loaded) return check;
    model.newLayout(width, height, 0);
    for (int p = 1; fs::exists(cache / cantorello::engraving::pageImageName(p)); ++p) {
        check.pages = p;
        const auto ink = inkAtRightEdge(cache / cantorello::engraving::pageImageName(p));
        if (!ink) check.unreadable.push_back(p);
        else if (*ink) check.inkAtEdge.push_back(p);
    }
    const auto source = cantorello::engraving::readBytes(cache / cantorello::engraving::sourceFileName);
    check.shared = sharedNames(staffContextNames(source.value_or("")));
    return check;
}

// LilyPond run again on the working files of `cache`, without writing
// pages, with a probe on every staff that prints a line for each note head,
// "note|<staff>|<name>|<semitones from middle C>", and for each time
// signature, "time|<staff>|<name>". The name is the staff's instrument name
// when it is made, or that of the multi-staff part it belongs to.
inline std::vector<std::string> probeStaves(const fs::path &cache) {
    const std::string probe = R"(\include "cantorello_setting.ly"
#(define (staff-name context)
   (let ((own (ly:context-property context 'instrumentName)))
     (if (null? own) (ly:context-property (ly:context-parent context) 'instrumentName) own)))
#(define (probe context)
   (make-engraver
    (acknowledgers
     ((note-head-interface engraver grob source)
      (let ((pitch (ly:event-property (event-cause grob) 'pitch)))
        (format #t "note|~a|~a|~a\n" (ly:context-id context) (staff-name context)
                (if (ly:pitch? pitch) (ly:pitch-semitones pitch) "none"))))
     ((time-signature-interface engraver grob source)
      (format #t "time|~a|~a\n" (ly:context-id context) (staff-name context))))))
\layout {
  \context { \Staff \consists #probe }
  \context { \DrumStaff \consists #probe }
}
)";
    cantorello::engraving::writeTextLines(cache / "probe_setting.ly", {probe});
    const auto lilypond = cantorello::engraving::findLilypondPrograms(CANTORELLO_PROGRAM_DIR).lilypond;
    const auto result = cantorello::engraving::runProcess(
        {lilypond.string(), "-dno-print-pages", "-dinclude-settings=probe_setting.ly", "-o", "probe",
         cantorello::engraving::sourceFileName},
        cache);
    return result.outLines;
}

}  // namespace engravedtest
