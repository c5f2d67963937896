// The value types of the document model: the text kept inside up to 15
// bytes, the list that keeps its first entries inside, and the holders of
// records kept apart or inline.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "musicxml.h"

using namespace musicxml;
using namespace std::string_literals;

namespace {

// ------------------------------------------------------------------ helpers

// n bytes, no two neighbours alike, so that a byte lost or moved shows.
std::string of_length(std::size_t n) {
    // The letters start over after z, so 40 bytes are the alphabet and then a to n. A shorter text
    // is the beginning of a longer one, which the comparison tests use.
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}

// True when p points into the bytes of the object at `holder`.
template <class H>
bool points_inside(const void* p, const H& holder) {
    // The range ends before the first byte past the object. Memory the object owns on the heap is
    // outside it, which is how the tests tell text or entries kept inside from those on the heap.
    auto at = reinterpret_cast<const unsigned char*>(p);
    auto from = reinterpret_cast<const unsigned char*>(&holder);
    return at >= from && at < from + sizeof holder;
}

// An entry that owns memory and keeps account of its life: every entry made
// is in `live` until it is destroyed, and it is destroyed once.
struct counted {
    // Keyed by address, not by value, and shared by all tests in the process. An entry moved by
    // copying its raw bytes would be destroyed at an address that is not in the set, and so be
    // noticed.
    static inline std::set<const counted*> live;

    std::string value;

    counted() { born(); }
    counted(std::string v) : value(std::move(v)) { born(); }
    counted(const counted& other) : value(other.value) { born(); }
    // The standard leaves a moved-from string in an unspecified state. Clearing it makes the
    // result definite, so that tests can expect an empty text where an entry was moved away.
    counted(counted&& other) noexcept : value(std::move(other.value)) {
        other.value.clear();
        born();
    }
    // Assignment leaves the set alone: the target is an entry already made, and only its value
    // changes.
    counted& operator=(const counted& other) {
        value = other.value;
        return *this;
    }
    // Moved from, an entry is empty; as with many a type, moving one onto
    // itself leaves it so too.
    counted& operator=(counted&& other) noexcept {
        // On a move onto itself the clear below also empties the target. A container that
        // needlessly moves an entry onto its own place thus loses the text, and a comparison of
        // values shows it.
        value = std::move(other.value);
        other.value.clear();
        return *this;
    }
    // The erase returns 0 when this address is not in the set, as after a second destruction or
    // when no constructor ran here.
    ~counted() { EXPECT_EQ(live.erase(this), 1u) << "destroyed twice, or never made"; }

private:
    // The insert fails when an entry at this address is still alive, that is, when one is built
    // over another that was not destroyed.
    void born() { EXPECT_TRUE(live.insert(this).second) << "made twice over"; }
};

// Checks that a test leaves as many entries alive as it found (the holders'
// shared absent records live on from their first use).
class Tracked : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = counted::live.size(); }
    // Runs after the test body has returned and its local lists and holders are gone, so what is
    // left over is a leak.
    void TearDown() override { EXPECT_EQ(counted::live.size(), baseline_) << "entries made and never destroyed"; }
    // The net number alive now, not the number ever made: temporaries that have gone do not count.
    std::size_t made_since_start() const { return counted::live.size() - baseline_; }

private:
    std::size_t baseline_ = 0;
};

// Long enough that std::string keeps it on the heap.
std::string entry(std::size_t i) { return "entry " + std::to_string(i) + " with a text kept on the heap"; }

// ---------------------------------------------------------------------- text

TEST(Text, BoundaryBetweenInsideAndHeap) {
    // The lengths crowd around the limit of 15 bytes, with 0 and 64 as the far ends.
    for (std::size_t n : {0, 1, 14, 15, 16, 17, 64}) {
        const std::string s = of_length(n);
        // The vector copies its elements from the initializer list, so each text checked is a copy
        // at a new address. One that still pointed into the bytes of its source would fail the
        // check of where its bytes are.
        const std::vector<std::pair<const char*, text>> made = {
            {"const char*", text(s.c_str())},
            {"pointer and length", text(s.data(), s.size())},
            {"std::string", text(s)},
            {"string_view", text(std::string_view(s))},
        };
        for (const auto& [how, t] : made) {
            SCOPED_TRACE(std::to_string(n) + " bytes from " + how);
            EXPECT_EQ(t.size(), n);
            EXPECT_EQ(t.empty(), n == 0);
            EXPECT_EQ(t.c_str()[n], '\0');
            // This can equal n because the sample text holds no NUL.
            EXPECT_EQ(std::strlen(t.c_str()), n);
            EXPECT_EQ(t.view(), s);
            EXPECT_EQ(t.str(), s);
            EXPECT_EQ(std::string(t), s);
            EXPECT_EQ(std::string_view(t), s);
            EXPECT_EQ(points_inside(t.c_str(), t), n <= text::inside);
        }
    }
}

