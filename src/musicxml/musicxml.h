// The MusicXML document model: one plain record for each partwise element the
// program understands, held by value. The same records carry the loaded score
// and the performed score built from it. A score holds thousands of them, so
// they are kept small: texts are `text` (16 bytes, short texts inside), the
// records that most of their holders leave out are held apart (held_apart),
// and short lists keep their first entries inside (short_list).
//
// Two conventions hold everywhere: a whole number the file did not give is
// `unset_int` (-9999) and a text it did not give is `unset_text` ("-9999");
// every record has a `present` flag, true when the reader made it from an
// element (a default-constructed record is not present).
//
// Members whose name is also a record type are declared with the qualified
// type (`musicxml::pitch pitch;`) so that both names stay usable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "musicxmltextvalue.h"

namespace musicxml {

inline constexpr int unset_int = -9999;
inline constexpr text unset_text = "-9999";

inline bool is_set(int value) { return value != unset_int; }
inline bool is_set(const text& value) { return value != unset_text; }
inline bool is_set(const std::string& value) { return value != unset_text; }

// A record that many of its holders leave out, kept apart so that they stay
// small. It reads as the record (`e.note->duration`, `const note& n =
// e.note;`), and as a record that is not present when there is none;
// `edit()` gives the record to change, made (not present) when there was
// none. Copies copy the record.
template <class T>
class held_apart {
public:
    held_apart() = default;
    held_apart(T record) : value_(std::make_unique<T>(std::move(record))) {}
    held_apart(const held_apart& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    held_apart(held_apart&& other) noexcept = default;
    held_apart& operator=(const held_apart& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    held_apart& operator=(held_apart&& other) noexcept = default;
    held_apart& operator=(T record) {
        if (value_)
            *value_ = std::move(record);
        else
            value_ = std::make_unique<T>(std::move(record));
        return *this;
    }

    const T& get() const { return value_ ? *value_ : absent(); }
    operator const T&() const { return get(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    T& edit() {
        // Default-initialised: the members start from their own initial
        // values, without the whole record being zeroed first.
        if (!value_) value_ = std::make_unique_for_overwrite<T>();
        return *value_;
    }
    // Lets the record go: it reads as absent again.
    void reset() { value_.reset(); }

private:
    static const T& absent() {
        static const T record;
        return record;
    }
    std::unique_ptr<T> value_;
};

// The same reading for a record kept inside its holder: no allocation of
// its own, and nothing made until it is filled (`edit()` or an assignment).
// A record moved from reads as absent again, as with held_apart.
template <class T>
class held_inline {
public:
    held_inline() noexcept {}
    held_inline(const held_inline& other) {
        if (other.made_) make(*other.record());
    }
    held_inline(held_inline&& other) noexcept {
        if (other.made_) {
            make(std::move(*other.record()));
            other.reset();
        }
    }
    held_inline& operator=(const held_inline& other) {
        if (this == &other) return *this;
        if (!other.made_)
            reset();
        else if (made_)
            *record() = *other.record();
        else
            make(*other.record());
        return *this;
    }
    held_inline& operator=(held_inline&& other) noexcept {
        if (this == &other) return *this;
        if (!other.made_)
            reset();
        else if (made_)
            *record() = std::move(*other.record());
        else
            make(std::move(*other.record()));
        other.reset();
        return *this;
    }
    held_inline& operator=(T value) {
        if (made_)
            *record() = std::move(value);
        else
            make(std::move(value));
        return *this;
    }
    ~held_inline() { reset(); }

    const T& get() const { return made_ ? *record() : absent(); }
    operator const T&() const { return get(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    T& edit() {
        if (!made_) {
            ::new (static_cast<void*>(storage_)) T;
            made_ = true;
        }
        return *record();
    }
    void reset() noexcept {
        if (made_) record()->~T();
        made_ = false;
    }

private:
    template <class V>
    void make(V&& value) {
        ::new (static_cast<void*>(storage_)) T(std::forward<V>(value));
        made_ = true;
    }
    T* record() { return std::launder(reinterpret_cast<T*>(storage_)); }
    const T* record() const { return std::launder(reinterpret_cast<const T*>(storage_)); }
    static const T& absent() {
        static const T none;
        return none;
    }

    bool made_ = false;  // first: read before the record, beside the holder's other members
    alignas(T) unsigned char storage_[sizeof(T)];
};

// A list that keeps its first N entries inside its holder: the usual one or
// two beams of a note, the one direction type of a direction, without an
// allocation of their own. It reads and changes as the std::vector it
// stands for (iterators are pointers).
template <class T, std::size_t N>
class short_list {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = std::size_t;

    short_list() noexcept {}
    short_list(std::initializer_list<T> items) {
        reserve(items.size());
        for (const T& item : items) push_back(item);
    }
    short_list(const short_list& other) {
        reserve(other.size_);
        for (const T& item : other) push_back(item);
    }
    short_list(short_list&& other) noexcept { take(other); }
    short_list& operator=(const short_list& other) {
        if (this != &other) {
            short_list copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    short_list& operator=(short_list&& other) noexcept {
        if (this != &other) {
            clear();
            release();
            take(other);
        }
        return *this;
    }
    short_list& operator=(std::initializer_list<T> items) { return *this = short_list(items); }
    ~short_list() {
        clear();
        release();
    }

    T* data() noexcept { return heap_ ? heap_ : inside(); }
    const T* data() const noexcept { return heap_ ? heap_ : inside(); }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return heap_ ? capacity_ : N; }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }

    void reserve(std::size_t n) {
        if (n <= capacity()) return;
        T* room = static_cast<T*>(::operator new(n * sizeof(T)));
        T* from = data();
        for (std::size_t i = 0; i < size_; ++i) {
            ::new (static_cast<void*>(room + i)) T(std::move(from[i]));
            from[i].~T();
        }
        release();
        heap_ = room;
        capacity_ = n;
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity()) {
            // Made before the list moves: the arguments may be one of its entries.
            T value(std::forward<Args>(args)...);
            reserve(size_ * 2);
            return *::new (static_cast<void*>(data() + size_++)) T(std::move(value));
        }
        return *::new (static_cast<void*>(data() + size_++)) T(std::forward<Args>(args)...);
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() noexcept { data()[--size_].~T(); }
    T* erase(const T* first, const T* last) {
        T* at = data() + (first - data());
        // Nothing to erase: moving the tail onto itself would empty its entries.
        if (first == last) return at;
        T* gone = data() + (last - data());
        T* kept_end = std::move(gone, end(), at);
        while (end() != kept_end) pop_back();
        return at;
    }
    T* erase(const T* position) { return erase(position, position + 1); }
    void clear() noexcept {
        while (size_) pop_back();
    }

private:
    T* inside() noexcept { return std::launder(reinterpret_cast<T*>(room_)); }
    const T* inside() const noexcept { return std::launder(reinterpret_cast<const T*>(room_)); }
    void release() noexcept {
        ::operator delete(heap_);
        heap_ = nullptr;
        capacity_ = 0;
    }
    // From an empty list: takes the other's entries, leaving it empty.
    void take(short_list& other) noexcept {
        if (other.heap_) {
            heap_ = std::exchange(other.heap_, nullptr);
            capacity_ = std::exchange(other.capacity_, 0);
            size_ = std::exchange(other.size_, 0);
            return;
        }
        for (std::size_t i = 0; i < other.size_; ++i) ::new (static_cast<void*>(inside() + i)) T(std::move(other.inside()[i]));
        size_ = other.size_;
        other.clear();
    }

    T* heap_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    alignas(T) unsigned char room_[N * sizeof(T)];
};

// ---------------------------------------------------------------- attributes

struct key {
    int fifths = unset_int;
    musicxml::text mode = unset_text;
    bool present = false;
};

struct time {
    bool present = false;
    int beats = unset_int;
    int beat_type = unset_int;
    musicxml::text symbol = unset_text;
};

struct staff_details {
    int staff_lines = unset_int;
    int staff_size = unset_int;
    bool present = false;
};

struct clef {
    int number = unset_int;
    musicxml::text sign = unset_text;
    int line = unset_int;
    int clef_octave_change = unset_int;
    bool present = false;
};

struct transpose {
    int diatonic = unset_int;
    int chromatic = unset_int;
    int octave_change = unset_int;
    bool present = false;
};

struct attributes {
    musicxml::key key;
    musicxml::time time;
    std::vector<clef> clefs;
    musicxml::staff_details staff_details;  // the small records together: less padding
    musicxml::transpose transpose;
    int divisions = unset_int;
    int staves = unset_int;
    bool present = false;

    // The copy that the generated rhythm part takes: `present`, `divisions`
    // and `time` only; key, clefs, staves, staff details and transposition
    // are left unset.
    attributes rhythm_only_copy() const {
        attributes copy;
        copy.present = present;
        copy.divisions = divisions;
        copy.time = time;
        return copy;
    }
};

// ---------------------------------------------------------------------- note

struct pitch {
    musicxml::text step = unset_text;
    int octave = unset_int;
    int alter = unset_int;
    bool unpitched = false;
    int transpose_semitones = 0;  // derived: the transposition in effect
    bool present = false;
};

struct rest {
    musicxml::text measure = unset_text;
    musicxml::text display_step = unset_text;
    int display_octave = unset_int;
    bool present = false;
};

struct tie {
    bool start = false;
    bool stop = false;
    bool present = false;
};

struct time_modification {
    int actual_notes = unset_int;
    int normal_notes = unset_int;
    bool present = false;
};

struct lyric {
    musicxml::text placement = unset_text;
    int number = unset_int;
    musicxml::text name = unset_text;
    musicxml::text text = unset_text;
    musicxml::text syllabic = unset_text;
    musicxml::text extend_type = unset_text;  // "" when "extend" has no type
    bool present = false;
};

struct beam {
    int number = unset_int;
    musicxml::text value = unset_text;
    bool present = false;
};

struct arpeggiate {
    int number = unset_int;
    musicxml::text direction = unset_text;
    bool present = false;
};

// One entry per child element, in four parallel lists of equal length.
struct mark_list {
    std::vector<std::string> names;
    std::vector<std::string> placements;
    std::vector<int> default_x;
    std::vector<int> default_y;
    bool present = false;
};

struct dynamics {
    musicxml::text value = unset_text;  // element name of the last child ("ff")
    musicxml::text placement = unset_text;
    bool present = false;
};

struct fermata {
    musicxml::text type = unset_text;
    musicxml::text placement = unset_text;
    bool present = false;
};

// Also the record of a "slide".
struct glissando {
    musicxml::text type = unset_text;
    int number = unset_int;
    bool present = false;
};

struct slur {
    musicxml::text type = unset_text;
    int number = unset_int;
    musicxml::text placement = unset_text;
    bool present = false;
};

struct tuplet {
    musicxml::text type = unset_text;
    int number = unset_int;
    musicxml::text placement = unset_text;
    bool present = false;
};

struct notations {
    musicxml::arpeggiate arpeggiate;
    mark_list articulations;
    mark_list ornaments;
    musicxml::dynamics dynamics;
    musicxml::fermata fermata;
    musicxml::glissando glissando;
    musicxml::glissando slide;
    short_list<slur, 1> slurs;
    musicxml::tuplet tuplet;
    musicxml::tie tied;  // beside `present`: less padding
    bool present = false;
};

struct note {
    musicxml::pitch pitch;
    musicxml::rest rest;
    musicxml::tie tie;
    musicxml::time_modification time_modification;
    held_apart<musicxml::notations> notations;  // most notes have none
    std::vector<lyric> lyrics;
    short_list<beam, 2> beams;
    int duration = unset_int;
    int voice = unset_int;
    musicxml::text type = unset_text;
    musicxml::text stem = unset_text;
    musicxml::text accidental = unset_text;
    musicxml::text notehead = unset_text;
    musicxml::text notehead_color = unset_text;
    musicxml::text instrument = unset_text;  // attribute "id" of "instrument": one of its part's instruments
    int staff = unset_int;
    int part_index = 0;   // derived
    bool chord = false;
    int chord_order = 0;  // derived: k for the k-th "chord" note after a non-chord note
    int dots = 0;
    bool grace = false;
    bool cue = false;
    bool present = false;
};

// ------------------------------------------------------------------- harmony

struct harmony_pitch {
    musicxml::text step = unset_text;
    int alter = unset_int;
    bool present = false;
};

struct kind {
    musicxml::text text = unset_text;
    musicxml::text use_symbols = unset_text;
    musicxml::text value = unset_text;
    bool present = false;
};

struct harmony {
    musicxml::text function = unset_text;
    int inversion = unset_int;
    harmony_pitch root;
    harmony_pitch bass;
    musicxml::kind kind;
    bool present = false;
};

// --------------------------------------------------------- backup, forward

struct backup {
    int duration = unset_int;
    bool present = false;
};

struct forward {
    int duration = unset_int;
    bool present = false;
};

// ------------------------------------------------------------------- barline

struct repeat {
    musicxml::text direction = unset_text;
    musicxml::text times = unset_text;
    bool present = false;
};

struct ending {
    int end_length = unset_int;
    musicxml::text number = unset_text;
    musicxml::text type = unset_text;
    musicxml::text text = unset_text;
    bool present = false;
};

struct barline {
    musicxml::repeat repeat;
    musicxml::ending ending;
    musicxml::text location = unset_text;
    musicxml::text bar_style = unset_text;
    bool segno = false;
    bool coda = false;
    bool fermata = false;
    bool present = false;
};

// ----------------------------------------------------------------- direction

struct pedal {
    musicxml::text type = unset_text;
    musicxml::text line = unset_text;
    musicxml::text sign = unset_text;
    bool present = false;
};

struct octave_shift {
    musicxml::text type = unset_text;
    int number = unset_int;
    int size = unset_int;
    bool present = false;
};

struct text_mark {
    musicxml::text text = unset_text;
    bool present = false;
};

struct wedge {
    musicxml::text type = unset_text;
    int spread = unset_int;
    bool present = false;
};

// The children of one "direction-type" fill the matching members, so one
// record can hold several of them.
struct direction_type {
    musicxml::pedal pedal;
    musicxml::octave_shift octave_shift;
    text_mark rehearsal;
    musicxml::wedge wedge;
    bool coda = false;
    bool segno = false;
    text_mark words;
    musicxml::dynamics dynamics;
    bool present = false;
};

// Only the first attribute of a "sound" element is kept.
struct sound {
    musicxml::text attribute_name;
    musicxml::text attribute_value;
    bool present = false;
};

struct direction {
    musicxml::text placement = unset_text;
    musicxml::text directive = unset_text;
    short_list<direction_type, 1> direction_types;
    short_list<sound, 1> sounds;
    bool present = false;
};

// ------------------------------------------------------------------- measure

// One child of a measure: the reader fills (and marks present) only the
// member that matches the element, so a measure keeps the file's order.
// Each member is held apart from the element, so that an element takes
// only the record it holds (see held_apart in the records section above).
struct measure_element {
    // Made without zeroing the room of the note first.
    measure_element() noexcept {}

    // The small members first: a pass that asks each element what it holds
    // reads the first cache line of it only.
    held_apart<musicxml::attributes> attributes;
    held_apart<musicxml::harmony> harmony;
    held_inline<musicxml::backup> backup;  // a number: no smaller held apart
    held_inline<musicxml::forward> forward;
    held_apart<musicxml::barline> barline;
    held_apart<musicxml::direction> direction;
    held_inline<musicxml::note> note;  // most elements are notes
};

struct measure {
    // Timing of the measure; all derived by normalisation except
    // `divisions`, which the measure's own "attributes" declare.
    int divisions = unset_int;
    int divisions_in_effect = unset_int;
    int division_beat = unset_int;
    int division_measure = unset_int;
    int beat_type = unset_int;
    int beats = unset_int;
    int key_fifths = unset_int;

    int number = unset_int;
    int sequence = unset_int;  // derived: 1 for a part's first measure, then + 1
    int repetition = 0;        // how often it was copied into the performed score
    std::vector<measure_element> elements;
    bool present = true;
};

// ---------------------------------------------------------------- the score

// One instrument of a part: its "score-instrument" and the
// "midi-instrument" of the same id (what a percussion note is played as).
struct instrument {
    std::string id = unset_text;
    std::string name = unset_text;  // "instrument-name"
    int midi_channel = unset_int;   // 1-16
    int midi_program = unset_int;   // 1-128
    int midi_unpitched = unset_int; // 1-128: the MIDI note number + 1
};

struct score_part {
    std::string id = unset_text;
    std::string part_name;          // letters, digits and '_' only
    std::string part_abbreviation;  // filtered the same way
    std::string alias_name;         // the names shown; the description can change them
    std::string alias_abbreviation;
    std::vector<musicxml::instrument> instruments;  // not written back
    bool played = true;
    bool visible = true;
    bool present = true;
};

struct part {
    std::string id = unset_text;
    int source_index = 0;  // in the performed score: the loaded part with this id, or -1
    int index = 0;         // derived: 0-based position in the score
    std::vector<measure> measures;
    bool present = true;
};

// The in-memory partwise document. The i-th part belongs to the i-th
// score part (paired by position, not by id).
struct score_partwise {
    std::string work_title = unset_text;
    bool work_present = false;
    std::vector<score_part> score_parts;
    bool part_list_present = false;
    std::vector<part> parts;
    bool normalised = false;  // durations are scaled once only
    bool writable = true;
    // Units of one tick of the score description (a quarter over the
    // common divisions the file declares), set by normalisation.
    int tick_unit = 12;
};

}  // namespace musicxml
