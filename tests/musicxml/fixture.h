// Small scores for the reader and normalisation tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "musicxmlread.h"

// A one-part score whose first measure holds `body`.
inline std::string one_measure(const std::string& body, const std::string& number = "1") {
    return "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>P</part-name>"
           "</score-part></part-list><part id=\"P1\"><measure number=\"" +
           number + "\">" + body + "</measure></part></score-partwise>";
}

inline musicxml::score_partwise load_text(const std::string& xml) {
    musicxml::load_result r = musicxml::load_score_from_bytes(xml);
    EXPECT_TRUE(r.score) << r.reason;
    return r.score ? *r.score : musicxml::score_partwise{};
}

// The elements of the first measure of a one-measure score.
inline std::vector<musicxml::measure_element> elements_of(const std::string& body) {
    musicxml::score_partwise s = load_text(one_measure(body));
    if (s.parts.empty() || s.parts[0].measures.empty()) return {};
    return s.parts[0].measures[0].elements;
}

inline musicxml::note note_of(const std::string& note_body) {
    auto e = elements_of("<note>" + note_body + "</note>");
    EXPECT_EQ(e.size(), 1u);
    return e.empty() ? musicxml::note{} : e[0].note.get();
}
