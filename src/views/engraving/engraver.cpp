/*
 * Turns an XML score into page images and view events by running a converter and then LilyPond, or
 * by taking the pages from the cache. newLayout clears the working files, has the score written,
 * fills the template into a setting file and makes a checksum of the inputs; the two programs run
 * only when the cache has no pages under that checksum. Both paths end in readPositions over the
 * same working folder. To save its loading time, LilyPond can be started early by
 * startLilypondAhead and held on its standard input until run() releases it.
 */
#include "engraver.h"

#include <algorithm>
#include <chrono>

#include "crc64.h"
#include "engraving_cache.h"
#include "lilypond_source.h"
#include "text_files.h"

namespace cantorello::engraving {

namespace fs = std::filesystem;

namespace {

constexpr const char *scoreXml = "cantorello_out.xml";
constexpr const char *settingLy = "cantorello_setting.ly";
constexpr const char *translatedLy = "cantorello_translated.ly";
constexpr const char *barsLy = "cantorello_out_bars.ly";
constexpr const char *outBase = "cantorello_out";
// What LilyPond started ahead of its score reads first.
constexpr const char *aheadSettingLy = "cantorello_ahead_setting.ly";
constexpr const char *aheadScoreLy = "cantorello_ahead.ly";

fs::path absoluteOf(const fs::path &p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    // Normalising is done on the text alone, so symbolic links are not resolved. If no absolute
    // path can be made, the path is used as given.
    return ec ? p : a.lexically_normal();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Hides the splash on every way out of its scope, which matters because newLayout has several
// early returns while it is shown. It keeps a reference, so the function must outlive it.
struct splash_guard {
    const std::function<void(bool)> &splash;
    bool shown = false;
    void show() {
        if (splash) splash(true);
        shown = true;
    }
    ~splash_guard() {
        if (shown && splash) splash(false);
    }
};

}  // namespace

// workDir_ is made from cacheDir_, and programs_ from programDir_. Members are initialised in the
// order the class declares them, so the sources must be declared before the members made from
// them.
engraver::engraver(fs::path cacheDir, fs::path programDir)
    : cacheDir_(absoluteOf(cacheDir)), workDir_(cacheDir_), programDir_(absoluteOf(programDir)),
      programs_(findLilypondPrograms(programDir_)), runner_(runProcess) {}

void engraver::setWorkDir(const fs::path &dir) { workDir_ = absoluteOf(dir); }

void engraver::setRunner(process_runner runner) {
    runner_ = std::move(runner);
    // With a runner set from outside, newLayout no longer starts LilyPond ahead by itself; a
    // process already held in ahead_ is still used.
    ownRunner_ = false;
}

std::unique_ptr<started_process> startLilypondAhead(const std::vector<std::string> &templateLines,
                                                    const lilypond_programs &programs, const fs::path &workDir) {
    // The setting file LilyPond includes first waits for a line on its
    // standard input, then includes the layout's settings; the score is a
    // file that includes the adapted source, which is read only then.
    template_values values;
    // The same template as for a normal run, filled with the ahead files in place of the usual
    // setting and score, so the other arguments follow the template too.
    values.engraveValues = {programs.lilypond.string(), outBase, aheadSettingLy, aheadScoreLy};
    const filled_template filled = fillTemplate(templateLines, values);
    const auto &argv = filled.engraveArguments;
    const bool waits = std::any_of(argv.begin(), argv.end(), [](const std::string &a) {
        return a.find(aheadSettingLy) != std::string::npos;
    });
    // If no argument names the waiting setting file, nothing would hold LilyPond back until the
    // score exists; if the score is not the last argument, the template has an unexpected form. A
    // null result makes newLayout run LilyPond in the normal way.
    if (!waits || argv.empty() || argv.back() != aheadScoreLy) return nullptr;
    if (!writeTextLines(workDir / aheadSettingLy,
                        {"#(read-char (current-input-port))", printfText("\\include \"%s\"", settingLy)}) ||
        !writeTextLines(workDir / aheadScoreLy, {printfText("\\include \"%s\"", sourceFileName)}))
        return nullptr;
    return started_process::start(argv, workDir);
}

std::unique_ptr<started_process> startLilypondAhead(const fs::path &programDir, const fs::path &workDir) {
    const auto templateLines = readTextLines(programDir / templateFileName);
    if (!templateLines) return nullptr;
    return startLilypondAhead(*templateLines, findLilypondPrograms(programDir), workDir);
}

void engraver::log(const std::string &line) const {
    // A sink may be left unset, and calling an empty std::function would throw.
    if (sinks_.log) sinks_.log(line);
}
void engraver::trace(const std::string &line) const {
    if (trace_) log(line);
}
void engraver::status(const std::string &text) const {
    if (sinks_.status) sinks_.status(text);
}
void engraver::message(const std::string &text) const {
    if (sinks_.message) sinks_.message(text);
}

void engraver::logOutput(const process_result &result, const std::string &what) const {
    if (!result.outLines.empty()) {
        log("stdout " + what);
        for (const auto &line : result.outLines) log(line);
    }
    if (!result.errLines.empty()) {
        log("stderror " + what);
        for (const auto &line : result.errLines) log(line);
    }
}

process_result engraver::run(const std::vector<std::string> &argv, engraving_progress_stage stage,
                             engraving_progress &progress, started_process *ahead) const {
    process_options options;
    options.stop = control_.stop;
    options.deadline = control_.deadline;
    progress.start(stage);
    // Reports a percentage only when it differs from the last one sent; starting at -1 lets the
    // first go out. The output handler holds this lambda by reference, so all calls share one last
    // value.
    auto tell = [this, &progress, last = -1]() mutable {
        if (control_.progress && progress.percent() != last) control_.progress(last = progress.percent());
    };
    tell();
    options.output = [&](int, std::string_view bytes) {
        progress.feed(bytes);
        tell();
    };
    // The line break is what the waiting setting file reads before it goes on. A process started
    // ahead already has its arguments, so argv is not used for it.
    process_result result = ahead ? ahead->release("\n", options) : runner_(argv, workDir_, options);
    progress.finish();
    tell();
    return result;
}

// Only a cancellation, a passed deadline or a signal counts as a failure here. For any other end
// newLayout goes on and sees from the files whether there is something to use. A cancellation is
// logged without a message to the user.
bool engraver::failed(const process_result &result, const char *what, const std::string &command,
                      layout_outcome &outcome) const {
    if (result.cancelled) {
        log(printfText("%s : cancelled", what));
        outcome.cancelled = true;
        return true;
    }
    std::string text;
    // Tested before the signal, because a process stopped at its deadline may also report one, and
    // the deadline is the more useful cause to name.
    if (result.timedOut)
        text = printfText("%s : no end after %lld s, stopped", what, static_cast<long long>(control_.deadline.count()));
    else if (result.signal != 0)
        text = printfText("%s : stopped by signal %d", what, result.signal);
    else
        return false;
    message(text);
    log(text + " : " + command);
    return true;
}

layout_outcome engraver::newLayout(int width, int height, int zoom,
                                   const std::function<bool(const fs::path &)> &writeScore,
                                   std::vector<view_event> &events, const std::string &scoreFile) {
    const auto start = std::chrono::steady_clock::now();
    layout_outcome outcome;
    log(printfText("newLayout file %s", scoreFile.c_str()));
    // 700 x 400 is accepted, 699 x 400 is not. Returning here leaves the files of the previous
    // layout untouched.
    if (width < 700 || height < 400) {
        message("Window too small for music display");
        return outcome;
    }

    const fs::path lyp = workingFile("cantorello_out.lyp");
    const fs::path pos = workingFile(positionsFileName);
    const fs::path translated = workingFile(translatedLy);
    const fs::path source = workingFile(sourceFileName);
    const fs::path base = workingFile(outBase);
    const fs::path setting = workingFile(settingLy);
    const fs::path xml = workingFile(scoreXml);
    // Files left by an earlier layout could otherwise pass for results of this one. The two ahead
    // files are not in the list, since a LilyPond already started may still have to read them. A
    // file that does not exist is no error.
    for (const auto &p : {lyp, pos, translated, source, base, setting}) {
        std::error_code ec;
        fs::remove(p, ec);
    }
    removeWorkingPages(workDir_);

    if (!writeScore || !writeScore(xml)) log(printfText("Cannot write the performed score %s", xml.c_str()));

    template_values values;
    // A zoom of 5 is taken as 3, one of -7 as -3.
    values.zoom = std::clamp(zoom, -3, 3);
    values.width = width;
    values.height = height;
    // The working files are named relative to the cache folder, the working
    // directory of both programs: LilyPond reads the value of a -d option
    // as Scheme, where a blank, a quote or a ";" of a full path would change
    // its meaning.
    values.convertValues = {programs_.python.string(), programs_.converter.string(), translatedLy, scoreXml};
    values.engraveValues = {programs_.lilypond.string(), outBase, settingLy, sourceFileName};
    const fs::path templatePath = programDir_ / templateFileName;
    auto templateLines = readTextLines(templatePath);
    filled_template filled;
    bool settingWritten = false;
    if (templateLines) {
        filled = fillTemplate(*templateLines, values);
        // A path holding a line break must not end the comment line that
        // keeps the command in the setting file.
        for (auto &line : filled.settingLines) {
            if (!line.starts_with("%%%%translate_")) continue;
            for (char &c : line)
                if (c == '\n' || c == '\r') c = ' ';
        }
        settingWritten = writeTextLines(setting, filled.settingLines);
    }
    if (!settingWritten) {
        message(printfText("Cannot adapt Lilypond settings from %s", templateFileName));
        return outcome;
    }

    // The setting file must be written by now, as its bytes are part of the sum. The two commands
    // and the adaptation's fingerprint are added so that a change in any of them leads to another
    // prefix and not to pages made the old way.
    outcome.checksum = layoutChecksum({xml, setting, workingFile(barsLy)},
                                      {filled.convertCommand, filled.engraveCommand, adaptationFingerprint()});
    const std::string prefix = cachePrefix(outcome.checksum);

    engraving_progress progress(control_.measures);
    // A hit skips the splash, the engraving callback and both programs, and leaves a process
    // waiting in ahead_ for a later layout.
    if (readFromCache(cacheDir_, prefix, workDir_)) {
        log("Score pages : read from cache");
        status("Score pages : read from cache");
        outcome.cacheHit = true;
    } else {
        status("Score pages : computation by Lilypond in progress");
        if (control_.engraving) control_.engraving();
        splash_guard splash{sinks_.splash};
        splash.show();

        log(filled.convertCommand);
        auto processStart = std::chrono::steady_clock::now();
        // LilyPond starts (for seconds) while the converter works.
        std::unique_ptr<started_process> ahead = std::move(ahead_);
        if (!ahead && ownRunner_) ahead = startLilypondAhead(*templateLines, programs_, workDir_);
        process_result converted = run(filled.convertArguments, engraving_progress_stage::convert, progress);
        outcome.convertSeconds = secondsSince(processStart);
        // A cancelled run that did not start is left to failed(), which marks the outcome as
        // cancelled instead of showing an error.
        if (!converted.started && !converted.cancelled) {
            message("Cannot translate XML to Lilypond");
            log("Cannot translate XML to Lilypond");
            return outcome;
        }
        logOutput(converted, "translate XML to Lilypond");
        if (failed(converted, "Cannot translate XML to Lilypond", filled.convertCommand, outcome)) return outcome;

        auto translatedLines = readTextLines(translated);
        // The bar lines are optional: without the file, adaptSource gets a null pointer.
        std::optional<std::vector<std::string>> barLines = readTextLines(workingFile(barsLy));
        bool adapted = false;
        if (translatedLines)
            adapted = writeTextLines(source, adaptSource(*translatedLines, barLines ? &*barLines : nullptr,
                                                         filled.overrideText));
        if (!adapted) {
            message(printfText("Cannot adapt Lilypond score from %s", translated.c_str()));
            return outcome;
        }

        log(filled.engraveCommand);
        processStart = std::chrono::steady_clock::now();
        // A process that has ended can no longer take the score. Resetting the pointer makes run()
        // fall back on the runner with the full arguments.
        if (ahead && ahead->ended()) {
            log("Lilypond started ahead ended before its score: it runs again");
            ahead.reset();
        }
        process_result engraved = run(filled.engraveArguments, engraving_progress_stage::engrave, progress, ahead.get());
        // Counted from after the adaptation, so the time LilyPond spent loading ahead is not
        // included.
        outcome.engraveSeconds = secondsSince(processStart);
        if (!engraved.started && !engraved.cancelled) {
            message("Cannot translate Lilypond to PNG");
            log(printfText("Cannot translate Lilypond to PNG : %s\n", filled.engraveCommand.c_str()));
            return outcome;
        }
        logOutput(engraved, "translate Lilypond to PNG");
        if (failed(engraved, "Cannot translate Lilypond to PNG", filled.engraveCommand, outcome)) return outcome;

        positions_io io{workDir_, sinks_.log, [this](const std::string &l) { trace(l); }, sinks_.message};
        // Comes before storeInCache, which works from the same folder.
        writePositions(io, outcome.notes);
        outcome.stored = storeInCache(cacheDir_, prefix, workDir_);
        // LilyPond may have made no pages (a full disk): nothing is stored then.
        status(outcome.stored ? "Score pages : stored in cache" : "Score pages : not stored in cache");
        if (!outcome.stored) log(printfText("Cannot store the score pages in %s", cacheDir_.c_str()));
    }

    positions_io io{workDir_, sinks_.log, [this](const std::string &l) { trace(l); }, sinks_.message};
    outcome.pageCount = readPositions(io, events);
    // Set only here, so each earlier return leaves it unset. Pages that could not be stored do not
    // prevent it: the layout is then usable but has to be computed again next time.
    outcome.ok = true;
    outcome.totalSeconds = secondsSince(start);
    return outcome;
}

}  // namespace cantorello::engraving