TEST(Text, AssignmentOfEveryKindOntoEveryKind) {
    const std::vector<std::string> values = {"", "up", of_length(15), of_length(16), of_length(40)};
    for (const std::string& before : values) {
        for (const std::string& after : values) {
            SCOPED_TRACE("from " + std::to_string(before.size()) + " to " + std::to_string(after.size()) + " bytes");
            // One target for each form of assignment, each holding the old value. Over the two
            // loops, every pair of lengths is tried, so storage changes from inside to heap and
            // back, and also stays as it was.
            text a(before), b(before), c(before), d(before), e(before);
            a = after.c_str();
            b = after;
            c = std::string_view(after);
            d = text(after);
            e.assign(after.data(), after.size());
            for (const text* t : {&a, &b, &c, &d, &e}) {
                EXPECT_EQ(t->str(), after);
                // After a longer value is replaced by a shorter one, the terminator must stand at
                // the new end, with nothing of the old text showing.
                EXPECT_EQ(t->c_str()[after.size()], '\0');
            }
        }
    }
}

TEST(Text, EmbeddedNulBytesAreKept) {
    // The explicit length matters: without it the string would end at the NUL and hold one byte.
    const std::string short_one("a\0b", 3);
    // Twenty bytes go to the heap and begin with a NUL, so code that measured the length from the
    // terminator would see an empty text.
    std::string long_one(20, '\0');
    long_one[5] = 'x';

    for (const std::string& s : {short_one, long_one}) {
        SCOPED_TRACE(s.size());
        text t(s.data(), s.size());
        EXPECT_EQ(t.size(), s.size());
        EXPECT_EQ(t, s);
        EXPECT_EQ(text(s), s);
        EXPECT_EQ(text(std::string_view(s)), s);
        text copy(t);
        EXPECT_EQ(copy.str(), s);
        text assigned;
        assigned = s;
        EXPECT_EQ(assigned.str(), s);
        // Joining has to go by length as well, or the part from the first NUL on would be lost.
        EXPECT_EQ("<" + t, "<" + s);
    }
    // A C string ends at its first NUL.
    EXPECT_NE(text(short_one), "a");
    EXPECT_EQ(text(short_one.c_str()), "a");
}

TEST(Text, CopyAndMoveBetweenInsideAndHeap) {
    const std::vector<std::string> values = {"", "up", of_length(15), of_length(16), of_length(40)};
    for (const std::string& source : values) {
        SCOPED_TRACE("source of " + std::to_string(source.size()) + " bytes");
        {
            const text from(source);
            text copy(from);
            EXPECT_EQ(copy, source);
            EXPECT_EQ(from, source);
        }
        {
            text from(source);
            text moved(std::move(from));
            EXPECT_EQ(moved, source);
            // A moved-from text is promised to be empty, with a valid terminated pointer, and to
            // take a new value as any other does. The standard promises less for its own string.
            EXPECT_TRUE(from.empty());
            EXPECT_STREQ(from.c_str(), "");
            from = "again";
            EXPECT_EQ(from, "again");
        }
        // Now onto a target that already holds something: its old bytes, inside or on the heap,
        // must give way to each kind of source.
        for (const std::string& target : values) {
            SCOPED_TRACE("target of " + std::to_string(target.size()) + " bytes");
            const text from(source);
            text copied(target);
            copied = from;
            EXPECT_EQ(copied, source);
            EXPECT_EQ(from, source);

            text from2(source);
            text moved(target);
            moved = std::move(from2);
            EXPECT_EQ(moved, source);
            EXPECT_TRUE(from2.empty());
            EXPECT_STREQ(from2.c_str(), "");
        }
        text self(source);
        // The second name refers to the same object, so the two assignments below have one text as
        // both source and target.
        text& same = self;
        self = same;
        EXPECT_EQ(self, source);
        // Moving a text onto itself keeps its value, unlike the counted entries above, which come
        // out empty.
        self = std::move(same);
        EXPECT_EQ(self, source);
    }
}

