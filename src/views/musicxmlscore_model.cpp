/*
 * Loads and compiles a score, has it engraved, and keeps the events, page images and display state
 * that a view draws from. setFile brings the score into the working folder, compiles it and takes
 * its events. startLayout then packs the performed score into a request for a background worker,
 * whose results come back through layoutDone, while newLayout does the engraving in one blocking
 * call. A long score's request also carries its opening measures, whose pages stand in until the
 * whole score is done. Reports leave through the sinks, which must be set before the first
 * background layout.
 */
#include "views/musicxmlscore_model.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include <unistd.h>

#include "base/text.h"
#include "musicxmlread.h"
#include "musicxmlwrite.h"
#include "views/engraving/engraving_cache.h"
#include "views/engraving/note_positions.h"
#include "views/engraving/score_input.h"
#include "views/engraving/text_files.h"

namespace cantorello {

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

constexpr const char *inputFileName = "cantorello_in.xml";

// The reader's messages for the user, passed on to the model's sink.
class forwarded_messages final : public musicxml::message_sink {
public:
    // Both references point to members of the model, which owns this object: sinks set later are
    // used as well, and the counter is the one setFile resets before a load.
    forwarded_messages(const musicxmlscore_sinks &sinks, int &count) : sinks_(sinks), count_(count) {}
    void message(const std::string &caption, const std::string &text) override {
        // Counted even when no sink is set, because setFile uses the count to tell whether the
        // reader has already given its own reason for a failure.
        ++count_;
        if (sinks_.message) sinks_.message(text, caption);
    }

private:
    const musicxmlscore_sinks &sinks_;
    int &count_;
};

}  // namespace

bool isScoreExtension(const fs::path &p) {
    const std::string ext = base::lower_extension(p);
    return ext == ".xml" || ext == ".musicxml" || ext == ".mxl";
}

// For two measures, the lines "{", "s1", a bar mark, "s1", "s1" and "}" give the first four lines
// and then a closing brace of its own. The second spacer line ends the copy, so marks that belong
// to the third measure are left out.
std::string openingBarMarks(const std::string &barMarks, int measures) {
    // One line of spacers a measure, each after the marks that start it;
    // the closing lines (the final bar, "\fine") belong to the end of the
    // whole score and stay out.
    std::string out;
    int seen = 0;
    size_t start = 0;
    while (start < barMarks.size() && seen < measures) {
        size_t end = barMarks.find('\n', start);
        // The end lies one past the line break, so each line is copied with it; a last line
        // without one runs to the end of the text.
        end = end == std::string::npos ? barMarks.size() : end + 1;
        const std::string_view line(barMarks.data() + start, end - start);
        out += line;
        if (line.starts_with("s")) ++seen;
        start = end;
    }
    // No marks give an empty text rather than a lone closing brace.
    if (out.empty()) return {};
    return out + "}\n";
}

// With 100 elements a measure and a budget of 250, two measures are kept, as a third would make
// 300. A score of ten measures then gets an opening of two; one of three gets none, because twice
// two is more than three.
std::optional<layout_score> openingMeasures(const musicxml::score_partwise &performed, const std::string &barMarks,
                                            size_t budget) {
    if (performed.parts.empty()) return std::nullopt;
    const size_t measures = performed.parts[0].measures.size();
    // The measures whose elements, all parts together, stay within the
    // budget, and at least one.
    size_t kept = 0, elements = 0;
    while (kept < measures) {
        size_t here = 0;
        // Measures are counted on the first part. A shorter part adds nothing once it has ended.
        for (const auto &p : performed.parts)
            if (kept < p.measures.size()) here += p.measures[kept].elements.size();
        // The first measure is taken whatever its size, so one that exceeds the budget alone still
        // makes an opening.
        if (kept > 0 && elements + here > budget) break;
        elements += here;
        ++kept;
    }
    // Worth it only when the whole score is much longer.
    if (kept == 0 || kept * 2 > measures) return std::nullopt;
    // Titles, part list and flags are carried over and only the measures are cut, so the opening
    // is written as a score with the same parts.
    musicxml::score_partwise opening;
    opening.work_title = performed.work_title;
    opening.work_present = performed.work_present;
    opening.score_parts = performed.score_parts;
    opening.part_list_present = performed.part_list_present;
    opening.normalised = performed.normalised;
    opening.writable = performed.writable;
    for (const auto &p : performed.parts) {
        musicxml::part cut;
        cut.id = p.id;
        cut.source_index = p.source_index;
        cut.index = p.index;
        cut.present = p.present;
        // A part shorter than the opening is copied whole; without the minimum the range would run
        // past its end.
        cut.measures.assign(p.measures.begin(), p.measures.begin() + static_cast<std::ptrdiff_t>(std::min(kept, p.measures.size())));
        opening.parts.push_back(std::move(cut));
    }
    layout_score score;
    score.xml = musicxml::score_text(opening);
    score.barMarks = barMarks.empty() ? std::string() : openingBarMarks(barMarks, static_cast<int>(kept));
    score.measures = static_cast<int>(kept);
    return score;
}

