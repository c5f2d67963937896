// Loading a score from a file or from bytes, plain or compressed.
#include <algorithm>
#include <functional>
#include <optional>

#include "musicxmlbudget.h"
#include "musicxmlread.h"

namespace musicxml {

namespace {

load_result refuse(load_status status, std::string reason) {
    load_result r;
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

load_status refusal_of(score_file_status status) {
    return status == score_file_status::too_large ? load_status::too_large : load_status::unreadable;
}

int line_of(std::string_view bytes, std::ptrdiff_t offset) {
    if (offset < 0) return 1;
    auto end = bytes.begin() + std::min<std::ptrdiff_t>(offset, std::ptrdiff_t(bytes.size()));
    return 1 + int(std::count(bytes.begin(), end, '\n'));
}

// Reads the score from a parsed document. `original` gives the text as it
// was, for the line of a parse error: an in-place parse rewrites what it has
// read.
load_result read_document(const pugi::xml_document& doc, const pugi::xml_parse_result& parsed,
                          const std::function<std::optional<std::string>()>& original, message_sink* messages,
                          std::size_t model_limit) {
    if (!parsed) {
        std::string reason = std::string("not well-formed XML: ") + parsed.description();
        if (std::optional<std::string> before = original())
            reason += " (line " + std::to_string(line_of(*before, parsed.offset)) + ")";
        return refuse(load_status::malformed, reason);
    }

    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "score-partwise") != 0) {
        if (messages) messages->message(load_caption, wrong_root_text);
        return refuse(load_status::wrong_root,
                      std::string(wrong_root_text) + " (the root element is \"" + root.name() + "\")");
    }

    read_budget budget{model_limit};
    auto score = std::make_unique<score_partwise>();
    {
        read_budget::scope in_effect(budget);
        read_score_partwise(root, *score);
    }
    if (budget.exhausted) return refuse(load_status::too_large, "the score has too many elements to load");
    if (!score->part_list_present) return refuse(load_status::incomplete, "the score has no part list");
    if (score->parts.empty()) return refuse(load_status::incomplete, "the score has no part");
    if (score->parts.front().measures.empty())
        return refuse(load_status::incomplete, "the first part has no measure");

    load_result r;
    r.score = std::move(score);
    r.status = load_status::loaded;
    return r;
}

}  // namespace

load_result load_score_from_bytes(std::string_view bytes, message_sink* messages, std::size_t model_limit) {
    if (bytes.size() > max_score_bytes) return refuse(load_status::too_large, "the file is too large");
    pugi::xml_document doc;
    if (!looks_like_archive(bytes)) {
        // pugixml takes its own copy of the text (converted to UTF-8 when
        // it is not).
        pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), load_parse_options, pugi::encoding_auto);
        auto original = [&]() -> std::optional<std::string> { return std::string(bytes); };
        return read_document(doc, parsed, original, messages, model_limit);
    }
    // The unpacked entry is ours: parsed in place, it is not copied again.
    score_file_text entry = read_archive(bytes);
    if (entry.status != score_file_status::read) return refuse(refusal_of(entry.status), entry.reason);
    pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(entry.xml.data(), entry.xml.size(), load_parse_options, pugi::encoding_auto);
    auto original = [&]() -> std::optional<std::string> { return read_archive(bytes).xml; };
    return read_document(doc, parsed, original, messages, model_limit);
}

load_result load_score(const std::string& path, message_sink* messages) {
    score_file_text text = read_score_file(path);
    if (text.status != score_file_status::read) return refuse(refusal_of(text.status), text.reason);
    // The text is ours: parsed in place, it is not copied again. A parse
    // error reads the file once more for its line.
    pugi::xml_document doc;
    pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(text.xml.data(), text.xml.size(), load_parse_options, pugi::encoding_auto);
    auto original = [&]() -> std::optional<std::string> {
        score_file_text again = read_score_file(path);
        if (again.status != score_file_status::read) return std::nullopt;
        return std::move(again.xml);
    };
    return read_document(doc, parsed, original, messages, max_model_bytes);
}

}  // namespace musicxml
