// Loading: what is refused and why, bad input, and compressed archives.
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fixture.h"
#include "musicxmlwrite.h"
#include "support/archive_bomb.h"

using namespace musicxml;

namespace {

// A score that loads. Tests below halve it to get a truncated text and pack it into the archive
// that they then damage, so it has to stay loadable for their failures to mean anything.
const std::string minimal = one_measure("<note><rest/><duration>1</duration></note>");

// A zip archive in memory with the given entries, in order.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Libzip reports a failure to create or open a source through this struct, which has to be
    // initialised before its first use and released at the end.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Opening an archive from a source hands the source over, and closing the archive drops it.
    // This extra reference keeps the buffer alive so that it can be read back afterwards; the
    // zip_source_free below gives it up.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, data] : entries) {
        // The zero tells libzip not to take ownership of the bytes. They are borrowed until the
        // archive is closed, so the entries must outlive zip_close, as the caller's vector does.
        // Once added, the source belongs to the archive.
        zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
        EXPECT_GE(zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0);
    }
    // Closing is what compresses the entries and writes the archive into the target; before this
    // there is nothing to read back.
    EXPECT_EQ(zip_close(archive), 0);
    std::string bytes;
    zip_source_open(target);
    // The offset at the end gives the size of the archive, then the position goes back to the
    // start for the read.
    zip_source_seek(target, 0, SEEK_END);
    bytes.resize(std::size_t(zip_source_tell(target)));
    zip_source_seek(target, 0, SEEK_SET);
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

// The text of a META-INF/container.xml that names one root file. The path goes in as it is,
// without escaping, so it must hold no quote, ampersand or angle bracket.
std::string container(const std::string& root) {
    return "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"" + root +
           "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>";
}

// The smallest score that shows which text was loaded: its title tells. The title's bytes go in
// untouched, so a test can pass them in another encoding, and there is no XML declaration, so a
// caller can put its own in front.
std::string titled(const std::string& title) {
    return "<score-partwise><work><work-title>" + title +
           "</work-title></work><part-list><score-part id=\"P1\"/></part-list>"
           "<part id=\"P1\"><measure/></part></score-partwise>";
}

}  // namespace