musicxmlscore_model::musicxmlscore_model(fs::path cacheDir, fs::path programDir, bool trace)
    : engraver_(std::move(cacheDir), std::move(programDir)), trace_(trace),
      readerMessages_(std::make_unique<forwarded_messages>(sinks_, messagesSaid_)) {
    engraver_.setTrace(trace);
    display.setTrace([this](const std::string &line) {
        if (trace_) log(line);
    });
}

musicxmlscore_model::~musicxmlscore_model() = default;

void musicxmlscore_model::setSinks(musicxmlscore_sinks sinks) {
    sinks_ = std::move(sinks);
    engraving_sinks forEngraver;
    forEngraver.log = sinks_.log;
    forEngraver.status = sinks_.status;
    // The engraver's messages carry no caption, so the engraving caption is added here; the view
    // picks its error icon by it.
    forEngraver.message = [this](const std::string &text) { message(text, engravingCaption); };
    forEngraver.splash = sinks_.splash;
    engraver_.setSinks(std::move(forEngraver));
}

void musicxmlscore_model::log(const std::string &line) const {
    if (sinks_.log) sinks_.log(line);
}

void musicxmlscore_model::message(const std::string &text, const std::string &caption) const {
    if (sinks_.message) sinks_.message(text, caption);
}

void musicxmlscore_model::cleanWorkingFiles() { engraving::cleanWorkingFiles(workDir()); }

// Gives the path to read the score from: the working copy, or the source itself when the folder
// cannot be written. Nothing is returned when the score cannot be used.
std::optional<fs::path> musicxmlscore_model::copyInput(const fs::path &source) {
    const input_copy copied = copyScoreInput(source, workDir() / inputFileName);
    if (copied.ok) return workDir() / inputFileName;
    // A cache folder that cannot be written (a full disk, no rights) must
    // not keep the score from playing: it is read where it is, and the
    // engraving, which needs the folder, says what is wrong.
    std::error_code ec;
    if (fs::is_regular_file(source, ec) && !canWriteIn(workDir())) {
        log(printfText("setFile : %s cannot be written, the score is read from %s", workDir().c_str(), source.c_str()));
        return source;
    }
    if (!copied.message.empty()) {
        ++messagesSaid_;
        message(copied.message, "Message");
    }
    return std::nullopt;
}

