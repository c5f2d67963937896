// The MusicXML score view without its window: the compiled score, its
// engraving into page images (through the page cache) and the view's copy
// of the events with their pages and bars. The window class and the batch
// engraving of cantoscore both drive it; neither the compiler nor this class
// knows of any window.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "musicxmlcompile.h"
#include "views/engraving/engraver.h"
#include "views/engraving/engraver_worker.h"
#include "views/engraving/page_display.h"
#include "views/engraving/view_event.h"

namespace cantorello {

// Where the model's texts go.
struct musicxmlscore_sinks {
    engraving::log_function log;     // the engine log
    engraving::log_function status;  // field 0 of the status bar
    // A message box: text, caption ("Message", "build score", or the
    // reader's own captions).
    std::function<void(const std::string &text, const std::string &caption)> message;
    std::function<void(bool shown)> splash;  // while LilyPond runs
    // The background layout: hands a task to the window's thread (see
    // engraving_worker), and tells the window that the pages changed or
    // the progress moved.
    std::function<void(std::function<void()>)> post;
    std::function<void()> layoutChanged;
};

// The opening measures of a long performed score, engraved first so that
// a page shows quickly: as many measures as hold at most `budget` elements
// in all parts together (at least one), with their bar marks. None when
// that would be more than half the score.
inline constexpr size_t openingBudget = 160;
std::optional<engraving::layout_score> openingMeasures(const musicxml::score_partwise &performed,
                                                       const std::string &barMarks, size_t budget = openingBudget);
// The bar marks of "cantorello_out_bars.ly" for the first `measures`
// measures only.
std::string openingBarMarks(const std::string &barMarks, int measures);

// A MusicXML score the view opens by its extension (".xml", ".musicxml",
// ".mxl", case ignored).
bool isScoreExtension(const std::filesystem::path &p);

class musicxmlscore_model {
public:
    // The cache folder holds the working files and the page cache; the
    // program folder the settings template and, below it, LilyPond.
    musicxmlscore_model(std::filesystem::path cacheDir, std::filesystem::path programDir, bool trace);
    ~musicxmlscore_model();
    musicxmlscore_model(const musicxmlscore_model &) = delete;
    musicxmlscore_model &operator=(const musicxmlscore_model &) = delete;

    void setSinks(musicxmlscore_sinks sinks);
    // Where the compiled events go (the engine's score module); not owned.
    void setReceiver(musicxml::score_receiver *receiver) { receiver_ = receiver; }
    // Replaces the runner of the outside programs (tests count the runs).
    void setRunner(engraving::process_runner runner);

    // Removes what an earlier score left in the cache folder (cache files
    // stay).
    void cleanWorkingFiles();

    // Loads and compiles a ".xml" or ".mxl" score, or the score a ".txt"
    // description names. False when there is nothing to show.
    bool setFile(const std::filesystem::path &file);
    bool isOk() const;

    int trackCount() const;
    std::string trackName(int index) const;
    // Rewrites the PARTS lines of the description; true when one changed.
    bool setTracks(const std::string &text);

    // Engraves for a client size (or takes it from the cache) at a zoom of
    // -3 to 3 and places the events, on the calling thread; the result is
    // layoutOk.
    bool newLayout(int width, int height, int zoom);
    const engraving::layout_outcome &lastLayout() const { return outcome_; }

    // The same in the background: the score stays playable while the pages
    // are made; the pages come through layoutChanged, first those of the
    // opening measures of a long score, then the whole. False when refused
    // at once (no score, a window too small).
    bool startLayout(int width, int height, int zoom);
    void cancelLayout();
    // Gets the background ready before the first layout: a LilyPond starts
    // ahead, so that the first layout not in the cache does not wait for
    // LilyPond's own start-up. Needs the sinks set.
    // `reserve`: one that the views share.
    void prepareBackground(std::shared_ptr<engraving::lilypond_reserve> reserve = {}) {
        worker().prepare(std::move(reserve));
    }
    bool layoutRunning() const { return worker_ && worker_->running(); }
    // "engraving… N %" while a layout runs, else empty.
    std::string progressText() const;
    // The layout shown is that of the opening measures.
    bool openingShown() const { return openingShown_; }
    // Seconds from the last startLayout to the opening pages and to the
    // full layout (0 until they came).
    double openingSeconds() const { return openingSeconds_; }
    double fullSeconds() const { return fullSeconds_; }
    // The time each outside program may take (0: no limit).
    void setDeadline(std::chrono::seconds deadline);
    // A stop request ends an engraving on the calling thread (newLayout).
    void setStop(std::stop_token stop);

    // The image of a page (from 0) as PNG bytes, and where it was read;
    // null when the layout has no such page.
    const std::string *pageBytes(int page) const;
    std::string pageName(int page) const;
    // Changes each time the pages are replaced.
    int pagesVersion() const { return pagesVersion_; }

    // The event index a goto text leads to (1 when there is none).
    int findTarget(const std::string &text) const;

    void cleanCache(int days) const;

    const std::filesystem::path &scoreFile() const { return scoreFile_; }
    const std::filesystem::path &cacheDir() const { return engraver_.cacheDir(); }
    // Where the score's working files go (the copy of the input, the
    // LilyPond files of an engraving on the calling thread): the cache
    // folder unless set. Models working at the same time need folders of
    // their own.
    void setWorkDir(const std::filesystem::path &dir) { engraver_.setWorkDir(dir); }
    const std::filesystem::path &workDir() const { return engraver_.workDir(); }
    std::filesystem::path pageImage(int page) const;  // page from 0, in the working folder

    musicxml::musicxmlcompile *compiler() { return compiler_.get(); }
    const musicxml::musicxmlcompile *compiler() const { return compiler_.get(); }
    const std::vector<engraving::view_event> &events() const { return events_; }

    engraving::page_display display;

private:
    void log(const std::string &line) const;
    void message(const std::string &text, const std::string &caption) const;
    // The copy of the score to load (or the score itself when the working
    // folder cannot be written); none when it cannot be had.
    std::optional<std::filesystem::path> copyInput(const std::filesystem::path &source);
    void takeEvents();
    void takePages(std::vector<std::string> pages, std::vector<std::string> names);
    std::optional<engraving::layout_request> prepareLayout(int width, int height, int zoom);
    void layoutDone(engraving::layout_result &&result);
    engraving::engraving_worker &worker();

    engraving::engraver engraver_;
    musicxmlscore_sinks sinks_;
    bool trace_ = false;
    musicxml::score_receiver *receiver_ = nullptr;
    int messagesSaid_ = 0;  // messages of the current setFile
    std::unique_ptr<musicxml::message_sink> readerMessages_;
    std::unique_ptr<musicxml::musicxmlcompile> compiler_;
    std::filesystem::path scoreFile_;
    std::vector<engraving::view_event> events_;
    engraving::layout_outcome outcome_;
    std::vector<std::string> pages_;      // PNG bytes of each page
    std::vector<std::string> pageNames_;  // where each was read
    int pagesVersion_ = 0;
    std::unique_ptr<engraving::engraving_worker> worker_;
    engraving::process_runner runner_;
    std::chrono::seconds deadline_{0};
    std::stop_token stop_;
    bool openingShown_ = false;
    int layoutWidth_ = 0, layoutHeight_ = 0;
    double openingSeconds_ = 0, fullSeconds_ = 0;
};

}  // namespace cantorello
