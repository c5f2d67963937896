/*
 * Reads an instrument text into bank, program and control values, and turns such values into MIDI
 * messages. The part after the last colon is cut into words, and each word is split at its slashes
 * and taken or refused as a whole. Words that cannot be read are collected while parsing goes on,
 * and a value not given stays negative, so no message is made for it.
 */
#include "devices/instrument.h"

#include <charconv>

namespace rondel {
namespace {

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// A MIDI data value 0-127, or -1.
int dataValue(std::string_view s)
{
    int v = -1;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end must be reached, so "12x" is refused rather than read as 12. An empty text fails in
    // from_chars, "-5" and "128" by the range.
    if (ec != std::errc() || end != s.data() + s.size() || v < 0 || v > 127)
        return -1;
    return v;
}

// Splits "a/b/c" into values; an empty vector when a part is not a data value.
std::vector<int> slashValues(std::string_view token)
{
    std::vector<int> values;
    while (true) {
        const auto slash = token.find('/');
        // An empty part counts as wrong too, so "1/" and "1//2" both give an empty vector.
        const int v = dataValue(token.substr(0, slash));
        if (v < 0)
            return {};
        values.push_back(v);
        if (slash == std::string_view::npos)
            return values;
        token.remove_prefix(slash + 1);
    }
}

std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

Instrument parseInstrument(std::string_view text)
{
    Instrument result;
    text = trim(text);
    std::string_view numbers = text;
    // The last colon separates, so a name may hold colons itself: "Pad: warm : 5" has the name
    // "Pad: warm" and program 5.
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        result.name = std::string(trim(text.substr(0, colon)));
        numbers = text.substr(colon + 1);
    }
    const auto parts = words(numbers);
    if (parts.empty())
        return result;
    const auto first = slashValues(parts[0]);
    if (first.empty() || first.size() > 3) {
        // Without a colon a text that does not start with a program is only a name.
        if (colon == std::string_view::npos) {
            result.name = std::string(text);
            return result;
        }
        result.ignored.emplace_back(parts[0]);
    } else {
        // Read from the right, since the program is the part that must be there. "5" is program 5,
        // "2/5" adds LSB 2, and "1/2/5" adds MSB 1 as well.
        result.program = first.back();
        if (first.size() >= 2)
            result.bankLsb = first[first.size() - 2];
        if (first.size() == 3)
            result.bankMsb = first[0];
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        const auto pair = slashValues(parts[i]);
        if (pair.size() == 2)
            result.controls.emplace_back(pair[0], pair[1]);
        else
            result.ignored.emplace_back(parts[i]);
    }
    return result;
}

std::vector<std::vector<unsigned char>> instrumentMessages(const Instrument &instrument,
                                                           int channel)
{
    std::vector<std::vector<unsigned char>> out;
    const auto ch = static_cast<unsigned char>(channel & 0x0F);
    const auto cc = [&](int control, int value) {
        out.push_back({static_cast<unsigned char>(0xB0 | ch), static_cast<unsigned char>(control),
                       static_cast<unsigned char>(value)});
    };
    // A receiver applies the bank select at the next program change, so both bank controls must go
    // out before it. Program 5 on channel 2 is sent as C2 05.
    if (instrument.bankMsb >= 0)
        cc(0, instrument.bankMsb);
    if (instrument.bankLsb >= 0)
        cc(32, instrument.bankLsb);
    if (instrument.program >= 0)
        out.push_back({static_cast<unsigned char>(0xC0 | ch),
                       static_cast<unsigned char>(instrument.program)});
    for (const auto &[control, value] : instrument.controls)
        cc(control, value);
    return out;
}

}  // namespace rondel