// The earlier score is dropped before the new file is looked at, so a failed opening leaves no
// events and no pages instead of the previous score.
bool musicxmlscore_model::setFile(const fs::path &file) {
    // The pages of another score must not come in under this one.
    cancelLayout();
    // Even an empty set raises the version, which makes the view drop the pages it has decoded.
    takePages({}, {});
    openingShown_ = false;
    scoreFile_ = file;
    events_.clear();
    display.newLayout(false, display.layoutWidth, display.layoutHeight, 0);
    compiler_ = std::make_unique<musicxml::musicxmlcompile>();
    compiler_->input_path = (workDir() / inputFileName).string();
    compiler_->messages = readerMessages_.get();
    compiler_->receiver = receiver_;
    compiler_->logger = [this](const std::string &line) { log(line); };

    bool loaded = false;
    // Reset for each load, so that the test below counts only what was said about this file.
    messagesSaid_ = 0;
    const std::string ext = base::lower_extension(file);
    if (isScoreExtension(file)) {
        const std::optional<fs::path> input = copyInput(file);
        if (!input) return false;
        fs::path description = file;
        description.replace_extension(".txt");
        compiler_->set_files(description.string(), file.string());
        // The performer's description beside the score is read, never
        // replaced (the frame asks before a new one is made). A new one is
        // written first and then read like any other, so that the score
        // compiled now is the one every later opening compiles (and finds
        // engraved in the cache).
        std::error_code ec;
        // An empty description meets the first test. A missing one makes file_size return its
        // largest value and set the error code, so only the second test catches it; the code is
        // read after the call has filled it.
        const bool fresh = fs::file_size(description, ec) == 0 || ec;
        if (fresh) {
            // The first pass only makes the description, so the receiver is taken off for it and
            // the events go out once, from the second pass. It is put back whether or not the pass
            // succeeds.
            compiler_->receiver = nullptr;
            loaded = compiler_->load_and_compile(input->string(), false);
            compiler_->receiver = receiver_;
        }
        if (!fresh || loaded) loaded = compiler_->load_and_compile(input->string(), true);
    } else if (ext == ".txt") {
        compiler_->set_files(file.string(), "");
        // The description is read first just to learn which score it belongs to; both paths are
        // then set before the score is compiled.
        compiler_->read_description(false);
        const fs::path score = compiler_->score_path;
        if (score.empty() || !isScoreExtension(score)) return false;
        compiler_->set_files(file.string(), score.string());
        const std::optional<fs::path> input = copyInput(score);
        if (!input) return false;
        loaded = compiler_->load_and_compile(input->string(), true);
    } else {
        return isOk();
    }
    if (!loaded && !compiler_->load_reason.empty()) {
        log("setFile " + file.string() + " : " + compiler_->load_reason);
        // One message: the reader's own when it gave one, else the reason.
        const fs::path score = compiler_->score_path.empty() ? file : fs::path(compiler_->score_path);
        if (messagesSaid_ == 0)
            message(score.filename().string() + " cannot be opened: " + compiler_->load_reason,
                    musicxml::load_caption);
    }
    takeEvents();
    return isOk();
}

// The engraving works with this copy of the events; placeEvents later writes the rectangles back
// to the compiler's own.
void musicxmlscore_model::takeEvents() {
    events_ = compiler_ ? viewEventsOf(compiler_->events) : std::vector<view_event>{};
}

// A score counts as loaded with a part list, at least one part and a measure in the first part.
// The layout and track calls rely on this test before they use the compiler.
bool musicxmlscore_model::isOk() const {
    if (!compiler_) return false;
    const musicxml::score_partwise *score = compiler_->loaded();
    return score && score->part_list_present && !score->parts.empty() && !score->parts.front().measures.empty();
}

int musicxmlscore_model::trackCount() const { return isOk() ? compiler_->track_count() : 0; }

std::string musicxmlscore_model::trackName(int index) const {
    return isOk() ? compiler_->track_name(index) : std::string();
}

// Works on the description file and not on the score in memory, so a change takes effect when the
// score is loaded again.
bool musicxmlscore_model::setTracks(const std::string &text) {
    if (!isOk()) return false;
    const musicxml::musicxmlcompile &c = *compiler_;
    return engraving::setTracks(c.description_path, text,
                                [&c](const std::string &line) { return c.find_part(line); });
}

// The blocking counterpart of startLayout: it engraves the whole score without an opening and
// returns when the pages are there or the engraving has failed.
bool musicxmlscore_model::newLayout(int width, int height, int zoom) {
    if (!isOk()) return false;
    const int pagesBefore = display.pageCount;
    compiler_->modified = false;
    const musicxml::score_partwise *performed = compiler_->performed();
    // The engraver names the path and calls this to have the score written there. A missing
    // performed score is reported as false, like a failed write.
    auto writeScore = [performed](const fs::path &path) {
        return performed && musicxml::write_score(*performed, path.string());
    };
    // A background layout still running must not deliver its pages over the ones made here.
    cancelLayout();
    outcome_ = engraver_.newLayout(width, height, zoom, writeScore, events_, scoreFile_.string());
    // Without a positions file the pages of the earlier layout still count.
    const int pages = outcome_.pageCount ? *outcome_.pageCount : pagesBefore;
    display.newLayout(outcome_.ok, width, height, pages);
    placeEvents(events_, compiler_->events, [](musicxml::musicxmlevent &e, const pixel_rect &r) {
        e.position = musicxml::event_rectangle{r.x, r.y, r.width, r.height};
    });
    if (outcome_.ok) {
        std::vector<std::string> bytes, names;
        const int count = countWorkingPages(engraver_.workDir());
        for (int n = 1; n <= count; ++n) {
            const fs::path page = engraver_.workingFile(pageImageName(n));
            // An unreadable page becomes an empty entry instead of being skipped, so that page n
            // stays at index n - 1 and the names stay in step.
            bytes.push_back(readBytes(page).value_or(std::string()));
            names.push_back(page.string());
        }
        takePages(std::move(bytes), std::move(names));
        openingShown_ = false;
    }
    return outcome_.ok;
}