// Each row pairs an input with the status it must give. A part list must be there but may be
// empty, and it is the first part that needs a measure: a second part that has one does not make
// up for it.
TEST(Load, RefusedScoresAndTheirReasons) {
    struct {
        const char* name;
        std::string bytes;
        load_status status;
    } cases[] = {
        {"empty", "", load_status::malformed},
        {"not XML", "MThd\x00\x00\x00\x06", load_status::malformed},
        {"truncated", minimal.substr(0, minimal.size() / 2), load_status::malformed},
        {"mismatched tags", "<score-partwise><part-list></part></score-partwise>", load_status::malformed},
        {"timewise", "<score-timewise><part-list/></score-timewise>", load_status::wrong_root},
        {"other root", "<html/>", load_status::wrong_root},
        {"no part list", "<score-partwise><part id=\"P1\"><measure/></part></score-partwise>", load_status::incomplete},
        {"no part", "<score-partwise><part-list><score-part id=\"P1\"/></part-list></score-partwise>",
         load_status::incomplete},
        {"first part without measures",
         "<score-partwise><part-list/><part id=\"P1\"/><part id=\"P2\"><measure/></part></score-partwise>",
         load_status::incomplete},
        {"loadable", minimal, load_status::loaded},
        {"empty part list", "<score-partwise><part-list/><part id=\"P1\"><measure/></part></score-partwise>",
         load_status::loaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each case, so that the counts below are those of this load alone.
        message_list messages;
        load_result r = load_score_from_bytes(c.bytes, &messages);
        EXPECT_EQ(r.status, c.status) << r.reason;
        // Status, score and reason must agree: a score comes with loaded and an empty reason, and
        // any other status comes with no score and a reason.
        EXPECT_EQ(bool(r.score), c.status == load_status::loaded);
        EXPECT_EQ(r.reason.empty(), c.status == load_status::loaded) << r.reason;
        if (c.status == load_status::wrong_root) {
            // Stops the test here if the list is empty, since the next two lines index its first
            // entry.
            ASSERT_EQ(messages.entries.size(), 1u);
            EXPECT_EQ(messages.entries[0].caption, "MusicXML load");
            EXPECT_EQ(messages.entries[0].text, "Only musicXML score-partwise is accepted");
        } else {
            EXPECT_TRUE(messages.entries.empty());  // the user is told of a wrong root only
        }
    }
}

TEST(Load, MissingFileIsUnreadable) {
    load_result r = load_score("/nonexistent/cantorello/score.xml");
    EXPECT_EQ(r.status, load_status::unreadable);
    EXPECT_FALSE(r.score);
    // The reason has to carry the path, so that whoever reads it knows which file was meant.
    EXPECT_NE(r.reason.find("/nonexistent/cantorello/score.xml"), std::string::npos);
}

TEST(Load, OversizedFilesAndScoresAreRefused) {
    // One byte past the cap, the smallest input that must be refused for its size.
    std::string huge(max_score_bytes + 1, ' ');
    EXPECT_EQ(load_score_from_bytes(huge).status, load_status::too_large);
    std::string zip = make_zip({{"score.xml", huge}});
    // Blanks compress so well that the archive itself is below the cap. A refusal can then come
    // only from the inflated size.
    EXPECT_LT(zip.size(), max_score_bytes);
    load_result z = load_score_from_bytes(zip);
    EXPECT_FALSE(z.score);
    EXPECT_NE(z.reason.find("too large"), std::string::npos) << z.reason;

    // Tiny elements in great numbers: the records would take far more than
    // the file, so the reader stops at its budget.
    std::string notes;
    // 5000 notes of 7 characters are about 35,000 bytes of text. Against the budget of 1,048,576
    // bytes used below, that leaves some 209 bytes a note, so it is the size of the records that
    // has to trip the limit.
    for (int i = 0; i < 5000; ++i) notes += "<note/>";
    std::string xml = one_measure(notes);
    load_result small = load_score_from_bytes(xml, nullptr, 1u << 20);
    EXPECT_EQ(small.status, load_status::too_large);
    EXPECT_FALSE(small.score);
    // The same text under a budget 64 times as large loads in full, which shows that the budget
    // refused it and not the markup.
    load_result enough = load_score_from_bytes(xml, nullptr, 64u << 20);
    ASSERT_TRUE(enough.score) << enough.reason;
    EXPECT_EQ(enough.score->parts[0].measures[0].elements.size(), 5000u);
    std::string lyrics;
    // The same limit one level down: 20,000 lyrics inside a single note leave about 52 bytes each,
    // so the budget must also count what hangs below an element of the measure.
    for (int i = 0; i < 20000; ++i) lyrics += "<lyric/>";
    EXPECT_EQ(load_score_from_bytes(one_measure("<note>" + lyrics + "</note>"), nullptr, 1u << 20).status,
              load_status::too_large);
}

TEST(Load, DeepNestingAndLargeFilesAreReadWithoutCrashing) {
    // Deep enough that a reader which used a stack frame for each level would be likely to run out
    // of stack.
    const int depth = 200000;
    std::string deep;
    for (int i = 0; i < depth; ++i) deep += "<notations>";
    for (int i = 0; i < depth; ++i) deep += "</notations>";
    // The nest is put both under a note and under a direction type, two different places in the
    // reader.
    std::string in_measure = one_measure("<note>" + deep + "</note><direction><direction-type>" + deep +
                                         "</direction-type></direction>");
    load_result r = load_score_from_bytes(in_measure);
    ASSERT_TRUE(r.score) << r.reason;
    EXPECT_TRUE(r.score->parts[0].measures[0].elements[0].note->notations->present);
    EXPECT_FALSE(load_score_from_bytes(deep).score);  // not a score

    // 50 MB, most of it one text and one comment.
    std::string comment(25u << 20, '-');
    comment[0] = ' ';
    std::string big = one_measure("<!--" + comment + " -->" +
                                  "<direction><direction-type><words>" + std::string(25u << 20, 'w') +
                                  "</words></direction-type></direction>");
    load_result b = load_score_from_bytes(big);
    ASSERT_TRUE(b.score) << b.reason;
    // The comment before it makes no element, so the direction is at index 0, and its text must
    // come back to the last byte.
    EXPECT_EQ(b.score->parts[0].measures[0].elements[0].direction->direction_types[0].words.text.size(), 25u << 20);
}

TEST(Load, EntitiesAreNotExpandedAndEncodingsAreDetected) {
    // No document type entity is defined or expanded.
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE score-partwise [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                      one_measure("<direction><direction-type><words>&b;</words></direction-type></direction>");
    load_result r = load_score_from_bytes(xml.substr(0, xml.find("<score-partwise")) +
                                          xml.substr(xml.find("<score-partwise")));
    ASSERT_TRUE(r.score) << r.reason;
    // The reference stays as the three characters written. Expanded, it would be ten times ten
    // letters, 100 in all.
    EXPECT_EQ(r.score->parts[0].measures[0].elements[0].direction->direction_types[0].words.text, "&b;");

    // UTF-16 with a byte-order mark, and Latin-1 declared.
    std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + titled("Caf\xC3\xA9");
    std::string utf16 = "\xFF\xFE";  // little-endian, ASCII and one two-byte character
    // Turns the text into UTF-16 units, low byte first. An ASCII byte is followed by a zero byte.
    // The pair C3 A9 is joined: A9 & 3F is 29, and C0 | 29 is E9, the low byte of U+00E9, whose
    // high byte is zero too. This holds for ASCII and for characters that start with C3, which is
    // all the text has.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\xC3') {
            utf16 += char(0xC0 | (utf8[++i] & 0x3F));
        } else {
            utf16 += utf8[i];
        }
        utf16 += '\0';
    }
    load_result u = load_score_from_bytes(utf16);
    ASSERT_TRUE(u.score) << u.reason;
    EXPECT_EQ(u.score->work_title, "Caf\xC3\xA9");
    // Here the same letter is the single byte E9. Whatever the encoding of the input, the title
    // has to come out in UTF-8.
    load_result l = load_score_from_bytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + titled("Caf\xE9"));
    ASSERT_TRUE(l.score) << l.reason;
    EXPECT_EQ(l.score->work_title, "Caf\xC3\xA9");
}

