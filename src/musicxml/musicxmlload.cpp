// Loading a score from a file or from bytes, plain or compressed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include <zip.h>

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

int line_of(std::string_view bytes, std::ptrdiff_t offset) {
    if (offset < 0) return 1;
    auto end = bytes.begin() + std::min<std::ptrdiff_t>(offset, std::ptrdiff_t(bytes.size()));
    return 1 + int(std::count(bytes.begin(), end, '\n'));
}

// Closes the archive however the reading ends.
struct archive_handle {
    zip_t* archive = nullptr;
    ~archive_handle() {
        if (archive) zip_discard(archive);
    }
};

// Reads one entry, refusing it when it is larger than a score may be.
bool read_entry(zip_t* archive, zip_int64_t index, std::string& out, std::string& reason) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0) {
        reason = "cannot read the archive entry";
        return false;
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > max_score_bytes) {
        reason = "the archive entry is too large";
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file) {
        reason = std::string("cannot open the archive entry: ") + zip_strerror(archive);
        return false;
    }
    out.clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            reason = "cannot decompress the archive entry";
            ok = false;
            break;
        }
        if (n == 0) break;
        if (out.size() + std::size_t(n) > max_score_bytes) {
            reason = "the archive entry is too large";
            ok = false;
            break;
        }
        out.append(buffer, std::size_t(n));
    }
    zip_fclose(file);
    return ok;
}

// The first root file that META-INF/container.xml names, or empty.
std::string container_root_file(zip_t* archive) {
    zip_int64_t index = zip_name_locate(archive, "META-INF/container.xml", 0);
    if (index < 0) return {};
    std::string text, reason;
    if (!read_entry(archive, index, text, reason)) return {};
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) return {};
    pugi::xml_node root_file = doc.child("container").child("rootfiles").child("rootfile");
    return root_file.attribute("full-path").value();
}

}  // namespace

bool looks_like_archive(std::string_view bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0;
}

archive_text read_archive(std::string_view bytes) {
    archive_text result;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        result.reason = "cannot read the archive";
        zip_error_fini(&error);
        return result;
    }
    archive_handle handle;
    handle.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!handle.archive) {
        zip_source_free(source);
        result.reason = std::string("cannot read the archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return result;
    }
    zip_error_fini(&error);

    zip_int64_t index = -1;
    std::string root_file = container_root_file(handle.archive);
    if (!root_file.empty()) index = zip_name_locate(handle.archive, root_file.c_str(), 0);
    if (index < 0) {
        // No usable container: the first file at the root of the archive,
        // passing over the "mimetype" marker of the standard layout.
        zip_int64_t count = zip_get_num_entries(handle.archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(handle.archive, zip_uint64_t(i), 0);
            if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, "mimetype") == 0) continue;
            index = i;
            break;
        }
    }
    if (index < 0) {
        result.reason = "the archive holds no score";
        return result;
    }
    std::string reason;
    if (!read_entry(handle.archive, index, result.xml, reason)) {
        result.xml.clear();
        result.reason = reason;
    }
    return result;
}

namespace {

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

enum class file_read { read, cannot_open, cannot_read, too_large };

// The whole file, unless it cannot be read or is larger than a score may be.
// The text is read straight into its string, at the size the file has (and
// on, should it have grown meanwhile).
file_read read_file(const std::string& path, std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return file_read::cannot_open;
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) size = 0;
    if (size > max_score_bytes) {
        std::fclose(file);
        return file_read::too_large;
    }
    bytes.resize(std::size_t(size));
    std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    bytes.resize(got);
    bool too_large = false;
    if (got == std::size_t(size)) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            if (bytes.size() + n > max_score_bytes) {
                too_large = true;
                break;
            }
            bytes.append(buffer, n);
        }
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (too_large) return file_read::too_large;
    return failed ? file_read::cannot_read : file_read::read;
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
    archive_text entry = read_archive(bytes);
    if (!entry.reason.empty()) return refuse(load_status::unreadable, entry.reason);
    pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(entry.xml.data(), entry.xml.size(), load_parse_options, pugi::encoding_auto);
    auto original = [&]() -> std::optional<std::string> { return read_archive(bytes).xml; };
    return read_document(doc, parsed, original, messages, model_limit);
}

load_result load_score(const std::string& path, message_sink* messages) {
    std::string bytes;
    switch (read_file(path, bytes)) {
    case file_read::read: break;
    case file_read::cannot_open: return refuse(load_status::unreadable, "cannot open " + path);
    case file_read::cannot_read: return refuse(load_status::unreadable, "cannot read " + path);
    case file_read::too_large: return refuse(load_status::too_large, "the file is too large");
    }
    if (looks_like_archive(bytes)) return load_score_from_bytes(bytes, messages);
    // The file's text is ours: parsed in place, it is not copied again. A
    // parse error reads the file once more for its line.
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer_inplace(bytes.data(), bytes.size(), load_parse_options, pugi::encoding_auto);
    auto original = [&]() -> std::optional<std::string> {
        std::string again;
        if (read_file(path, again) != file_read::read) return std::nullopt;
        return again;
    };
    return read_document(doc, parsed, original, messages, max_model_bytes);
}

}  // namespace musicxml
