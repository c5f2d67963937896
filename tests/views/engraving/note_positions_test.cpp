// Finding the notes of the rhythm voice in the LilyPond source, matching
// them with the links of the page PDFs, and the positions file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/engraving/note_positions.h"

using namespace cantorello::engraving;

namespace {

// Comparison by value lets EXPECT_EQ compare whole vectors of keys at once.
struct key {
    int line, column;
    friend bool operator==(const key &, const key &) = default;
};

// Keeps the order of the notes, so comparing the result with a list also checks the order in which
// they were found.
std::vector<key> keysOf(const std::vector<note_position> &notes) {
    std::vector<key> keys;
    for (const auto &n : notes) keys.push_back({n.line, n.column});
    return keys;
}

// Leaves pending at its default, which the tests rely on being true: only a pending note can take
// a link, and conversion to pixels skips it.
note_position pendingAt(int line, int column) {
    note_position n;
    n.line = line;
    n.column = column;
    return n;
}

// Fills the pixel rectangle, not the pdfX1 to pdfY2 fields, and clears pending, so formatPositions
// writes these numbers as they are, without ":error".
note_position locatedAt(int page, int x1, int y1, int x2, int y2, int line, int column) {
    note_position n = pendingAt(line, column);
    n.pending = false;
    n.page = page;
    n.x1 = x1;
    n.y1 = y1;
    n.x2 = x2;
    n.y2 = y2;
    return n;
}

// The rectangle is passed as text so that a test can put malformed numbers into it. The column is
// the link's own 0-based character number, three less than the key of the note it points at.
std::string link(const char *rect, int line, int column) {
    return std::string("<</Type/Annot\n/Rect [") + rect + "]\n/Border [0 0 0]\n/A<</S/URI\n/URI(textedit:///tmp/c/cantorello_out.ly:" +
           std::to_string(line) + ":" + std::to_string(column) + ":" + std::to_string(column + 1) + ")>>\n/Subtype/Link>>endobj\n";
}

}  // namespace

TEST(SourceScan, FindsTheRhythmVoiceNotesKeyedLikeTheirLinks) {
    // As LilyPond's converter writes it: two blanks after "=", plain notes.
    const std::string source =
        "PartPOneVoiceOne =  \\relative c' {\n"
        "    f4 f2 }\n"
        "PartCantorelloMusicXMLPartIdVoiceOne =  \\relative f' {\r\n"
        "    \\clef \"percussion\" \\stopStaff\n"
        "    f4 f8 \\fermata f'8 f2 | % 2\n"
        "    f1 }\n";
    // A plain note is keyed by its own letter: 1-based column + 2, which is
    // the link's 0-based character number + 3. "f'8" is not a note to us.
    EXPECT_EQ(keysOf(scanSource(source)), (std::vector<key>{{5, 7}, {5, 10}, {5, 26}, {6, 7}}));
    EXPECT_TRUE(scanSource("PartCantorelloMusicXMLPartIdVoiceOne = { f4 }").empty()) << "no \\relative";
    // Notes count only below the heading of the rhythm voice; without it even plain ones give
    // nothing.
    EXPECT_TRUE(scanSource("f4 f4").empty());
}

// A tweaked note yields one key, taken from the backslash, and its own letter adds none. In the
// last check the backslash in column 1 gives key 3 and uses up the first f4; the second f4 stands
// in column 42 and gives 44.
TEST(SourceScan, TweakedNotesAreKeyedByTheTweakWithinFiftyOneCountedBytes) {
    const std::string prefix = "PartCantorelloMusicXMLPartIdVoiceOne = \\relative f' {\n";
    struct tweak_case {
        size_t counted;
        std::vector<key> keys;
    };
    // Line 2: "  \tweak" puts the backslash in column 3 (key 5); the counted
    // bytes run without a blank, then " f4" follows.
    for (const auto &c : std::vector<tweak_case>{{0, {{2, 5}}},
                                                 {51, {{2, 5}}},
                                                 // Abandoned: the f is then only a plain note.
                                                 {52, {{2, static_cast<int>(8 + 52 + 2 + 2)}}}}) {
        // With 52 counted bytes the f comes after 8 + 52 characters and a blank, in column 62, so
        // its key as a plain note is 64.
        const std::string line = "  \\tweak" + std::string(c.counted, 'x') + " f4\n";
        EXPECT_EQ(keysOf(scanSource(prefix + line)), c.keys) << c.counted << " counted bytes";
    }
    // Blanks between the tweak's words do not count.
    EXPECT_EQ(keysOf(scanSource(prefix + "\\tweak color #(rgb-color 0.5 0.5 0.5) f4 f4\n")),
              (std::vector<key>{{2, 3}, {2, 44}}));
}

