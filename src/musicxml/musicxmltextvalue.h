// The text type of the score's records. It reads and compares as a
// std::string (and turns into one where one is wanted), but takes 16 bytes
// and keeps a text of up to 15 bytes inside itself, as nearly every text of
// a score is ("quarter", "up", "begin", "-9999"): making, copying and
// setting such a text costs a few stores, never an allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace musicxml {

class text {
public:
    static constexpr std::size_t inside = 15;  // the longest text kept inside

    constexpr text() noexcept { set_small(nullptr, 0); }
    // Made at compile time from a literal that fits inside.
    constexpr text(const char* s) { set_small_or_heap(s, s ? length_of(s) : 0); }
    // Every byte is written before any is read: the storage may hold anything.
    text(const char* s, std::size_t n) { set_small_or_heap(s, n); }
    text(std::string_view s) { set_small_or_heap(s.data(), s.size()); }
    text(const std::string& s) { set_small_or_heap(s.data(), s.size()); }
    text(const text& other) { copy_from(other); }
    text(text&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.set_small(nullptr, 0);
    }
    constexpr ~text() {
        if (on_heap()) release();
    }

    text& operator=(const text& other) {
        if (this != &other) {
            if (!other.on_heap() && !on_heap()) {
                std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            } else {
                text copy(other);
                swap(copy);
            }
        }
        return *this;
    }
    text& operator=(text&& other) noexcept {
        if (this != &other) {
            if (on_heap()) release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.set_small(nullptr, 0);
        }
        return *this;
    }
    text& operator=(const char* s) {
        if (!s) return assign(s, 0);
        // A short text is measured and copied in one pass.
        unsigned char small[inside + 1] = {};
        std::size_t n = 0;
        for (; n <= inside && s[n]; ++n) small[n] = static_cast<unsigned char>(s[n]);
        if (n > inside) return assign(s, n + length_of(s + n));
        if (on_heap()) release();
        std::memcpy(bytes_, small, inside);
        bytes_[inside] = static_cast<unsigned char>(inside - n);
        return *this;
    }
    text& operator=(std::string_view s) { return assign(s.data(), s.size()); }
    text& operator=(const std::string& s) { return assign(s.data(), s.size()); }

    text& assign(const char* s, std::size_t n) {
        if (n <= inside) {
            // s may point into this text's own bytes, inside or on the heap:
            // copied out before they are cleared or let go.
            unsigned char small[inside] = {};
            if (n) std::memcpy(small, s, n);
            if (on_heap()) release();
            std::memcpy(bytes_, small, inside);
            bytes_[inside] = static_cast<unsigned char>(inside - n);
        } else {
            text longer;
            longer.set_heap(s, n);
            swap(longer);
        }
        return *this;
    }

    void swap(text& other) noexcept {
        unsigned char t[sizeof bytes_];
        std::memcpy(t, bytes_, sizeof bytes_);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memcpy(other.bytes_, t, sizeof bytes_);
    }

    const char* c_str() const noexcept { return on_heap() ? heap_pointer() : reinterpret_cast<const char*>(bytes_); }
    const char* data() const noexcept { return c_str(); }
    std::size_t size() const noexcept { return on_heap() ? heap_size() : inside - bytes_[inside]; }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* begin() const noexcept { return c_str(); }
    const char* end() const noexcept { return c_str() + size(); }
    char operator[](std::size_t i) const noexcept { return c_str()[i]; }
    char front() const noexcept { return c_str()[0]; }
    char back() const noexcept { return c_str()[size() - 1]; }

    std::string_view view() const noexcept { return {c_str(), size()}; }
    std::string str() const { return std::string(c_str(), size()); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }

    // The lookups of std::string that the program uses.
    static constexpr std::size_t npos = std::string::npos;
    std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept { return view().find(s, pos); }
    std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }
    std::size_t rfind(std::string_view s, std::size_t pos = npos) const noexcept { return view().rfind(s, pos); }
    std::size_t rfind(char c, std::size_t pos = npos) const noexcept { return view().rfind(c, pos); }
    std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find_first_of(s, pos);
    }
    std::size_t find_first_not_of(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find_first_not_of(s, pos);
    }
    std::string substr(std::size_t pos = 0, std::size_t n = npos) const { return std::string(view().substr(pos, n)); }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    int compare(std::string_view s) const noexcept { return view().compare(s); }

private:
    // Inside: the bytes of the text, then zeros, and in the last byte 15
    // minus its length (so a text of 15 bytes ends on a zero too). On the
    // heap: the pointer, the length, and heap_mark in the last byte.
    static constexpr unsigned char heap_mark = 0xFF;

    static constexpr std::size_t length_of(const char* s) noexcept {
        std::size_t n = 0;
        while (s[n]) ++n;
        return n;
    }
    constexpr bool on_heap() const noexcept { return bytes_[inside] == heap_mark; }
    constexpr void set_small(const char* s, std::size_t n) noexcept {
        for (std::size_t i = 0; i < inside; ++i) bytes_[i] = 0;
        for (std::size_t i = 0; i < n; ++i) bytes_[i] = static_cast<unsigned char>(s[i]);
        bytes_[inside] = static_cast<unsigned char>(inside - n);
    }
    constexpr void set_small_or_heap(const char* s, std::size_t n) {
        if (n <= inside)
            set_small(s, n);
        else
            set_heap(s, n);
    }
    [[gnu::noinline]] void set_heap(const char* s, std::size_t n) {
        char* p = new char[n + 1];
        std::memcpy(p, s, n);
        p[n] = 0;
        std::uint64_t size = n;
        std::memcpy(bytes_, &p, sizeof p);
        std::memcpy(bytes_ + sizeof p, &size, 7);  // little and big endian alike: read back the same way
        bytes_[inside] = heap_mark;
    }
    char* heap_pointer() const noexcept {
        char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t heap_size() const noexcept {
        std::uint64_t size = 0;
        std::memcpy(&size, bytes_ + sizeof(char*), 7);
        return static_cast<std::size_t>(size);
    }
    void release() noexcept {
        delete[] heap_pointer();
        set_small(nullptr, 0);
    }
    void copy_from(const text& other) {
        if (other.on_heap())
            set_heap(other.heap_pointer(), other.heap_size());
        else
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }

    unsigned char bytes_[16] = {};
};

static_assert(sizeof(text) == 16);

inline bool operator==(const text& a, const text& b) noexcept { return a.view() == b.view(); }
inline bool operator==(const text& a, const char* b) noexcept { return a.view() == std::string_view(b); }
inline bool operator==(const text& a, const std::string& b) noexcept { return a.view() == std::string_view(b); }
inline bool operator==(const text& a, std::string_view b) noexcept { return a.view() == b; }
inline bool operator<(const text& a, const text& b) noexcept { return a.view() < b.view(); }

inline std::string operator+(const text& a, const text& b) { return a.str().append(b.data(), b.size()); }
inline std::string operator+(const std::string& a, const text& b) { return std::string(a).append(b.data(), b.size()); }
inline std::string operator+(const text& a, const std::string& b) { return a.str() + b; }
inline std::string operator+(const char* a, const text& b) { return a + b.str(); }
inline std::string operator+(const text& a, const char* b) { return a.str() + b; }
inline std::string operator+(const text& a, char b) { return a.str() + b; }
inline std::string operator+(char a, const text& b) { return a + b.str(); }
inline std::string& operator+=(std::string& a, const text& b) { return a.append(b.data(), b.size()); }

inline std::ostream& operator<<(std::ostream& out, const text& t) { return out << t.view(); }

}  // namespace musicxml