void musicxmlscore_model::setRunner(process_runner runner) {
    // Kept as well as passed on, because the worker may not exist yet and takes it from here when
    // it is made.
    runner_ = runner;
    engraver_.setRunner(runner);
    if (worker_) worker_->setRunner(std::move(runner));
}

// The engraver takes its deadline and stop token as one value, so setStop comes through here too
// and neither setting wipes out the other. The worker gets only the deadline; it is stopped
// through cancelLayout.
void musicxmlscore_model::setDeadline(std::chrono::seconds deadline) {
    deadline_ = deadline;
    engraving_control control;
    control.deadline = deadline;
    control.stop = stop_;
    engraver_.setControl(std::move(control));
    if (worker_) worker_->setDeadline(deadline);
}

void musicxmlscore_model::setStop(std::stop_token stop) {
    stop_ = std::move(stop);
    setDeadline(deadline_);
}

// Made on first use with the runner, deadline and trace known by then; later changes to the runner
// and the deadline reach it through their setters.
engraving_worker &musicxmlscore_model::worker() {
    if (!worker_) {
        worker_ = std::make_unique<engraving_worker>(cacheDir(), engraver_.programDir());
        if (runner_) worker_->setRunner(runner_);
        worker_->setDeadline(deadline_);
        worker_->setTrace(trace_);
        worker_sinks sinks;
        // Copied once, whereas the other sinks look into the model at each call: a posting
        // function set after the worker exists does not reach it.
        sinks.post = sinks_.post;
        sinks.log = [this](const std::string &line) { log(line); };
        sinks.status = [this](const std::string &text) {
            if (sinks_.status) sinks_.status(text);
        };
        // The percentage is not passed on; the view asks progressText, which reads it from the
        // worker.
        sinks.progress = [this](int) {
            if (sinks_.layoutChanged) sinks_.layoutChanged();
        };
        sinks.done = [this](layout_result &&result) { layoutDone(std::move(result)); };
        worker_->setSinks(std::move(sinks));
    }
    return *worker_;
}

// Gathers what the worker needs as text and copies, so that the engraving does not have to read
// the compiler's score while this thread may load another.
std::optional<layout_request> musicxmlscore_model::prepareLayout(int width, int height, int zoom) {
    if (!isOk()) return std::nullopt;
    // A window of 700 by 400 is just large enough; 699 by 400 is refused with a message.
    if (width < 700 || height < 400) {
        log(printfText("newLayout file %s", scoreFile_.string().c_str()));
        message("Window too small for music display", engravingCaption);
        return std::nullopt;
    }
    compiler_->modified = false;
    const musicxml::score_partwise *performed = compiler_->performed();
    layout_request request;
    request.width = width;
    request.height = height;
    request.zoom = zoom;
    request.scoreFile = scoreFile_.string();
    request.events = events_;
    if (performed) {
        request.full.xml = musicxml::score_text(*performed);
        request.full.barMarks = compiler_->bar_marks_text();
        request.full.measures = performed->parts.empty() ? 0 : static_cast<int>(performed->parts[0].measures.size());
        request.opening = openingMeasures(*performed, request.full.barMarks);
    }
    return request;
}