TEST(Text, AssignmentFromItsOwnContents) {
    // The shortest value has 7 bytes, so the offsets and lengths used below stay within each of
    // them.
    for (const std::string& value : {"quarter"s, of_length(15), of_length(16), of_length(40)}) {
        SCOPED_TRACE(std::to_string(value.size()) + " bytes");
        const std::size_t n = value.size();
        struct change {
            const char* name;
            void (*apply)(text&);
            std::string expected;
        };
        // Each source lies in, or is made from, the text being assigned, so its bytes must be read
        // before they are overwritten or released. From "quarter", the suffix is "uarter", the
        // short part "uar" and the middle "arte". With 40 bytes, the short part also moves the
        // text from the heap to the inside while its source is the old heap block.
        const change changes[] = {
            {"its c_str", [](text& t) { t = t.c_str(); }, value},
            {"its view", [](text& t) { t = t.view(); }, value},
            {"a suffix of its c_str", [](text& t) { t = t.c_str() + 1; }, value.substr(1)},
            {"a short part of its view", [](text& t) { t = t.view().substr(1, 3); }, value.substr(1, 3)},
            {"the middle of its bytes", [](text& t) { t.assign(t.data() + 2, t.size() - 3); }, value.substr(2, n - 3)},
            {"its own std::string", [](text& t) { t = t.str(); }, value},
        };
        for (const change& c : changes) {
            SCOPED_TRACE(c.name);
            text t(value);
            c.apply(t);
            EXPECT_EQ(t.str(), c.expected);
            // Checks the terminator where the new text ends, since most of the changes shorten the
            // text.
            EXPECT_EQ(t.c_str()[c.expected.size()], '\0');
        }
    }
}

// The storage a text is made in (a stack slot, a slot of a list) may hold
// any bytes; none of them may be taken for a text already there.
TEST(Text, MadeOverStorageThatHeldOtherBytes) {
    // One value for each kind of storage, as a constructor may take a different path for each.
    for (const std::string& value : {"up"s, of_length(40)}) {
        struct maker {
            const char* name;
            text* (*make)(void*, const std::string&);
        };
        const maker makers[] = {
            {"pointer and length", [](void* at, const std::string& s) { return ::new (at) text(s.data(), s.size()); }},
            {"std::string", [](void* at, const std::string& s) { return ::new (at) text(s); }},
            {"string_view", [](void* at, const std::string& s) { return ::new (at) text(std::string_view(s)); }},
            {"const char*", [](void* at, const std::string& s) { return ::new (at) text(s.c_str()); }},
        };
        for (const maker& m : makers) {
            SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(value.size()) + " bytes");
            // Raw storage of the right size and alignment, with no text in it until the maker
            // builds one there.
            alignas(text) unsigned char storage[sizeof(text)];
            std::memset(storage, 0xFF, sizeof storage);
            // The bytes may be read from here on: they stay what they are.
            asm volatile("" : : "r"(storage) : "memory");
            // A constructor that looked at the old bytes would take the 0xFF pattern for a length
            // or a pointer, and might try to reuse or release it.
            text* t = m.make(storage, value);
            EXPECT_EQ(t->str(), value);
            // Placement new has no matching delete, so the destructor is called by hand; the
            // 40-byte value has heap memory to give back.
            t->~text();
        }
    }
}

TEST(Text, ComparesAsAString) {
    struct pair {
        std::string a, b;
    };
    // The pairs cover equal texts, a difference in the last byte, one text that begins the other,
    // and texts in different storage: 15 bytes are inside, 16 on the heap, and the first is the
    // start of the second.
    const pair pairs[] = {
        {"", ""},
        {"abc", "abc"},
        {"abc", "abd"},
        {"abc", "abcd"},
        {"", "a"},
        {of_length(15), of_length(16)},
        {of_length(40), of_length(40)},
        {of_length(40), of_length(39) + "!"},
        {"up", of_length(40)},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE("\"" + a + "\" and \"" + b + "\"");
        // The answer of std::string is the yardstick for each operator below, with the text on the
        // left and on the right.
        const bool equal = a == b;
        const text ta(a);
        const text tb(b);
        const std::string_view vb(b);

        EXPECT_EQ(ta == tb, equal);
        EXPECT_EQ(ta == b.c_str(), equal);
        EXPECT_EQ(ta == b, equal);
        EXPECT_EQ(ta == vb, equal);
        EXPECT_EQ(b.c_str() == ta, equal);
        EXPECT_EQ(b == ta, equal);
        EXPECT_EQ(vb == ta, equal);

        EXPECT_EQ(ta != tb, !equal);
        EXPECT_EQ(ta != b.c_str(), !equal);
        EXPECT_EQ(ta != b, !equal);
        EXPECT_EQ(ta != vb, !equal);
        EXPECT_EQ(b.c_str() != ta, !equal);
        EXPECT_EQ(b != ta, !equal);
        EXPECT_EQ(vb != ta, !equal);

        EXPECT_EQ(ta < tb, a < b);
        EXPECT_EQ(tb < ta, b < a);
        // Only the sign is compared, as the size of a nonzero result carries no meaning.
        EXPECT_EQ(ta.compare(b) < 0, a.compare(b) < 0);
        EXPECT_EQ(ta.compare(b) == 0, equal);
    }
}

