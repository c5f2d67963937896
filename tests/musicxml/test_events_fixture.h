// Tiny scores for the event tests: notes written as short strings, one
// vector of measures per part, and a compact text of the compiled events.
#pragma once

#include "test_expand_fixture.h"

#include <string>
#include <vector>

namespace events_fixture {

using compile_fixture::cat;

// A pitched note: step, octave and length in quarters (divisions per
// quarter as the score declares). `extra` goes inside <note> after <voice>.
inline std::string n(const std::string& step, int octave, int duration, const std::string& extra = "",
                     const std::string& before = "", int alter = 0, int voice = 1) {
    std::string p = cat("<step>", step, "</step>");
    if (alter) p += cat("<alter>", std::to_string(alter), "</alter>");
    p += cat("<octave>", std::to_string(octave), "</octave>");
    return cat("<note>", before, "<pitch>", p, "</pitch><duration>", std::to_string(duration), "</duration><voice>",
               std::to_string(voice), "</voice>", extra, "</note>");
}
inline std::string chord(const std::string& step, int octave, int duration, const std::string& extra = "") {
    return n(step, octave, duration, extra, "<chord/>");
}
inline std::string rest(int duration) {
    return cat("<note><rest/><duration>", std::to_string(duration), "</duration><voice>1</voice></note>");
}
inline std::string backup(int duration) {
    return cat("<backup><duration>", std::to_string(duration), "</duration></backup>");
}
inline const std::string tie_start = "<tie type=\"start\"/>";
inline const std::string tie_stop = "<tie type=\"stop\"/>";

struct score_options {
    std::string time = "4/4";
    int divisions = 1;
    int fifths = 0;
    std::string first_attributes;  // more children of the first attributes
};

inline std::string score(const std::vector<std::vector<std::string>>& parts, const score_options& o = {}) {
    const auto slash = o.time.find('/');
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\">\n<part-list>\n";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += cat("<score-part id=\"P", std::to_string(i + 1), "\"><part-name>Part", std::to_string(i + 1),
                   "</part-name></score-part>\n");
    out += "</part-list>\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += cat("<part id=\"P", std::to_string(i + 1), "\">\n");
        for (std::size_t k = 0; k < parts[i].size(); ++k) {
            out += cat("<measure number=\"", std::to_string(k + 1), "\">");
            if (k == 0)
                out += cat("<attributes><divisions>", std::to_string(o.divisions), "</divisions><key><fifths>",
                           std::to_string(o.fifths), "</fifths></key><time><beats>", o.time.substr(0, slash),
                           "</beats><beat-type>", o.time.substr(slash + 1), "</beat-type></time>",
                           o.first_attributes, "</attributes>");
            out += cat(parts[i][k], "</measure>\n");
        }
        out += "</part>\n";
    }
    out += "</score-partwise>\n";
    return out;
}

// A score of one part.
inline std::string score1(const std::vector<std::string>& measures, const score_options& o = {}) {
    return score({measures}, o);
}

inline std::string description(const std::string& ornaments, int parts = 1) {
    std::string out = "PARTS :\n";
    for (int i = 1; i <= parts; ++i) out += cat("P", std::to_string(i), ":played/visible\n");
    return cat(out, "ORNAMENTS :\n", ornaments);
}

// One event as "N 1.0/0-1.12/0 p60": N note, o ornament note or arpeggio
// member, c control; start measure.time/order, end measure.time/order, pitch.
inline std::string brief(const musicxml::musicxmlevent& e) {
    return cat(e.is_note ? "N " : (e.order == -128 ? "c " : "o "), std::to_string(e.start_measure), ".",
               std::to_string(e.start_time), "/", std::to_string(e.order), "-", std::to_string(e.end_measure), ".",
               std::to_string(e.end_time), "/", std::to_string(e.end_order), " p", std::to_string(e.pitch));
}

// The events of the list but the closing blank one, joined by "; ".
inline std::string brief_all(const musicxml::musicxmlcompile& c) {
    std::string out;
    for (std::size_t i = 0; i + 1 < c.events.size(); ++i) {
        if (!out.empty()) out += "; ";
        out += brief(c.events[i]);
    }
    return out;
}

}  // namespace events_fixture