// A file is parsed where it was read; Latin-1 text is used there as it is
// when it holds no byte above 127, and converted into a buffer of its own
// otherwise. Either way the score reads as it does from the bytes.
TEST(Load, FilesInOtherEncodingsReadAsTheirBytes) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    auto folder = std::filesystem::temp_directory_path() / ("cantorello-load-encoding-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    struct {
        const char* name;
        std::string bytes;
        const char* title;
    } cases[] = {
        {"Latin-1, 7-bit", latin1 + titled("Cafe"), "Cafe"},
        {"Latin-1", latin1 + titled("Caf\xE9"), "Caf\xC3\xA9"},
        {"UTF-8", titled("Caf\xC3\xA9"), "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = (folder / "score.xml").string();
        // The stream is a temporary, closed and flushed at the end of this statement, so the load
        // below finds the whole file. Each case overwrites the file of the one before.
        std::ofstream(path, std::ios::binary) << c.bytes;
        load_result from_file = load_score(path);
        load_result from_bytes = load_score_from_bytes(c.bytes);
        ASSERT_TRUE(from_file.score) << from_file.reason;
        ASSERT_TRUE(from_bytes.score) << from_bytes.reason;
        EXPECT_EQ(from_file.score->work_title, c.title);
        EXPECT_EQ(from_bytes.score->work_title, c.title);
    }
    std::filesystem::remove_all(folder);
}

TEST(LoadArchive, RootFileOfTheContainerFirst) {
    // The decoy stands at the root and ahead of the container, where the search used without a
    // container would find it first. Getting the other title shows that the container decides,
    // wherever it is in the archive.
    std::string zip = make_zip({{"mimetype", "application/vnd.recordare.musicxml"},
                                {"decoy.xml", titled("decoy")},
                                {"META-INF/container.xml", container("scores/real.musicxml")},
                                {"scores/real.musicxml", titled("real")}});
    load_result r = load_score_from_bytes(zip);
    ASSERT_TRUE(r.score) << r.reason;
    EXPECT_EQ(r.score->work_title, "real");
}