TEST(Text, ConcatenatesIntoStdString) {
    // One text kept inside and one on the heap go through each form of joining.
    for (const std::string& s : {"up"s, of_length(40)}) {
        SCOPED_TRACE(s.size());
        const text t(s);
        const std::string left = "left-";
        EXPECT_EQ(t + left, s + left);
        EXPECT_EQ(left + t, left + s);
        EXPECT_EQ(t + "-c", s + "-c");
        EXPECT_EQ("c-" + t, "c-" + s);
        EXPECT_EQ(t + '!', s + '!');
        EXPECT_EQ('!' + t, '!' + s);
        EXPECT_EQ(t + t, s + s);

        std::string grown = left;
        // Appending twice shows that the text itself is left unchanged by the first time.
        grown += t;
        grown += t;
        EXPECT_EQ(grown, left + s + s);

        std::ostringstream out;
        out << '[' << t << ']';
        EXPECT_EQ(out.str(), "[" + s + "]");
    }
}

TEST(Text, LookupsAnswerAsStdString) {
    // The last hay is on the heap, the others inside. The expected values come from std::string,
    // so the corner cases need no table: in an empty hay an empty needle is found at 0, but from
    // position 3 it is not found at all.
    const std::string hays[] = {"", "begin", "continue-end", of_length(40) + "-end"};
    const std::string needles[] = {"", "e", "end", "-", "zz", "begin", "abc"};
    for (const std::string& hay : hays) {
        const text t(hay);
        for (const std::string& needle : needles) {
            SCOPED_TRACE("\"" + needle + "\" in \"" + hay + "\"");
            EXPECT_EQ(t.find(needle), hay.find(needle));
            EXPECT_EQ(t.find(needle, 3), hay.find(needle, 3));
            EXPECT_EQ(t.rfind(needle), hay.rfind(needle));
            EXPECT_EQ(t.find_first_of(needle), hay.find_first_of(needle));
            EXPECT_EQ(t.find_first_not_of(needle), hay.find_first_not_of(needle));
            EXPECT_EQ(t.starts_with(needle), hay.starts_with(needle));
            EXPECT_EQ(t.ends_with(needle), hay.ends_with(needle));
        }
        for (char c : {'e', '-', 'q'}) {
            EXPECT_EQ(t.find(c), hay.find(c));
            EXPECT_EQ(t.rfind(c), hay.rfind(c));
        }
        for (std::size_t pos : {std::size_t(0), std::size_t(2), hay.size()}) {
            // Position 2 lies past the end of the empty hay, where std::string itself would throw.
            // The position equal to the size stays in and gives an empty result.
            if (pos > hay.size()) continue;
            EXPECT_EQ(t.substr(pos), hay.substr(pos));
            EXPECT_EQ(t.substr(pos, 3), hay.substr(pos, 3));
        }
        // One past the size is the first position that must throw.
        EXPECT_THROW((void)t.substr(hay.size() + 1), std::out_of_range);
    }
    EXPECT_EQ(text("quarter").find("x"), text::npos);
}

TEST(Text, UnsetTextAndIsSet) {
    // Unset is an ordinary value, not a separate flag, so any text or string with these characters
    // counts as unset, however it was made.
    EXPECT_EQ(unset_text, "-9999");
    EXPECT_FALSE(is_set(unset_text));
    EXPECT_FALSE(is_set(text("-9999")));
    EXPECT_FALSE(is_set(std::string("-9999")));
    // Near misses: a character short, a character more, and the sign missing. An empty text is set
    // as well, being a value of its own.
    for (const char* other : {"", "-999", "-99990", "9999", "up"}) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(is_set(text(other)));
        EXPECT_TRUE(is_set(std::string(other)));
    }
    EXPECT_TRUE(is_set(text()));
    EXPECT_FALSE(is_set(unset_int));
    // Zero is a real number here, so a plain test for nonzero cannot stand in for is_set.
    EXPECT_TRUE(is_set(0));
    // Records start out with their texts unset.
    EXPECT_FALSE(is_set(clef{}.sign));
}

// ---------------------------------------------------------------- short_list

using list = short_list<counted, 2>;

