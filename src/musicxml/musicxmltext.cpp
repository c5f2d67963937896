// Text and number helpers of the reader.
#include <charconv>
#include <limits>

#include "musicxmlread.h"

namespace musicxml {

namespace {

bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

int parse_int(std::string_view text) {
    while (!text.empty() && is_xml_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return unset_int;
    long long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || end != last) return unset_int;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return unset_int;
    return static_cast<int>(value);
}

std::string attribute_text(pugi::xml_node element, const char* name) {
    pugi::xml_attribute a = element.attribute(name);
    return a ? std::string(a.value()) : std::string(unset_text);
}

std::string content_name(pugi::xml_node element) {
    std::string name;
    for (const char* c = element_text(element); *c; ++c)
        if (is_name_char(*c)) name += *c;
    return name;
}

}  // namespace musicxml
