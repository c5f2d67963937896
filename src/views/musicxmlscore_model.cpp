#include "views/musicxmlscore_model.h"

#include <algorithm>
#include <cctype>

#include "musicxmlread.h"
#include "musicxmlwrite.h"
#include "views/engraving/engraving_cache.h"
#include "views/engraving/note_positions.h"
#include "views/engraving/score_input.h"

namespace cantorello {

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

constexpr const char *inputFileName = "cantorello_in.xml";

std::string lowerExtension(const fs::path &p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool isScoreExtension(const fs::path &p) {
    const std::string ext = lowerExtension(p);
    return ext == ".xml" || ext == ".mxl";
}

// The reader's messages for the user, passed on to the model's sink.
class forwarded_messages final : public musicxml::message_sink {
public:
    forwarded_messages(const musicxmlscore_sinks &sinks, int &count) : sinks_(sinks), count_(count) {}
    void message(const std::string &caption, const std::string &text) override {
        ++count_;
        if (sinks_.message) sinks_.message(text, caption);
    }

private:
    const musicxmlscore_sinks &sinks_;
    int &count_;
};

}  // namespace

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

void musicxmlscore_model::cleanWorkingFiles() { engraving::cleanWorkingFiles(cacheDir()); }

bool musicxmlscore_model::copyInput(const fs::path &source) {
    const input_copy copied = copyScoreInput(source, cacheDir() / inputFileName);
    if (!copied.ok && !copied.message.empty()) {
        ++messagesSaid_;
        message(copied.message, "Message");
    }
    return copied.ok;
}

bool musicxmlscore_model::setFile(const fs::path &file) {
    scoreFile_ = file;
    events_.clear();
    display.newLayout(false, display.layoutWidth, display.layoutHeight, 0);
    compiler_ = std::make_unique<musicxml::musicxmlcompile>();
    compiler_->input_path = (cacheDir() / inputFileName).string();
    compiler_->messages = readerMessages_.get();
    compiler_->receiver = receiver_;
    compiler_->logger = [this](const std::string &line) { log(line); };

    bool loaded = false;
    messagesSaid_ = 0;
    const std::string ext = lowerExtension(file);
    if (isScoreExtension(file)) {
        if (!copyInput(file)) return false;
        fs::path description = file;
        description.replace_extension(".txt");
        compiler_->set_files(description.string(), file.string());
        // The performer's description beside the score is read, never
        // replaced (the frame asks before a new one is made). A new one is
        // written first and then read like any other, so that the score
        // compiled now is the one every later opening compiles (and finds
        // engraved in the cache).
        std::error_code ec;
        const bool fresh = fs::file_size(description, ec) == 0 || ec;
        if (fresh) {
            compiler_->receiver = nullptr;
            loaded = compiler_->load_and_compile(compiler_->input_path, false);
            compiler_->receiver = receiver_;
        }
        if (!fresh || loaded) loaded = compiler_->load_and_compile(compiler_->input_path, true);
    } else if (ext == ".txt") {
        compiler_->set_files(file.string(), "");
        compiler_->read_description(false);
        const fs::path score = compiler_->score_path;
        if (score.empty() || !isScoreExtension(score)) return false;
        compiler_->set_files(file.string(), score.string());
        if (!copyInput(score)) return false;
        loaded = compiler_->load_and_compile(compiler_->input_path, true);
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

void musicxmlscore_model::takeEvents() {
    events_ = compiler_ ? viewEventsOf(compiler_->events) : std::vector<view_event>{};
}

bool musicxmlscore_model::isOk() const {
    if (!compiler_) return false;
    const musicxml::score_partwise *score = compiler_->loaded();
    return score && score->part_list_present && !score->parts.empty() && !score->parts.front().measures.empty();
}

int musicxmlscore_model::trackCount() const { return isOk() ? compiler_->track_count() : 0; }

std::string musicxmlscore_model::trackName(int index) const {
    return isOk() ? compiler_->track_name(index) : std::string();
}

bool musicxmlscore_model::setTracks(const std::string &text) {
    if (!isOk()) return false;
    const musicxml::musicxmlcompile &c = *compiler_;
    return engraving::setTracks(c.description_path, text,
                                [&c](const std::string &line) { return c.find_part(line); });
}

bool musicxmlscore_model::newLayout(int width, int height, int zoom) {
    if (!isOk()) return false;
    const int pagesBefore = display.pageCount;
    compiler_->modified = false;
    const musicxml::score_partwise *performed = compiler_->performed();
    auto writeScore = [performed](const fs::path &path) {
        return performed && musicxml::write_score(*performed, path.string());
    };
    outcome_ = engraver_.newLayout(width, height, zoom, writeScore, events_, scoreFile_.string());
    // Without a positions file the pages of the earlier layout still count.
    const int pages = outcome_.pageCount ? *outcome_.pageCount : pagesBefore;
    display.newLayout(outcome_.ok, width, height, pages);
    placeEvents(events_, compiler_->events, [](musicxml::musicxmlevent &e, const pixel_rect &r) {
        e.position = musicxml::event_rectangle{r.x, r.y, r.width, r.height};
    });
    return outcome_.ok;
}

int musicxmlscore_model::findTarget(const std::string &text) const {
    std::vector<view_mark> marks;
    if (compiler_)
        for (const auto &m : compiler_->marks) marks.push_back({m.name, m.measure});
    return findTargetEvent(text, marks, events_);
}

void musicxmlscore_model::cleanCache(int days) const { engraving::cleanCache(cacheDir(), days); }

fs::path musicxmlscore_model::pageImage(int page) const { return cacheDir() / pageImageName(page + 1); }

}  // namespace cantorello
