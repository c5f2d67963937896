// cantoscore play SCORE --keys KEYS.tsv --midi OUT.mid: plays a score without
// a window. The score is compiled as the program does and sent to an engine
// running the main script (no devices); each track of the score plays on a
// sound font (FluidSynth, no audio output), one channel per track; the
// messages of KEYS.tsv go through the engine's input path at their times;
// everything the engine sends is recorded and written as a MIDI file. A
// percussion part plays on channel 10, the sound font's drum kit.
//
// KEYS.tsv: one message a line, tab-separated: time in ms from the start,
// type (9 note-on, 8 note-off, 11 control, 12 program), channel 0-15,
// data 1, data 2. Empty lines and lines starting with "#" are skipped.
// Besides MIDI messages, what the window passes to the script: type 1 a
// computer key down and 2 its release (data 1 the key code, data 2 the
// modifiers: 1 Alt, 2 Ctrl, 4 Shift, 8 Meta), type 3 a move to the event
// numbered data 1 (a click on a note, the goto command).
// --inputs FILE lists when each message really went in (ms from the start of
// the recording, its time in KEYS.tsv, its five values), to compare with the
// file's ticks; --loop starts the score again after its last press; --tail MS is the
// time recorded after the last message (500 ms); --soundfont the SF2 file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "base/text.h"
#include "cantoscore.h"
#include "musicxmlcompile.h"
#include "musicxmlread.h"
#include "score_export.h"
#include "settings/program_folder.h"

namespace cantoscore {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kTickMs = 20;  // the program's timer period

struct key_message {
    double time = 0;
    int type = 0, channel = 0, data1 = 0, data2 = 0;
};

bool parse_int(const std::string& text, int low, int high, int& out) {
    const std::optional<int> v = base::parse_int(text);
    if (!v || *v < low || *v > high) return false;
    out = *v;
    return true;
}

// False with the line number of the first line that is not a message.
bool read_keys(const std::string& path, std::vector<key_message>& keys, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
        key_message k;
        char* end = nullptr;
        bool ok = fields.size() == 5 && !fields[0].empty() &&
                  (k.time = std::strtod(fields[0].c_str(), &end), *end == '\0') && k.time >= 0 && k.time < 1e9 &&
                  parse_int(fields[1], 1, 12, k.type) && parse_int(fields[2], 0, 15, k.channel);
        if (ok) {
            switch (k.type) {
            case 1:
            case 2:  // a key code, the modifiers
                ok = parse_int(fields[3], 0, 1 << 20, k.data1) && parse_int(fields[4], 0, 15, k.data2);
                break;
            case 3:  // an event number
                ok = parse_int(fields[3], 1, 1 << 24, k.data1) && parse_int(fields[4], 0, 127, k.data2);
                break;
            case 8:
            case 9:
            case 11:
            case 12:
                ok = parse_int(fields[3], 0, 127, k.data1) && parse_int(fields[4], 0, 127, k.data2);
                break;
            default:
                ok = false;
            }
        }
        if (!ok) {
            error = path + ":" + std::to_string(number) +
                    ": not \"time type channel data1 data2\" (types 8, 9, 11, 12; 1, 2 keys; 3 a move)";
            return false;
        }
        keys.push_back(k);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const key_message& a, const key_message& b) { return a.time < b.time; });
    return true;
}

