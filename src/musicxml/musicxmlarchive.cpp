// Reading the MusicXML text of a score file, plain or compressed.
#include "musicxmlarchive.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <pugixml.hpp>
#include <zip.h>

namespace musicxml {

namespace {

// Gets the text of a score from a plain file, an archive on disk or an archive in memory, and
// reports a failure as a status and a reason in the result instead of throwing one of its own.
// read_score_file looks at the first four bytes and passes the path to read_archive_file or the
// open file to read_plain_file. Both archive readers only differ in how they open; read_opened
// then picks the entry and read_entry unpacks it. The cap max_score_bytes is held both on the
// stated size and on the bytes that really arrive.
score_file_text failed(score_file_status status, std::string reason, std::string entry = {}) {
    score_file_text t;
    t.status = status;
    t.reason = std::move(reason);
    t.entry = std::move(entry);
    return t;
}

// Closes the archive however the reading ends.
struct archive_handle {
    zip_t* archive = nullptr;
    ~archive_handle() {
        // Discarding closes the archive without writing anything back, which suits a reader; a
        // null handle means the opening failed and there is nothing to close.
        if (archive) zip_discard(archive);
    }
};

// Reads one entry, counting what it unpacks: the size an archive declares
// may lie, and the reading stops past the cap either way.
score_file_status read_entry(zip_t* archive, zip_int64_t index, std::string& out, std::string& reason) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0) {
        reason = "cannot read the archive entry";
        return score_file_status::cannot_read;
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > max_score_bytes) {
        reason = "the archive entry is too large";
        return score_file_status::too_large;
    }
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file) {
        reason = std::string("cannot open the archive entry: ") + zip_strerror(archive);
        return score_file_status::cannot_read;
    }
    out.clear();
    // The declared size has passed the cap above, so a false one cannot make this reserve more
    // than max_score_bytes.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > 0) out.reserve(std::size_t(st.size));
    char buffer[65536];
    score_file_status status = score_file_status::read;
    for (;;) {
        zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            reason = "cannot decompress the archive entry";
            status = score_file_status::cannot_read;
            break;
        }
        if (n == 0) break;
        // Tested before the append, so the text never grows past the cap, not even by one buffer.
        if (out.size() + std::size_t(n) > max_score_bytes) {
            reason = "the archive entry is too large";
            status = score_file_status::too_large;
            break;
        }
        out.append(buffer, std::size_t(n));
    }
    zip_fclose(file);
    // A failed read hands back no partial text, and assigning a new string lets go of the memory
    // that clear() would keep.
    if (status != score_file_status::read) out = std::string();
    return status;
}

// The entry index of the first root file that META-INF/container.xml
// names, or -1.
zip_int64_t container_root_file(zip_t* archive) {
    zip_int64_t index = zip_name_locate(archive, "META-INF/container.xml", 0);
    if (index < 0) return -1;
    std::string text, reason;
    // The container is unpacked under the same cap as a score; its own status and reason are
    // dropped, since the caller only needs to know that it must choose an entry another way.
    if (read_entry(archive, index, text, reason) != score_file_status::read) return -1;
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) return -1;
    pugi::xml_node root_file = doc.child("container").child("rootfiles").child("rootfile");
    // pugixml gives empty nodes and an empty value for whatever is missing, so this one test
    // covers a missing element as well as a missing attribute.
    const char* path = root_file.attribute("full-path").value();
    if (!*path) return -1;
    return zip_name_locate(archive, path, 0);
}

score_file_text read_opened(zip_t* archive) {
    zip_int64_t index = container_root_file(archive);
    if (index < 0) {
        // No usable container: the first file at the root of the archive,
        // passing over the "mimetype" marker of the standard layout.
        zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
            // A slash marks a folder or something inside one, such as META-INF/container.xml, so
            // only names at the root remain.
            if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, "mimetype") == 0) continue;
            index = i;
            break;
        }
    }
    if (index < 0) return failed(score_file_status::no_score, "the archive holds no score");
    const char* name = zip_get_name(archive, zip_uint64_t(index), 0);
    score_file_text t;
    t.entry = name ? name : "";
    // Once an entry is chosen its failure is final: the status and reason go to the caller with
    // the entry's name, and no other entry is tried.
    t.status = read_entry(archive, index, t.xml, t.reason);
    return t;
}

// The whole of a plain file, unless it cannot be read or is larger than a
// score may be. The text is read straight into its string, at the size the
// file has (and on, should it have grown meanwhile).
score_file_text read_plain_file(std::FILE* file, const std::string& path) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    // A size that cannot be had counts as zero; the first read is then skipped and the loop below
    // collects the whole text.
    if (error) size = 0;
    if (size > max_score_bytes) return failed(score_file_status::too_large, "the file is too large");
    score_file_text t;
    t.xml.resize(std::size_t(size));
    std::size_t got = t.xml.empty() ? 0 : std::fread(t.xml.data(), 1, t.xml.size(), file);
    t.xml.resize(got);
    // Only a full first read goes on to look for more. If 1000 bytes were expected and the file
    // now has 1200, the loop adds the other 200.
    if (got == std::size_t(size)) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            if (t.xml.size() + n > max_score_bytes) return failed(score_file_status::too_large, "the file is too large");
            t.xml.append(buffer, n);
        }
    }
    // fread returns a short count both at the end and on an error, so the stream has to be asked
    // which it was.
    if (std::ferror(file)) return failed(score_file_status::cannot_read, "cannot read " + path);
    t.status = score_file_status::read;
    return t;
}

}  // namespace

bool looks_like_archive(std::string_view bytes) {
    // The length is tested first, because memcmp would read past the end of a shorter view.
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0;
}

score_file_text read_archive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The zero tells libzip not to free the bytes. They stay the caller's and must live until the
    // archive is closed, which happens before this function returns.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return failed(score_file_status::not_an_archive, "cannot read the archive");
    }
    archive_handle handle;
    handle.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!handle.archive) {
        // An archive that opens takes over its source; after a failed opening the source is still
        // ours to free.
        zip_source_free(source);
        score_file_text t = failed(score_file_status::not_an_archive,
                              std::string("cannot read the archive: ") + zip_error_strerror(&error));
        zip_error_fini(&error);
        return t;
    }
    zip_error_fini(&error);
    return read_opened(handle.archive);
}

score_file_text read_archive_file(const std::string& path) {
    int code = 0;
    archive_handle handle;
    handle.archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!handle.archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // These codes mean that the file itself could not be reached; any other code is put down
        // to its content.
        const bool unopened = code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT;
        score_file_text t = failed(unopened ? score_file_status::cannot_open : score_file_status::not_an_archive,
                              (unopened ? "cannot open " + path + ": " : std::string("cannot read the archive: ")) +
                                  zip_error_strerror(&error));
        zip_error_fini(&error);
        return t;
    }
    return read_opened(handle.archive);
}

score_file_text read_score_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return failed(score_file_status::cannot_open, "cannot open " + path);
    char head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    if (looks_like_archive(std::string_view(head, got))) {
        // The archive is opened again by its path, so this stream is no longer needed.
        std::fclose(file);
        return read_archive_file(path);
    }
    // Goes back over the bytes read for the test, which belong to the text of a plain file.
    std::rewind(file);
    score_file_text t = read_plain_file(file, path);
    std::fclose(file);
    return t;
}

}  // namespace musicxml