TEST(PdfScan, LinksMatchPendingNotesWithinOneColumn) {
    // Link character 4 is key 7: notes keyed 6, 7 and 8 take it, 5 and 9 do not.
    std::vector<note_position> notes = {pendingAt(20, 5), pendingAt(20, 6), pendingAt(20, 7), pendingAt(20, 8),
                                        pendingAt(20, 9), pendingAt(21, 7)};
    const std::string pdf = "%PDF-1.4\n/MediaBox [0 0 800 500]\n" + link("198.381 420.143 208.154 425.573", 20, 4);
    auto box = scanPdf(pdf, 2, notes);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->x1, 800);
    EXPECT_EQ(box->y1, 500);
    const std::vector<bool> pending = {true, false, false, false, true, true};
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].pending, pending[i]) << "note " << i;
    EXPECT_EQ(notes[1].page, 2);
    // The link's corners are stored in PDF units, apart from the pixel fields, which
    // convertToPixels fills later.
    EXPECT_FLOAT_EQ(notes[1].pdfX1, 198.381f);
    EXPECT_FLOAT_EQ(notes[1].pdfY2, 425.573f);

    // A note matched once keeps its first link.
    scanPdf(link("1 2 3 4", 20, 4), 3, notes);
    EXPECT_EQ(notes[1].page, 2);
    EXPECT_FLOAT_EQ(notes[1].pdfX1, 198.381f);
}

TEST(PdfScan, RefusesMalformedLinksAndBoxes) {
    struct pdf_case {
        std::string text;
        bool matched;
    };
    const std::vector<pdf_case> links = {
        {link("1 2 3 4", 7, 10), true},
        {link("1.5 2.25 3 4.", 7, 10), true},
        {link("-1 2 3 4", 7, 10), false},      // no sign
        {link("1 2 3", 7, 10), false},         // three numbers
        {link("1  2 3 4", 7, 10), false},      // a double blank
        {"/Rect [1 2 3 4]>> /URI(textedit:///a.ly:7:10:11)", false},  // the link ends first
        {"/Rect [1 2 3 4] /URI(textedit:///a.ly:7:10)", false},       // two numbers
    };
    for (const auto &c : links) {
        // Fresh for each case, so that no earlier match carries over. Its key 13 is exactly link
        // character 10 plus 3, which leaves the form of the text to decide the outcome.
        std::vector<note_position> notes = {pendingAt(7, 13)};
        scanPdf(c.text, 0, notes);
        EXPECT_EQ(!notes[0].pending, c.matched) << c.text;
    }

    std::vector<note_position> none;
    EXPECT_FALSE(scanPdf("/MediaBox [0 0 595.28 841.89]", 0, none).has_value()) << "a \".\" is refused";
    EXPECT_FALSE(scanPdf("/MediaBox [0 0 -5 841]", 0, none).has_value());
    EXPECT_FALSE(scanPdf("/Rect [1 2 3 4]", 0, none).has_value());
    // The third box contains a "." and is refused, but that does not discard the complete one read
    // before it.
    auto later = scanPdf("/MediaBox [0 0 100 200] /MediaBox [0 0 800 500] /MediaBox [0 0 9.5 9]", 0, none);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->x1, 800) << "the last complete box counts";
}

TEST(PdfScan, ConvertsLinkRectanglesToImagePixels) {
    std::vector<note_position> notes = {pendingAt(1, 1), pendingAt(1, 2)};
    notes[0].pending = false;
    notes[0].page = 0;
    notes[0].pdfX1 = 198.381f;
    notes[0].pdfY1 = 420.143f;
    notes[0].pdfX2 = 208.154f;
    notes[0].pdfY2 = 425.573f;
    ASSERT_TRUE(convertToPixels(media_box{0, 0, 800, 500}, 800, 500, 0, notes));
    EXPECT_EQ(notes[0].x1, 198);
    EXPECT_EQ(notes[0].x2, 208);
    // PDF heights count from the bottom, image rows from the top. The fraction is cut off before
    // the subtraction: 425.573 becomes 425 and the row is 75, whereas subtracting first would give
    // 74.
    EXPECT_EQ(notes[0].y1, 500 - 425) << "top edge from the link's upper edge";
    EXPECT_EQ(notes[0].y2, 500 - 420);
    EXPECT_EQ(notes[1].x1, 0) << "a pending note is not converted";

    // Twice the resolution: the box is mapped onto the image.
    ASSERT_TRUE(convertToPixels(media_box{0, 0, 800, 500}, 1600, 1000, 0, notes));
    EXPECT_EQ(notes[0].x1, 396);
    // Scaling comes before the cut: 425.573 doubled is 851.146, hence 851 and row 149. Doubling
    // the earlier pixel row 75 would give 150, so each conversion must start from the PDF values.
    EXPECT_EQ(notes[0].y1, 1000 - 851);
    // A box without width, or without height as in the next check, gives no scale to map onto the
    // image, so the conversion reports failure.
    EXPECT_FALSE(convertToPixels(media_box{0, 0, 0, 500}, 800, 500, 0, notes));
    EXPECT_FALSE(convertToPixels(media_box{0, 500, 800, 500}, 800, 500, 0, notes));
}