// The second argument shifts the numbering, so that two lists in one test hold different entries
// and a leftover of one is recognised in the other.
list make_list(std::size_t n, std::size_t first = 0) {
    list l;
    for (std::size_t i = 0; i < n; ++i) l.push_back(counted(entry(first + i)));
    return l;
}

// What make_list with the same arguments should hold, to be compared by value.
std::vector<std::string> expected_entries(std::size_t n, std::size_t first = 0) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(entry(first + i));
    return v;
}

template <class L>
std::vector<std::string> values(const L& l) {
    std::vector<std::string> v;
    for (const auto& item : l) v.push_back(item.value);
    return v;
}

// Through its base, each test of this suite also fails when it leaves an entry alive.
class ShortList : public Tracked {};

TEST_F(ShortList, GrowsFromInsideToTheHeapKeepingItsEntriesInOrder) {
    list l;
    std::vector<std::string> expected;
    // Twenty entries take the list through the move to the heap and through further growth there.
    for (std::size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Odd entries come in by move and even ones by copy, so both forms of push_back meet a
        // list that has to grow.
        if (i % 2) {
            l.push_back(counted(entry(i)));
        } else {
            // The local entry is gone at the end of this block, before the entries alive are
            // counted below.
            const counted item(entry(i));
            l.push_back(item);
        }
        expected.push_back(entry(i));
        ASSERT_EQ(values(l), expected);
        EXPECT_EQ(l.size(), i + 1);
        EXPECT_GE(l.capacity(), l.size());
        // Up to two entries live in the list object itself; the third moves them all to the heap.
        EXPECT_EQ(points_inside(l.data(), l), l.size() <= 2);
        // Entries moved to the new room were destroyed where they were.
        EXPECT_EQ(made_since_start(), l.size());
    }
    EXPECT_EQ(l.front().value, entry(0));
    EXPECT_EQ(l.back().value, entry(19));
    EXPECT_EQ(l[7].value, entry(7));
}

TEST_F(ShortList, EmplacesOneOfItsOwnEntriesWhileItGrows) {
    // A full list grows on the next entry: inside to heap, then heap to heap.
    for (std::size_t n : {2, 4, 8}) {
        SCOPED_TRACE(n);
        list l = make_list(n);
        // The test is about growth, so the list must be full. These sizes hold only as long as the
        // capacity goes from 2 to 4 to 8, and the check stops the test if that changes.
        ASSERT_EQ(l.size(), l.capacity());
        // The argument is a reference into the room that is about to be given up. The new entry
        // has to be made from it before the old entries are moved away or destroyed.
        l.emplace_back(l.front());
        std::vector<std::string> expected = expected_entries(n);
        expected.push_back(entry(0));
        EXPECT_EQ(values(l), expected);

        list m = make_list(n);
        ASSERT_EQ(m.size(), m.capacity());
        m.push_back(m.back());
        expected = expected_entries(n);
        expected.push_back(entry(n - 1));
        EXPECT_EQ(values(m), expected);

        list k = make_list(n);
        // As above, but the list's own first entry is moved from. With n = 2 the result is an
        // empty entry, entry 1 and entry 0: the place at the front stays, and its text is now at
        // the back.
        k.emplace_back(std::move(k[0]));
        expected = expected_entries(n);
        expected.push_back(entry(0));
        expected[0].clear();
        EXPECT_EQ(values(k), expected);
    }
}

TEST_F(ShortList, EraseOfARangeActsAsOnAVector) {
    struct range {
        std::size_t size, first, last;
    };
    // Ranges at the front, in the middle and at the end, empty ones, and the whole list, for lists
    // on the heap and lists kept inside. An empty range in the middle would blank the later
    // entries if each were moved onto itself.
    const range ranges[] = {
        {6, 0, 2}, {6, 2, 4}, {6, 4, 6}, {6, 0, 6}, {6, 0, 0}, {6, 3, 3}, {6, 6, 6}, {6, 5, 6},
        {2, 0, 1}, {2, 1, 2}, {2, 0, 2}, {2, 0, 0}, {2, 1, 1}, {1, 0, 1},
    };
    for (const range& r : ranges) {
        SCOPED_TRACE("[" + std::to_string(r.first) + ", " + std::to_string(r.last) + ") of " + std::to_string(r.size));
        list l = make_list(r.size);
        std::vector<std::string> expected = expected_entries(r.size);
        // The same erase on a vector gives the expected result. The casts are there because its
        // iterators take signed offsets.
        expected.erase(expected.begin() + long(r.first), expected.begin() + long(r.last));

        counted* at = l.erase(l.begin() + r.first, l.begin() + r.last);
        // The entries behind the gap close up in place, so the result points where the range
        // began. Erasing [2, 4) of six leaves 0, 1, 4 and 5, and the pointer is at entry 4.
        EXPECT_EQ(at, l.begin() + r.first);
        EXPECT_EQ(values(l), expected);
        // The places left over at the end must be destroyed, not merely left out of the size.
        EXPECT_EQ(made_since_start(), l.size());
    }
    list l = make_list(3);
    l.erase(l.begin() + 1);
    EXPECT_EQ(values(l), (std::vector<std::string>{entry(0), entry(2)}));
}