TEST(LoadArchive, WithoutAUsableContainerTheFirstFileAtTheRoot) {
    // In the first row the mimetype entry and a file in a folder come earlier in the archive, yet
    // first.xml is taken. The next two rows have a container that leads nowhere or does not parse,
    // and both fall back in the same way.
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* title;  // nullptr: refused
    } cases[] = {
        {"no container",
         {{"mimetype", "application/vnd.recordare.musicxml"}, {"sub/inner.xml", titled("inner")},
          {"first.xml", titled("first")}, {"second.xml", titled("second")}},
         "first"},
        {"container names a missing file",
         {{"META-INF/container.xml", container("gone.xml")}, {"score.xml", titled("root")}},
         "root"},
        {"malformed container", {{"META-INF/container.xml", "<container"}, {"score.xml", titled("root")}}, "root"},
        {"only files in folders", {{"META-INF/container.xml", "<container/>"}, {"a/score.xml", titled("a")}}, nullptr},
        {"root entry is not a score", {{"readme.txt", "hello"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load_result r = load_score_from_bytes(make_zip(c.entries));
        if (c.title) {
            ASSERT_TRUE(r.score) << r.reason;
            EXPECT_EQ(r.score->work_title, c.title);
        } else {
            EXPECT_FALSE(r.score);
            EXPECT_FALSE(r.reason.empty());
        }
    }
}

// An entry that inflates past the cap is refused by the one reader, from
// memory and from a file, whatever size its headers declare; one at the cap
// is read.
TEST(LoadArchive, AnEntryThatInflatesPastTheCapIsRefusedWhateverItDeclares) {
    const auto folder = std::filesystem::temp_directory_path() / ("cantorello-bomb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct {
        const char* name;
        std::size_t inflated;
        std::optional<std::uint32_t> declared;
        score_file_status status;
    } cases[] = {
        {"honest headers", max_score_bytes + 1, std::nullopt, score_file_status::too_large},
        {"headers that claim 1000 bytes", max_score_bytes + 1, 1000u, score_file_status::too_large},
        {"at the cap", max_score_bytes, std::nullopt, score_file_status::read},
    };
    // Built once, as both rows past the cap start from it and differ only in the size their
    // headers declare.
    const std::string pastTheCap = cantorello::testing::inflatingArchive(max_score_bytes + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bomb = c.inflated == max_score_bytes + 1
                                     ? cantorello::testing::declaringSize(pastTheCap, c.declared)
                                     : cantorello::testing::inflatingArchive(c.inflated);
        // The archive is under 1 MiB, so its own size cannot be the ground for a refusal.
        EXPECT_LT(bomb.size(), std::size_t{1} << 20);
        const std::string path = (folder / "bomb.mxl").string();
        std::ofstream(path, std::ios::binary) << bomb;
        // At exactly the cap all bytes must come out. The checks after this block are about
        // refusals, so this row skips them.
        if (c.status == score_file_status::read) {
            score_file_text t = read_archive_file(path);
            EXPECT_EQ(t.status, c.status) << t.reason;
            EXPECT_EQ(t.xml.size(), c.inflated);
            continue;
        }
        // The three ways in must agree: from memory, from a file as an archive, and from a file of
        // either kind. Each still names the entry it refused, and none hands back a part of the
        // text.
        for (const score_file_text& t : {read_archive(bomb), read_archive_file(path), read_score_file(path)}) {
            EXPECT_EQ(t.status, c.status) << t.reason;
            EXPECT_EQ(t.entry, "score.xml");
            EXPECT_TRUE(t.xml.empty());
        }
        // The refusal must keep its kind on the way through the loaders and not turn into a parse
        // error.
        EXPECT_EQ(load_score_from_bytes(bomb).status, load_status::too_large);
        EXPECT_EQ(load_score(path).status, load_status::too_large);
    }
    std::filesystem::remove_all(folder);
}

TEST(LoadArchive, DamagedArchivesAreRefused) {
    std::string zip = make_zip({{"score.xml", minimal}});
    // The whole archive loads, so the failures below come from the damage.
    ASSERT_TRUE(load_score_from_bytes(zip).score);
    // Four bytes leave just the signature, half leaves an entry without a directory, and ten bytes
    // off the end break the 22-byte end record through which the directory is found.
    for (std::size_t cut : {std::size_t(4), zip.size() / 2, zip.size() - 10}) {
        load_result r = load_score_from_bytes(zip.substr(0, cut));
        EXPECT_FALSE(r.score) << cut;
        EXPECT_EQ(r.status, load_status::unreadable) << cut;
    }
    std::string flipped = zip;
    // The local header takes 30 bytes and the name "score.xml" 9, so without an extra field the
    // data begins at offset 39.
    flipped[40] ^= 0x55;  // inside the compressed data or the local header
    load_result f = load_score_from_bytes(flipped);
    // Either outcome is accepted, but a load that fails has to say why.
    EXPECT_TRUE(f.score || !f.reason.empty());
}

// The line of a parse error counts the line breaks of the text as it was,
// though the parse rewrites what it has read (line breaks inside an
// attribute become blanks, "&#10;" becomes one).
TEST(Load, ParseErrorsNameTheLineOfTheTextAsItWas) {
    const std::string text = "<score-partwise>\n<a x=\"1\n2\n3\">&#10;&#10;</a>\n<b></c>\n</score-partwise>\n";
    auto folder = std::filesystem::temp_directory_path() / ("cantorello-load-line-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Writes the bytes under the given name and returns the path. The file is closed before the
    // return, so a load can follow at once.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string archive = make_zip({{"score.xml", text}});
    // The four loads run while this table is built; the loop only looks at their results.
    struct {
        const char* name;
        load_result result;
    } cases[] = {
        {"bytes", load_score_from_bytes(text)},
        {"file", load_score(write("score.xml", text))},
        {"archive bytes", load_score_from_bytes(archive)},
        {"archive file", load_score(write("score.mxl", archive))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.status, load_status::malformed);
        // The line is that of the score text on each route, also when it came out of an archive.
        EXPECT_NE(c.result.reason.find("(line 5)"), std::string::npos) << c.result.reason;
    }
    std::filesystem::remove_all(folder);
}
