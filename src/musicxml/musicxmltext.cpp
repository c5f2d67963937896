// Text and number helpers of the reader.
#include "base/text.h"
#include "musicxmlread.h"

namespace musicxml {

namespace {

// Plain ASCII ranges, so the locale has no say and bytes of accented letters fail.
bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

int parse_int(std::string_view text) { return base::parse_int(text).value_or(unset_int); }

// Only a missing attribute gives unset_text; one present but empty gives "".
std::string attribute_text(pugi::xml_node element, const char* name) {
    pugi::xml_attribute a = element.attribute(name);
    return a ? std::string(a.value()) : std::string(unset_text);
}

// Drops other characters wherever they stand, not just at the ends: " half-note " becomes
// "halfnote".
std::string content_name(pugi::xml_node element) {
    std::string name;
    for (const char* c = element_text(element); *c; ++c)
        if (is_name_char(*c)) name += *c;
    return name;
}

}  // namespace musicxml