TEST_F(ShortList, EraseAfterRemoveIf) {
    struct removal {
        const char* name;
        bool (*remove)(std::size_t);
    };
    // The rules work on the index an entry was made with, and each also covers an edge: none
    // erases an empty range at the end, all erases from the beginning.
    const removal removals[] = {
        {"odd entries", [](std::size_t i) { return i % 2 == 1; }},
        {"none", [](std::size_t) { return false; }},
        {"all", [](std::size_t) { return true; }},
        {"the first", [](std::size_t i) { return i == 0; }},
    };
    for (std::size_t n : {2, 7}) {
        for (const removal& r : removals) {
            SCOPED_TRACE(std::string(r.name) + " of " + std::to_string(n));
            list l = make_list(n);
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < n; ++i)
                if (!r.remove(i)) expected.push_back(entry(i));
            // Inside the list an entry is known by its text alone, so the indexes to remove are
            // turned into texts first.
            std::set<std::string> gone;
            for (std::size_t i = 0; i < n; ++i)
                if (r.remove(i)) gone.insert(entry(i));

            // The first step moves the kept entries to the front and returns where they end; the
            // tail then holds leftovers, which the erase destroys.
            l.erase(std::remove_if(l.begin(), l.end(), [&](const counted& c) { return gone.count(c.value) > 0; }),
                    l.end());
            EXPECT_EQ(values(l), expected);
            EXPECT_EQ(made_since_start(), l.size());
        }
    }
}

TEST_F(ShortList, CopyAndMoveInsideAndOnTheHeap) {
    // 0, 1 and 2 entries are kept inside, 5 on the heap.
    for (std::size_t from : {0, 1, 2, 5}) {
        SCOPED_TRACE("source of " + std::to_string(from));
        const std::vector<std::string> expected = expected_entries(from);
        {
            const list source = make_list(from);
            list copy(source);
            EXPECT_EQ(values(copy), expected);
            EXPECT_EQ(values(source), expected);
            // A copy has entries of its own, so a change in it must not reach the source. An empty
            // copy has no first entry to change.
            if (!copy.empty()) copy[0].value = "changed";
            EXPECT_EQ(values(source), expected);
        }
        {
            list source = make_list(from);
            list moved(std::move(source));
            EXPECT_EQ(values(moved), expected);
            EXPECT_TRUE(source.empty());
            // A list that was moved from is empty and can be filled again.
            source.push_back(counted(entry(99)));
            EXPECT_EQ(values(source), expected_entries(1, 99));
        }
        for (std::size_t to : {0, 1, 2, 5}) {
            SCOPED_TRACE("target of " + std::to_string(to));
            const list source = make_list(from);
            // The target's entries are numbered from 50, so one that survived the assignment would
            // be told from those of the source.
            list copied = make_list(to, 50);
            copied = source;
            EXPECT_EQ(values(copied), expected);
            EXPECT_EQ(values(source), expected);

            list source2 = make_list(from);
            list moved = make_list(to, 50);
            moved = std::move(source2);
            EXPECT_EQ(values(moved), expected);
            EXPECT_TRUE(source2.empty());
            // The moved-from list is empty and adds nothing. With 5 entries in the source, 15 are
            // alive, and the target's old ones are gone.
            EXPECT_EQ(made_since_start(), copied.size() + source.size() + moved.size());
        }
        list self = make_list(from);
        list& same = self;
        self = same;
        EXPECT_EQ(values(self), expected);
    }
}