// The channels of the score's tracks: a percussion part on channel 10, whose
// sound is the sound font's drum kit; the others on 1-9 and 11-16, one each
// in turn.
std::vector<int> track_channels(const musicxml::musicxmlcompile& c, int count) {
    static const int melodic[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16};
    std::vector<int> channels;
    int next = 0;
    for (int t = 0; t < count; ++t)
        channels.push_back(c.track_is_percussion(t) ? 10 : melodic[next++ % 15]);
    return channels;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// The note-ons (velocity above 0) of a Standard MIDI File as written; -1
// when the bytes are not one.
int count_note_ons(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    if (size < 14 || bytes.compare(0, 4, "MThd") != 0) return -1;
    int count = 0;
    for (std::size_t chunk = 8 + std::size_t(be32(4)); chunk + 8 <= size;) {
        const std::size_t end = std::min(size, chunk + 8 + std::size_t(be32(chunk + 4)));
        const bool track = bytes.compare(chunk, 4, "MTrk") == 0;
        std::size_t at = chunk + 8;
        unsigned char status = 0;
        const auto length = [&]() {  // a variable-length quantity
            std::size_t value = 0;
            while (at < end) {
                const unsigned char c = b[at++];
                value = value << 7 | (c & 0x7F);
                if (!(c & 0x80)) break;
            }
            return value;
        };
        while (track && at < end) {
            length();  // the delta time
            if (at >= end) break;
            if (b[at] & 0x80) status = b[at++];
            if (status == 0xFF) {
                ++at;  // the meta event's type
                at += length();
            } else if (status == 0xF0 || status == 0xF7) {
                at += length();
            } else {
                const int kind = status & 0xF0;
                const std::size_t data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
                if (kind == 0x90 && at + 1 < end && b[at + 1] > 0) ++count;
                at += data;
            }
        }
        chunk = end;
    }
    return count;
}

// A scratch folder for the compiler's copy of the score and the engine log.
struct scratch_folder {
    fs::path path;
    bool keep = false;
    scratch_folder() {
        std::string pattern = (fs::temp_directory_path() / "cantoscore-play-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path = made;
    }
    ~scratch_folder() {
        std::error_code ec;
        if (!path.empty() && !keep) fs::remove_all(path, ec);
    }
};

}  // namespace

int play(const arguments& args) {
    std::string in, keys_path, midi_path, script, inputs_path, soundfont = kDefaultSoundFont;
    int tail_ms = 500;
    bool loop = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--keys" && has_value) {
            keys_path = args[++i];
        } else if (args[i] == "--midi" && has_value) {
            midi_path = args[++i];
        } else if (args[i] == "--script" && has_value) {
            script = args[++i];
        } else if (args[i] == "--soundfont" && has_value) {
            soundfont = args[++i];
        } else if (args[i] == "--inputs" && has_value) {
            inputs_path = args[++i];
        } else if (args[i] == "--loop") {
            loop = true;
        } else if (args[i] == "--tail" && has_value) {
            if (!parse_int(args[++i], 0, 60000, tail_ms)) {
                complain("play: --tail takes milliseconds, 0 to 60000");
                return 2;
            }
        } else if (in.empty() && !args[i].empty() && args[i][0] != '-') {
            in = args[i];
        } else {
            complain("play: unexpected argument " + args[i]);
            return 2;
        }
    }
    if (in.empty() || keys_path.empty() || midi_path.empty()) {
        complain("play: SCORE, --keys KEYS.tsv and --midi OUT.mid are needed");
        return 2;
    }
    if (script.empty()) script = (cantorello::runningProgramFolder() / "cantorello.lua").string();

    std::vector<key_message> keys;
    std::string error;
    if (!read_keys(keys_path, keys, error)) {
        complain(error);
        return 1;
    }
    if (!fs::exists(soundfont)) {
        complain(soundfont + ": no such sound font");
        return 1;
    }
    scratch_folder scratch;
    if (scratch.path.empty()) {
        complain("cannot make a scratch folder");
        return 1;
    }

    // The score and its description, as the program reads them.
    musicxml::message_list messages;
    musicxml::musicxmlcompile c;
    c.messages = &messages;
    bool has_description = false;
    if (!prepare_score(c, in, scratch.path, has_description)) return 1;

    // The engine with the main script and null devices.
    cantorello::Engine engine;
    cantorello::EngineOpenArgs open;
    open.script = fs::absolute(script).string();
    open.openDevices = false;
    open.logPath = (scratch.path / "cantoscore_engine").string();
    open.luaPath = (fs::path(open.script).parent_path() / "?.lua").string() + ";" + (cantorello::runningProgramFolder() / "?.lua").string();
    open.mainProgram = true;
    open.timerPeriod = kTickMs;
    if (!engine.open(open)) {
        scratch.keep = true;
        complain(script + ": the engine did not run it (see " + open.logPath + ".txt)");
        return 1;
    }
    cantorello::EngineScoreReceiver receiver(engine);
    c.receiver = &receiver;
    const bool loaded = c.load_and_compile(c.input_path, has_description);
    c.receiver = nullptr;
    for (const auto& m : messages.entries) complain(m.caption + ": " + m.text);
    if (!loaded) {
        complain(c.score_path + ": " + c.load_reason);
        return 1;
    }
    engine.setMode(1);

    const cantorello::CallResult tracks = engine.call("luascore", "trackCount", ">i");
    const int track_count = tracks.ok && !tracks.ints.empty() ? std::max(1, tracks.ints[0]) : 1;
    const std::vector<int> channels = track_channels(c, track_count);
    for (int t = 1; t <= track_count; ++t) {
        const cantorello::CallResult opened = engine.call("luabass", "outTrackOpenVi", "iissi>b",
                                                          {t, channels[static_cast<std::size_t>(t - 1)], std::string(), soundfont, 0});
        if (!opened.ok || opened.bools.empty() || !opened.bools[0]) {
            scratch.keep = true;
            complain("track " + std::to_string(t) + " cannot play on " + soundfont + " (see " + open.logPath + ".txt)");
            return 1;
        }
    }
    const cantorello::CallResult presses = engine.call("luascore", "pressCount", ">i");
    const cantorello::CallResult events = engine.call("luascore", "eventCount", ">i");
    const int event_count = events.ok && !events.ints.empty() ? events.ints[0] : 0;

    const std::string out = fs::absolute(midi_path).string();
    const cantorello::CallResult started = engine.call("luabass", "outRecordStart", "s>bs", {out});
    if (!started.ok || started.bools.empty() || !started.bools[0] || started.texts.empty()) {
        complain("cannot record into " + midi_path);
        return 1;
    }
    // --inputs: when each message really went in, in the file's time.
    const double origin = std::strtod(started.texts[0].c_str(), nullptr);
    std::string inputs;
    const auto note_input = [&](const key_message& k) {
        if (inputs_path.empty()) return;
        const cantorello::CallResult now = engine.call("luabass", "time", ">s");
        const double ms = now.ok && !now.texts.empty() ? std::strtod(now.texts[0].c_str(), nullptr) - origin : -1;
        char line[128];
        std::snprintf(line, sizeof line, "%.3f\t%.3f\t%d\t%d\t%d\t%d\n", ms, k.time, k.type, k.channel, k.data1, k.data2);
        inputs += line;
    };

    // The replay, at the messages' times, with the program's timer ticks
    // in between.
    const Clock::time_point start = Clock::now();
    const auto at = [&](double ms) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    };
    std::vector<double> latency;
    latency.reserve(keys.size());
    double next_tick = kTickMs;
    const auto wait_until = [&](double ms) {
        while (next_tick <= ms) {
            std::this_thread::sleep_until(at(next_tick));
            engine.tick();
            next_tick += kTickMs;
        }
        std::this_thread::sleep_until(at(ms));
    };
    for (const key_message& k : keys) {
        wait_until(k.time);
        note_input(k);
        if (k.type == 1 || k.type == 2) {
            const Clock::time_point before = Clock::now();
            engine.call("_G", k.type == 1 ? "keydown" : "keyup", "iii>b", {k.data1, k.data2, 1});
            // A key down is a press, as a note-on is.
            if (k.type == 1) latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            continue;
        }
        if (k.type == 3) {
            engine.call("luascore", "gotoNrEvent", "i", {k.data1});
            continue;
        }
        const Clock::time_point before = Clock::now();
        engine.inputReplay(0, k.type, k.channel, k.data1, k.data2);
        if (k.type == 9 && k.data2 > 0) {
            latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            // --loop: past the last press, the score starts again (long runs).
            if (loop) {
                const cantorello::CallResult position = engine.call("luascore", "getPosition", ">ii");
                if (position.ok && !position.ints.empty() && position.ints[0] > event_count)
                    engine.call("luascore", "firstPart", "");
            }
        }
    }
    wait_until((keys.empty() ? 0 : keys.back().time) + tail_ms);

    const Clock::time_point write_start = Clock::now();
    const cantorello::CallResult stopped = engine.call("luabass", "outRecordStop", ">b");
    const double write_ms = std::chrono::duration<double, std::milli>(Clock::now() - write_start).count();
    engine.close();
    if (!stopped.ok || stopped.bools.empty() || !stopped.bools[0]) {
        scratch.keep = true;
        complain("cannot write " + midi_path + " (see " + open.logPath + ".txt)");
        return 1;
    }

    if (!inputs_path.empty() && !write_bytes(inputs_path, inputs)) {
        complain("cannot write " + inputs_path);
        return 1;
    }
    std::printf("tracks: %d\n", track_count);
    std::printf("score presses: %d\n", presses.ok && !presses.ints.empty() ? presses.ints[0] : 0);
    // What the file holds, whatever the presses were (keys or MIDI).
    std::ifstream written(midi_path, std::ios::binary);
    const int note_ons = count_note_ons(std::string(std::istreambuf_iterator<char>(written), {}));
    std::printf("messages: %zu, note-ons: %d\n", keys.size(), note_ons);
    std::printf("input to output ms: median %.4f p99 %.4f max %.4f\n", percentile(latency, 0.5), percentile(latency, 0.99),
                latency.empty() ? 0.0 : *std::max_element(latency.begin(), latency.end()));
    std::printf("written: %s in %.3f ms\n", midi_path.c_str(), write_ms);
    return 0;
}

}  // namespace cantoscore
