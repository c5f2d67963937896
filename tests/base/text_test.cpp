// The shared text helpers, each over a table of the inputs that tell their
// contracts apart (the copies they replaced differed exactly there).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "base/text.h"
#include "base/text_decoding.h"

using namespace base;

// The blank set goes past space and tab: carriage return, line feed, vertical tab and form feed
// are cut too. The third column differs because trim_right keeps leading blanks, so "  a b \t"
// gives "  a b". A text of blanks alone becomes empty with both functions.
TEST(BaseText, TrimCaseAndExtension) {
    struct {
        std::string_view text, trimmed, right;
    } trims[] = {
        {"  a b \t", "a b", "  a b"}, {"\r\n\v\fx\r\n", "x", "\r\n\v\fx"}, {"   ", "", ""}, {"", "", ""},
        {"\xC2\xA0x", "\xC2\xA0x", "\xC2\xA0x"},  // a no-break space is not an ASCII blank
    };
    for (const auto &c : trims) {
        EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
        EXPECT_EQ(trim_right(c.text), c.right) << c.text;
    }
    // The pairs that must differ are one bit apart. "[" is 0x5B and "{" is 0x7B, and the last
    // bytes of É and é are 0x89 and 0xA9. Folding case by setting bit 0x20 on every byte would
    // wrongly make them equal.
    struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {{"SF2:Piano", "sf2:piano", true}, {"Ab", "aB", true}, {"a", "ab", false},
                 {"\xC3\x89", "\xC3\xA9", false},  // É and é: ASCII letters only
                 {"[", "{", false}, {"", "", true}};
    for (const auto &c : cases) EXPECT_EQ(equals_ignoring_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_TRUE(starts_with_ignoring_case("~playback :", "~PLAYBACK"));
    // A text shorter than the prefix has to answer false, not compare beyond its own end.
    EXPECT_FALSE(starts_with_ignoring_case("~PLAY", "~PLAYBACK"));
    EXPECT_EQ(upper("title é"), "TITLE é");
    EXPECT_EQ(lower("PARTS É"), "parts É");

    // Only the last dot of the last path component counts: "x.tar.GZ" gives ".gz", and the dot in
    // "a.b/README" belongs to the folder. A leading dot marks a hidden name, and a path ending in
    // a slash has no file name, so both give an empty extension.
    struct {
        const char *path, *extension;
    } extensions[] = {{"/a/Song.MXL", ".mxl"}, {"song.xml", ".xml"}, {"a.b/README", ""},
                      {"/a/.hidden", ""},      {"x.tar.GZ", ".gz"},  {"dir.TXT/", ""}};
    for (const auto &c : extensions) EXPECT_EQ(lower_extension(c.path), c.extension) << c.path;
}

TEST(BaseText, WholeNumbers) {
    struct {
        std::string_view text;
        // An empty optional means the whole text was refused: there is no partial result for
        // "12abc" and no clamping for 2147483648. The smallest int is written as a difference
        // because 2147483648 by itself does not fit an int.
        std::optional<int> value;
    } cases[] = {
        {"42", 42},           {" -7\t", -7},         {"+3", 3},       {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},            {"2147483648", {}}, {"99999999999", {}},
        {"", {}},             {"  ", {}},            {"+", {}},       {"+-1", {}},      {"--1", {}},
        {"1.5", {}},          {"12abc", {}},         {"0x10", {}},    {"1 2", {}},      {"- 1", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_int(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(parse_long("99999999999"), 99999999999LL);
    // One more than the largest 64-bit signed value, so overflow is refused here as well.
    EXPECT_EQ(parse_long("9223372036854775808"), std::nullopt);
}

TEST(BaseText, DecodingFollowsTheMarkElseUtf8ElseWindows1252) {
    using namespace std::string_literals;
    // Literals with zero bytes carry the s suffix, since a conversion from a plain char pointer
    // would stop at the first zero. Some literals are split so that a following "A" or "a" is not
    // read as another hex digit of the escape.
    struct {
        const char *what;
        std::string bytes, utf8;
    } cases[] = {
        {"ASCII", "C G Am", "C G Am"},
        {"UTF-8", "chanson \xC3\xA9t\xC3\xA9", "chanson \xC3\xA9t\xC3\xA9"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "a\xC3\xA9", "a\xC3\xA9"},
        {"Latin-1 letters", "chanson \xE9t\xE9", "chanson \xC3\xA9t\xC3\xA9"},
        {"Windows-1252 quotes and euro", "\x93" "A\x94 \x80", "\xE2\x80\x9C" "A\xE2\x80\x9D \xE2\x82\xAC"},
        {"an unassigned Windows-1252 byte", "a\x81", "a\xC2\x81"},
        {"a UTF-8 mark before Latin-1", "\xEF\xBB\xBF\xE9", "\xC3\xA9"},
        {"overlong UTF-8 is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"a UTF-8 surrogate is not UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"UTF-8 cut in a character", "ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},
        {"UTF-16 LE", "\xFF\xFE" "A\0\xE9\0"s, "A\xC3\xA9"},
        {"UTF-16 BE", "\xFE\xFF\0A\0\xE9"s, "A\xC3\xA9"},
        {"UTF-16 LE pair", "\xFF\xFE\x3C\xD8\x4D\xDF"s, "\xF0\x9F\x8D\x8D"},  // U+1F34D
        {"UTF-16 lone surrogate", "\xFF\xFE\x3D\xD8" "A\0"s, "\xEF\xBF\xBD" "A"},
        {"UTF-16 odd byte count", "\xFF\xFE" "A\0B"s, "A\xEF\xBF\xBD"},
        {"UTF-32 LE", "\xFF\xFE\0\0" "A\0\0\0\x4D\xF3\x01\0"s, "A\xF0\x9F\x8D\x8D"},
        {"UTF-32 BE past U+10FFFF", "\0\0\xFE\xFF\0\x11\0\0"s, "\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    // UTF-32 LE starts with the same FF FE as UTF-16 LE, so the longer mark has to be recognised
    // first. Without a mark, one bad sequence sends the whole text to Windows-1252: in
    // "ab\xE2\x82" the two last bytes become â and a low quote.
    for (const auto &c : cases) {
        const std::string out = decode_text(c.bytes);
        EXPECT_EQ(out, c.utf8) << c.what;
        // Broken input must still come out as valid UTF-8, with U+FFFD for units that cannot be
        // decoded.
        EXPECT_TRUE(valid_utf8(out)) << c.what;
    }
}

// A text file is read whole, or not at all when it cannot be read or is
// larger than any text of the program may be (a file picked by mistake).
TEST(BaseText, TextFilesAreReadWholeUpToTheirBound) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("cantorello-base-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto sized = [&](const char *name, std::size_t size) {
        const fs::path p = dir / name;
        // The temporary stream closes at the end of this statement, so the 15 bytes are in the
        // file before it is resized.
        std::ofstream(p, std::ios::binary) << "list of files \xE9";
        fs::resize_file(p, size);  // sparse: no time nor disk spent
        return p;
    };
    EXPECT_EQ(read_text_file(sized("small.txt", 15)), "list of files \xC3\xA9");
    // The bound is inclusive: a file of exactly this size is read, and one byte more is refused.
    EXPECT_EQ(read_file_bytes(sized("at.txt", max_text_file_bytes))->size(), max_text_file_bytes);
    const fs::path past = sized("past.txt", max_text_file_bytes + 1);
    EXPECT_EQ(read_file_bytes(past), std::nullopt);
    EXPECT_EQ(read_text_file(past), std::nullopt);
    // With false as last argument a file over the limit is cut to the limit given, here 4 bytes,
    // where the default refuses it.
    EXPECT_EQ(read_file_bytes(past, 4, false), "list") << "a prefix when asked for one";
    EXPECT_EQ(read_text_file(dir / "missing.txt"), std::nullopt);
    // On Linux a folder can be opened for reading and only the read fails, so a successful open is
    // not enough.
    EXPECT_EQ(read_text_file(dir), std::nullopt) << "a folder";
    fs::remove_all(dir);
}
