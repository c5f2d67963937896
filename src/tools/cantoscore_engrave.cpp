// cantoscore engrave SCORE --out DIR --size WxH [--zoom N]: engraves a score
// as the score view does for a window of that client size, without the
// window: DIR is the cache folder, so a second run of the same layout takes
// the pages from the cache. DIR ends up holding the page images
// "cantorello_out-N.png", their PDFs after an engraving, and the positions
// file "cantorello_out.pos". Prints the pages, whether the cache was hit,
// the events and the time spent.
//
// cantoscore engrave-list LIST --size WxH [--zoom N] [--jobs N] [--out DIR]:
// engraves every score of a list of files into the page cache (DIR, by
// default the program's own cache folder), N at a time (default: one a
// processor), so that opening each at that size is a cache hit. One line a
// score as it is done, then a summary; exit status 1 when a score could not
// be prepared.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "cantoscore.h"
#include "files/file_list.h"
#include "settings/program_folder.h"
#include "settings/settings.h"
#include "views/musicxmlscore_model.h"
#include "views/musicxmlscore_prepare.h"

namespace cantoscore {

namespace {

namespace fs = std::filesystem;

bool readInt(const std::string& text, int& value) {
    const std::optional<int> v = base::parse_int(text);
    if (v) value = *v;
    return v.has_value();
}

bool readSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    return x != std::string::npos && readInt(text.substr(0, x), width) && readInt(text.substr(x + 1), height);
}

// The --size and --zoom of a layout, said to be wrong on `command`'s behalf.
bool readLayout(const std::string& command, const std::string& size, const std::string& zoomText, int& width,
                int& height, int& zoom) {
    if (!readSize(size, width, height)) {
        complain(command + ": --size wants WIDTHxHEIGHT in pixels, not " + size);
        return false;
    }
    if (!readInt(zoomText, zoom) || zoom < -3 || zoom > 3) {
        complain(command + ": --zoom wants a whole number from -3 to 3, not " + zoomText);
        return false;
    }
    return true;
}

}  // namespace

int engraveList(const arguments& args) {
    std::string list, size, zoomText = "0", jobsText, dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool value = i + 1 < args.size();
        if (args[i] == "--size" && value) size = args[++i];
        else if (args[i] == "--zoom" && value) zoomText = args[++i];
        else if (args[i] == "--jobs" && value) jobsText = args[++i];
        else if (args[i] == "--out" && value) dir = args[++i];
        else if (list.empty() && !args[i].empty() && args[i][0] != '-') list = args[i];
        else {
            complain("engrave-list: unexpected argument " + args[i]);
            return 2;
        }
    }
    int width = 0, height = 0, zoom = 0, jobs = 0;
    if (list.empty() || size.empty()) {
        complain("engrave-list: LIST and --size WxH are needed");
        return 2;
    }
    if (!readLayout("engrave-list", size, zoomText, width, height, zoom)) return 2;
    if (!jobsText.empty() && (!readInt(jobsText, jobs) || jobs < 1 || jobs > 256)) {
        complain("engrave-list: --jobs wants a whole number from 1 to 256, not " + jobsText);
        return 2;
    }
    if (width < 700 || height < 400) {
        complain("engrave-list: Window too small for music display");
        return 2;
    }
    cantorello::file_list files;
    switch (files.read(list)) {
    case cantorello::file_list::ReadResult::unreadable: complain("cannot read " + list); return 1;
    case cantorello::file_list::ReadResult::notAList: complain(list + ": This file is not a list"); return 1;
    case cantorello::file_list::ReadResult::ok: break;
    }

    cantorello::prepare_settings settings;
    settings.deadline = std::chrono::seconds(cantorello::engraving::defaultDeadlineSeconds);
    if (dir.empty()) {
        // The cache folder of the program and its deadline, as its settings
        // name them.
        cantorello::installSettings(std::make_unique<cantorello::SettingsStore>(cantorello::SettingsPaths{}));
        dir = cantorello::settings().tempFolder();
        settings.deadline = std::chrono::seconds(cantorello::settings().readInt(
            cantorello::engraving::deadlineSetting, cantorello::engraving::defaultDeadlineSeconds));
        cantorello::releaseSettings();
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        complain("cannot create " + dir);
        return 1;
    }
    settings.cacheDir = fs::absolute(dir);
    settings.programDir = cantorello::runningProgramFolder();
    settings.width = width;
    settings.height = height;
    settings.zoom = zoom;
    settings.jobs = static_cast<unsigned>(jobs);

    std::vector<fs::path> entries(files.entries().begin(), files.entries().end());
    const auto start = std::chrono::steady_clock::now();
    const auto scores = cantorello::prepareScores(entries, settings, [](const cantorello::prepared_score& score) {
        std::printf("%s\n", cantorello::preparedLine(score).c_str());
        std::fflush(stdout);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t prepared = 0;
    double oneAtATime = 0;
    for (const auto& score : scores) {
        prepared += score.ok ? 1 : 0;
        oneAtATime += score.seconds;
    }
    std::printf("prepared %zu of %zu scores in %.1f s (the scores' own times add up to %.1f s)\n", prepared,
                scores.size(), seconds, oneAtATime);
    return prepared == scores.size() ? 0 : 1;
}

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
    if (!readLayout("engrave", size, zoomText, width, height, zoom)) return 2;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        complain("cannot create " + dir);
        return 1;
    }

    std::vector<std::string> log;
    bool refused = false;
    cantorello::musicxmlscore_model model(dir, cantorello::runningProgramFolder(), false);
    cantorello::musicxmlscore_sinks sinks;
    sinks.log = [&log](const std::string& line) { log.push_back(line); };
    // The engraving's own messages refuse the layout; the reader's are
    // only reported.
    sinks.message = [&refused](const std::string& text, const std::string& caption) {
        complain(caption + ": " + text);
        if (caption == cantorello::engraving::engravingCaption) refused = true;
    };
    model.setSinks(std::move(sinks));
    model.setDeadline(std::chrono::seconds(cantorello::engraving::defaultDeadlineSeconds));
    model.cleanWorkingFiles();

    // Like compile, a score whose description is already beside it is read
    // through that description, never overwritten by a fresh one.
    fs::path score = fs::absolute(in);
    if (const std::string ext = score.extension().string(); ext == ".xml" || ext == ".musicxml" || ext == ".mxl") {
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