// Returns as soon as the worker has the request, so true says nothing yet about the engraving's
// success.
bool musicxmlscore_model::startLayout(int width, int height, int zoom) {
    std::optional<layout_request> request = prepareLayout(width, height, zoom);
    if (!request) {
        // A refusal also ends the layout for the earlier size and marks the display as not usable,
        // while its page count is kept.
        cancelLayout();
        display.newLayout(false, width, height, display.pageCount);
        return false;
    }
    openingSeconds_ = fullSeconds_ = 0;
    // The result comes later and layoutDone needs the size it was asked for.
    layoutWidth_ = width;
    layoutHeight_ = height;
    worker().request(std::move(*request));
    // Sent after the request, so that the view can show the progress before the first step is
    // reported.
    if (sinks_.layoutChanged) sinks_.layoutChanged();
    return true;
}

void musicxmlscore_model::cancelLayout() {
    if (worker_) worker_->cancel();
}

// An empty text means that no layout is running, and the view takes its box away on it.
std::string musicxmlscore_model::progressText() const {
    if (!layoutRunning()) return {};
    return printfText("engraving… %d %%", worker_->progress());
}

// Handles the opening and the whole score alike, with one difference on failure: a failed opening
// changes nothing on the display, as the whole score is still to come, while a failed whole score
// marks the layout as not usable.
void musicxmlscore_model::layoutDone(layout_result &&result) {
    if (result.opening) openingSeconds_ = result.seconds;
    else fullSeconds_ = result.seconds;
    // The engraving's messages, one box for all.
    if (!result.messages.empty()) {
        std::string text;
        for (const auto &m : result.messages) text += (text.empty() ? "" : "\n") + m;
        message(text, engravingCaption);
    }
    const layout_outcome &outcome = result.outcome;
    // Only the whole score's outcome is kept; an opening would give the page count of a few
    // measures.
    if (!result.opening) outcome_ = outcome;
    if (outcome.ok && compiler_) {
        events_ = std::move(result.events);
        // Without a count from the engraving, the number of pages delivered is used, whereas
        // newLayout falls back on the earlier count.
        const int pages = outcome.pageCount ? *outcome.pageCount : static_cast<int>(result.pages.size());
        display.newLayout(true, layoutWidth_, layoutHeight_, pages);
        placeEvents(events_, compiler_->events, [](musicxml::musicxmlevent &e, const pixel_rect &r) {
            e.position = musicxml::event_rectangle{r.x, r.y, r.width, r.height};
        });
        takePages(std::move(result.pages), std::move(result.pageNames));
        openingShown_ = result.opening;
    } else if (!result.opening) {
        display.newLayout(false, layoutWidth_, layoutHeight_, display.pageCount);
    }
    // Reported last, when events, display and pages already belong together, because the view may
    // draw at once.
    if (sinks_.layoutChanged) sinks_.layoutChanged();
}

// Images and names are replaced together, so that one index serves both. The raised version tells
// the view to decode again.
void musicxmlscore_model::takePages(std::vector<std::string> pages, std::vector<std::string> names) {
    pages_ = std::move(pages);
    pageNames_ = std::move(names);
    ++pagesVersion_;
}

// Null past the last page is what ends the view's loop over the pages. The pointer holds until the
// next takePages.
const std::string *musicxmlscore_model::pageBytes(int page) const {
    return page >= 0 && page < static_cast<int>(pages_.size()) ? &pages_[static_cast<size_t>(page)] : nullptr;
}

// A page without a recorded name gets the path it would have in the working folder, so a log line
// can still name it.
std::string musicxmlscore_model::pageName(int page) const {
    return page >= 0 && page < static_cast<int>(pageNames_.size()) ? pageNames_[static_cast<size_t>(page)]
                                                                      : pageImage(page).string();
}

// The compiler's marks are copied as pairs of name and measure for the search; without a compiler
// it has only the events to go by.
int musicxmlscore_model::findTarget(const std::string &text) const {
    std::vector<view_mark> marks;
    if (compiler_)
        for (const auto &m : compiler_->marks) marks.push_back({m.name, m.measure});
    return findTargetEvent(text, marks, events_);
}

void musicxmlscore_model::cleanCache(int days) const { engraving::cleanCache(cacheDir(), days); }

// Pages count from 0 here and from 1 in the file names, so page 0 is the image numbered 1.
fs::path musicxmlscore_model::pageImage(int page) const { return workDir() / pageImageName(page + 1); }

}  // namespace cantorello
