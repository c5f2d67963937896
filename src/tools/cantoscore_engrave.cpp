// cantoscore engrave SCORE --out DIR --size WxH [--zoom N]: engraves a score
// as the score view does for a window of that client size, without the
// window: DIR is the cache folder, so a second run of the same layout takes
// the pages from the cache. DIR ends up holding the page images
// "cantorello_out-N.png", their PDFs after an engraving, and the positions
// file "cantorello_out.pos". Prints the pages, whether the cache was hit,
// the events and the time spent.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cantoscore.h"
#include "views/musicxmlscore_model.h"

namespace cantoscore {

namespace {

namespace fs = std::filesystem;

bool readInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool readSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    return x != std::string::npos && readInt(text.substr(0, x), width) && readInt(text.substr(x + 1), height);
}

// The folder of this executable: the template lies there in a build tree
// and in an installation.
fs::path programFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

}  // namespace

int engrave(const arguments& args) {
    std::string in, dir, size, zoomText = "0";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            size = args[++i];
        } else if (args[i] == "--zoom" && i + 1 < args.size()) {
            zoomText = args[++i];
        } else if (in.empty() && !args[i].empty() && args[i][0] != '-') {
            in = args[i];
        } else {
            complain("engrave: unexpected argument " + args[i]);
            return 2;
        }
    }
    int width = 0, height = 0, zoom = 0;
    if (in.empty() || dir.empty() || size.empty()) {
        complain("engrave: SCORE, --out DIR and --size WxH are needed");
        return 2;
    }
    if (!readSize(size, width, height)) {
        complain("engrave: --size wants WIDTHxHEIGHT in pixels, not " + size);
        return 2;
    }
    if (!readInt(zoomText, zoom) || zoom < -3 || zoom > 3) {
        complain("engrave: --zoom wants a whole number from -3 to 3, not " + zoomText);
        return 2;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        complain("cannot create " + dir);
        return 1;
    }

    std::vector<std::string> log;
    bool refused = false;
    cantorello::musicxmlscore_model model(dir, programFolder(), false);
    cantorello::musicxmlscore_sinks sinks;
    sinks.log = [&log](const std::string& line) { log.push_back(line); };
    // The engraving's own messages refuse the layout; the reader's are
    // only reported.
    sinks.message = [&refused](const std::string& text, const std::string& caption) {
        complain(caption + ": " + text);
        if (caption == cantorello::engraving::engravingCaption) refused = true;
    };
    model.setSinks(std::move(sinks));
    model.cleanWorkingFiles();

    // Like compile, a score whose description is already beside it is read
    // through that description, never overwritten by a fresh one.
    fs::path score = fs::absolute(in);
    if (const std::string ext = score.extension().string(); ext == ".xml" || ext == ".mxl") {
        fs::path description = score;
        description.replace_extension(".txt");
        if (fs::exists(description)) score = description;
    }
    if (!model.setFile(score)) {
        complain(in + ": no score to engrave");
        for (const auto& line : log) complain(line);
        return 1;
    }
    const bool ok = model.newLayout(width, height, zoom);
    const auto& outcome = model.lastLayout();
    if (!ok || refused) {
        for (const auto& line : log) complain(line);
        return 1;
    }
    std::printf("pages: %d\n", model.display.pageCount);
    std::printf("cache: %s\n", outcome.cacheHit ? "hit" : "miss");
    std::printf("events: %zu\n", model.events().size());
    std::printf("checksum: %llu\n", static_cast<unsigned long long>(outcome.checksum));
    std::printf("seconds: convert %.3f engrave %.3f total %.3f\n", outcome.convertSeconds, outcome.engraveSeconds,
                outcome.totalSeconds);
    return 0;
}

}  // namespace cantoscore