TEST_F(ShortList, InitializerListAssignmentAndClear) {
    list l = make_list(5);
    l = {counted("a"), counted("b")};
    EXPECT_EQ(values(l), (std::vector<std::string>{"a", "b"}));
    l = {counted(entry(1)), counted(entry(2)), counted(entry(3)), counted(entry(4))};
    EXPECT_EQ(values(l), expected_entries(4, 1));
    // The temporaries of the braces end with their statement, and the entries replaced are
    // destroyed, so just the four in the list remain.
    EXPECT_EQ(made_since_start(), 4u);

    l.clear();
    EXPECT_TRUE(l.empty());
    // Clearing destroys the entries at once and does not wait for the list to go.
    EXPECT_EQ(made_since_start(), 0u);
    for (std::size_t i = 0; i < 6; ++i) l.push_back(counted(entry(i)));
    EXPECT_EQ(values(l), expected_entries(6));

    l = {};
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(made_since_start(), 0u);
}

TEST(ShortListOfText, KeepsTextsThroughGrowthEraseCopyAndMove) {
    short_list<text, 2> l;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 9; ++i) {
        // Every third text is long and on the heap, the others are short and inside, so both kinds
        // get moved about within the list.
        const std::string s = i % 3 ? "up" + std::to_string(i) : entry(i);
        l.push_back(text(s));
        expected.push_back(s);
    }
    l.emplace_back(l[0]);
    expected.push_back(expected[0]);
    // Ten entries less those at 2, 3 and 4 leave seven. Short texts take the places of long ones
    // and the other way round.
    l.erase(l.begin() + 2, l.begin() + 5);
    expected.erase(expected.begin() + 2, expected.begin() + 5);

    auto as_strings = [](const short_list<text, 2>& list) { return std::vector<std::string>(list.begin(), list.end()); };
    EXPECT_EQ(as_strings(l), expected);
    short_list<text, 2> copy = l;
    short_list<text, 2> moved = std::move(l);
    EXPECT_EQ(as_strings(copy), expected);
    EXPECT_EQ(as_strings(moved), expected);
    EXPECT_TRUE(l.empty());
    // Replaces the seven entries by one; the brace holds a text, not a string.
    copy = {text(entry(1))};
    EXPECT_EQ(as_strings(copy), std::vector<std::string>{entry(1)});
}

// ------------------------------------------------------ held_apart, held_inline

struct sample {
    // The label is a counted entry and each record has one, so the number of entries alive is also
    // the number of records alive. The other fields start out as unset, which is how an absent
    // record has to read.
    bool present = false;
    int number = unset_int;
    text name = unset_text;
    counted label;
};

// The number and the label both follow from the argument, so a test can tell one record from
// another. The argument must not be negative, as it is turned into an unsigned index.
sample filled(int number) {
    sample s;
    s.present = true;
    s.number = number;
    s.name = of_length(30);
    s.label.value = entry(std::size_t(number));
    return s;
}

// Checks each field, so that a record merely marked as not present, with old values left in it,
// does not pass.
void expect_absent(const sample& s) {
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.number, unset_int);
    EXPECT_EQ(s.name, unset_text);
    EXPECT_EQ(s.label.value, "");
}

template <class H>
class HeldRecord : public Tracked {
protected:
    void SetUp() override {
        // The shared record that absent holders read is made on first use
        // and lives on: made here, before the count starts.
        (void)H().get();
        // The base takes its count last, so the shared record belongs to the baseline and does not
        // show up as made by the test.
        Tracked::SetUp();
    }
    // A holder filled, or not, as named.
    static H holding(bool present, int number) {
        // Without a record to hold, the holder is left as constructed and the number is ignored.
        // With one, the temporary is gone after the assignment and one record stays alive.
        H h;
        if (present) h = filled(number);
        return h;
    }
};

using holders = ::testing::Types<held_apart<sample>, held_inline<sample>>;
// Each test below runs once for each of the two holders, which must behave alike although they
// keep the record in different places.
TYPED_TEST_SUITE(HeldRecord, holders);

TYPED_TEST(HeldRecord, AbsentReadsAsADefaultRecord) {
    const TypeParam h;
    // The conversion, get, the star and the arrow are four ways to the same record, as the
    // comparisons of addresses below confirm.
    const sample& r = h;
    expect_absent(r);
    expect_absent(h.get());
    expect_absent(*h);
    EXPECT_FALSE(h->present);
    EXPECT_EQ(&r, &h.get());
    EXPECT_EQ(&*h, h.operator->());
}

TYPED_TEST(HeldRecord, EditMakesTheRecordOnceAndReadingShowsIt) {
    TypeParam h;
    // The first edit of an absent holder makes a default record of its own and returns it.
    sample& r = h.edit();
    expect_absent(r);
    r.present = true;
    r.number = 4;
    r.label.value = entry(4);
    // A second edit makes nothing new, so the reference taken before stays good and its changes
    // are kept.
    EXPECT_EQ(&h.edit(), &r);
    EXPECT_EQ(h.edit().number, 4);
    // From now on reading gives the holder's own record and no longer the shared one.
    EXPECT_EQ(&h.get(), &r);
    EXPECT_TRUE(h->present);
    EXPECT_EQ((*h).label.value, entry(4));
    EXPECT_EQ(this->made_since_start(), 1u);
}