TEST(PositionsFile, NotesWithoutLinksFollowTheLastLocatedNote) {
    const std::vector<note_position> notes = {pendingAt(3, 7), locatedAt(1, 100, 40, 110, 50, 3, 12),
                                              pendingAt(3, 16), pendingAt(4, 7), locatedAt(2, 20, 30, 26, 36, 5, 7)};
    std::vector<std::string> logged;
    const std::string text = formatPositions(notes, [&](const std::string &l) { logged.push_back(l); });
    // A missing note keeps the page, rows and width of the one before it and starts 5 pixels after
    // its right edge: 110 + 5 = 115, then 125 + 5 = 130 from the note just filled in. With no note
    // before it, the count starts from page 0 and an empty rectangle, which gives 5:0:5:0.
    EXPECT_EQ(text,
              "p:0:5:0:5:0:3:7:error\r\n"
              "p:1:100:40:110:50:3:12\r\n"
              "p:1:115:40:125:50:3:16:error\r\n"
              "p:1:130:40:140:50:4:7:error\r\n"
              "p:2:20:30:26:36:5:7\r\n");
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "Error no position found for the note #0, use previous note position shifted to the right");
}

TEST(PositionsFile, ReadsCompleteRecordsOnly) {
    struct parse_case {
        std::string text;
        size_t records;
    };
    // A record is complete once the ":" after y2 has been read; line, column and ":error" may be
    // missing or unreadable. In "pp:0" the first p fails, and the second must still be able to
    // start a record.
    const std::vector<parse_case> cases = {
        {"p:0:1:2:3:4:5:6\r\np:1:1:2:3:4:5:6:error\r\n", 2},
        {"p:0:1:2:3:4:5:6\r\np:1:1:2:3:4:", 1},   // cut right after the ":" that follows y2
        {"p:0:1:2:3:4:5:6\r\np:1:1:2:3:4", 1},    // cut inside y2
        {"p:0:1:2:3:4:x", 1},
        {"p:0:1::3:4:5:6\r\n", 0},               // an empty number
        {"pp:0:1:2:3:4:5\r\n", 1},               // a broken record gives its byte back
        {"p:0:1:a2:3:4:5\r\np:2:1:2:3:4:5\r\n", 1},
        {"", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(parsePositions(c.text).size(), c.records) << c.text;
    const auto records = parsePositions("garbage p:3:10:20:30:40:5:6\r\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].page, 3);
    EXPECT_EQ(records[0].y2, 40);
}

TEST(PositionsFile, GivesEventsTheirPagesBarsAndTurns) {
    // Measures 1-2 on page 0, 3-4 on page 1; events 1 and 2 start together.
    auto event = [](int index, int measure, int time, int rhythm) {
        view_event e;
        e.index = index;
        e.start_measure = measure;
        e.start_time = time;
        e.rhythm_note = rhythm;
        return e;
    };
    // The rhythm note is an index into the records below; -1 means the event has none of its own.
    // Event 6 also shares its start with no other event.
    std::vector<view_event> events = {event(0, 1, 0, 0), event(1, 2, 0, 1), event(2, 2, 0, -1),
                                      event(3, 2, 2, 2),  event(4, 3, 0, 3), event(5, 4, 0, 4),
                                      event(6, 5, 0, -1)};
    const std::vector<position_record> records = {
        {0, 10, 100, 20, 110}, {0, 30, 100, 40, 110}, {0, 50, 100, 60, 110}, {1, 10, 200, 20, 220}, {1, 30, 200, 40, 220}};
    // The result is the number of pages: 2 here, and 1 when only the records of page 0 are given.
    EXPECT_EQ(applyPositions(records, events), 2);

    // The bar lies below the note, as wide as the note and half as high. Here the note spans rows
    // 100 to 110, so the bar starts a fifth of that height lower, at 112, and is 5 high; on page 1
    // a height of 20 gives 224 and 10.
    EXPECT_EQ(events[1].position, (pixel_rect{30, 112, 10, 5}));
    EXPECT_EQ(events[2].position, events[1].position) << "starts with event 1";
    EXPECT_EQ(events[2].page, 0);
    EXPECT_EQ(events[4].page, 1);
    EXPECT_EQ(events[4].position, (pixel_rect{10, 224, 10, 10}));
    // The whole last measure before a page change carries the turn, so events 1 to 3 of measure 2
    // have it. Page 1 has no page after it, so measure 4 has none.
    const std::vector<bool> turn = {false, true, true, true, false, false, false};
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].turn, turn[i]) << "event " << i;

    // Applying again clears the old turns.
    std::vector<position_record> onePage(records.begin(), records.begin() + 3);
    EXPECT_EQ(applyPositions(onePage, events), 1);
    for (const auto &e : events) EXPECT_FALSE(e.turn);
}