TYPED_TEST(HeldRecord, AssignmentFromARecord) {
    TypeParam h;
    h = filled(1);
    EXPECT_TRUE(h->present);
    EXPECT_EQ(h->number, 1);
    EXPECT_EQ(h->name, of_length(30));
    // This time there is a record to replace, where the first assignment had to make one.
    h = filled(2);
    EXPECT_EQ(h->number, 2);
    EXPECT_EQ(h->label.value, entry(2));
    const sample kept = filled(3);
    h = kept;
    EXPECT_EQ(h->number, 3);
    EXPECT_EQ(kept.number, 3);
    // The source is the record already held. Letting it go before it is read would leave nothing
    // to copy.
    h = h.get();
    EXPECT_EQ(h->label.value, entry(3));
    EXPECT_EQ(this->made_since_start(), 2u);  // kept, and the one in h
}

TYPED_TEST(HeldRecord, CopiesCopyTheRecord) {
    for (bool from : {false, true}) {
        SCOPED_TRACE(from ? "from a record" : "from none");
        {
            const TypeParam source = this->holding(from, 1);
            TypeParam copy(source);
            EXPECT_EQ(copy->present, from);
            EXPECT_EQ(copy->number, from ? 1 : unset_int);
            // When the source is absent, this edit must make a new record. Were it to write into
            // the shared one, the source would read 7 as well.
            copy.edit().number = 7;
            EXPECT_EQ(source->number, from ? 1 : unset_int);
        }
        for (bool to : {false, true}) {
            SCOPED_TRACE(to ? "onto a record" : "onto none");
            // With the outer loop this gives four cases; copying an absent holder onto a filled
            // one has to leave it absent.
            const TypeParam source = this->holding(from, 1);
            TypeParam copy = this->holding(to, 2);
            copy = source;
            EXPECT_EQ(copy->present, from);
            EXPECT_EQ(copy->number, from ? 1 : unset_int);
            EXPECT_EQ(copy->label.value, from ? entry(1) : "");
            // The label shows the same independence for a field that owns memory.
            copy.edit().label.value = "changed";
            EXPECT_EQ(source->label.value, from ? entry(1) : "");
        }
        TypeParam self = this->holding(from, 3);
        TypeParam& same = self;
        self = same;
        EXPECT_EQ(self->number, from ? 3 : unset_int);
    }
}

TYPED_TEST(HeldRecord, MovedFromReadsAsAbsent) {
    for (bool from : {false, true}) {
        SCOPED_TRACE(from ? "from a record" : "from none");
        {
            TypeParam source = this->holding(from, 1);
            TypeParam moved(std::move(source));
            EXPECT_EQ(moved->present, from);
            EXPECT_EQ(moved->label.value, from ? entry(1) : "");
            expect_absent(source.get());
            // Editing after the move makes a fresh record, with nothing of the old one in it.
            expect_absent(source.edit());
        }
        for (bool to : {false, true}) {
            SCOPED_TRACE(to ? "onto a record" : "onto none");
            TypeParam source = this->holding(from, 1);
            TypeParam moved = this->holding(to, 2);
            moved = std::move(source);
            EXPECT_EQ(moved->present, from);
            EXPECT_EQ(moved->number, from ? 1 : unset_int);
            expect_absent(source.get());
            // One record at most: the target's old one is destroyed, and the source keeps none
            // behind. Moving from an absent holder onto a filled one leaves none at all.
            EXPECT_EQ(this->made_since_start(), from ? 1u : 0u);
        }
    }
}

TYPED_TEST(HeldRecord, ResetLetsTheRecordGo) {
    TypeParam h = this->holding(true, 5);
    h.reset();
    expect_absent(h.get());
    // The record is destroyed, not just set back to its defaults.
    EXPECT_EQ(this->made_since_start(), 0u);
    // A reset without a record does nothing, and the edit that follows starts from the defaults
    // again.
    h.reset();
    expect_absent(h.edit());
    EXPECT_EQ(this->made_since_start(), 1u);
}

TEST(HeldApart, MadeFromARecord) {
    // The record converts to a holder without a cast, and a const holder still allows reading.
    const held_apart<sample> h = filled(6);
    EXPECT_TRUE(h->present);
    EXPECT_EQ(h->number, 6);
}

}  // namespace
