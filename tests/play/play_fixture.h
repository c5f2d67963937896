// Runs `cantoscore play` on a small score and reads the MIDI file it writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "record/smf.h"

namespace playtest {

namespace fs = std::filesystem;

// One channel message of the file, with the track it is in.
struct Msg {
    std::uint32_t tick;
    int track;
    int kind;  // 0x80, 0x90, 0xB0, 0xC0 ...
    int channel;
    int data1;
    int data2;
    bool on() const { return kind == 0x90 && data2 > 0; }
    bool off() const { return kind == 0x80 || (kind == 0x90 && data2 == 0); }
};

struct Played {
    int status = -1;
    std::string output;  // what cantoscore printed
    rondel::smf::File file;
    std::vector<Msg> messages;  // every channel message, by time (stable)
    std::vector<std::pair<double, double>> inputs;  // (in the file's time, in the key file) of each message

    // When the first message of the key file at `keyMs` really went in, in
    // the file's time; `keyMs` itself for a time no message has.
    double actual(double keyMs) const
    {
        for (const auto &[at, planned] : inputs)
            if (std::abs(planned - keyMs) < 0.001)
                return at;
        return keyMs;
    }

    std::vector<Msg> ons() const { return only([](const Msg &m) { return m.on(); }); }
    std::vector<Msg> offs() const { return only([](const Msg &m) { return m.off(); }); }
    std::vector<Msg> controls(int number) const
    {
        return only([number](const Msg &m) { return m.kind == 0xB0 && m.data1 == number; });
    }
    template <typename F>
    std::vector<Msg> only(F f) const
    {
        std::vector<Msg> out;
        for (const Msg &m : messages)
            if (f(m))
                out.push_back(m);
        return out;
    }
    // The note-ons grouped by time: each press's notes, in order. Notes
    // sent together may straddle a millisecond: a group takes the notes
    // within one tick of its first.
    std::vector<std::vector<int>> groups() const
    {
        std::vector<std::vector<int>> out;
        std::int64_t first = -10;
        for (const Msg &m : ons()) {
            if (static_cast<std::int64_t>(m.tick) > first + 1) {
                out.emplace_back();
                first = m.tick;
            }
            out.back().push_back(m.data1);
        }
        for (auto &g : out)
            std::sort(g.begin(), g.end());
        return out;
    }
    std::vector<std::uint32_t> groupTicks() const  // the first tick of each group
    {
        std::vector<std::uint32_t> out;
        for (const Msg &m : ons())
            if (out.empty() || m.tick > out.back() + 1)
                out.push_back(m.tick);
        return out;
    }
    // The tick of the first note-off of `pitch` at or after `from`, -1 without.
    std::int64_t offAfter(int pitch, std::uint32_t from) const
    {
        for (const Msg &m : offs())
            if (m.data1 == pitch && m.tick >= from)
                return m.tick;
        return -1;
    }
    // The median of the summary line "input to output ms: median A p99 B
    // max C" (the tail of the distribution is the benchmark's business: a
    // busy machine can hold up any single call).
    double latencyMedian() const
    {
        const auto at = output.find(" median ");
        return at == std::string::npos ? 1e9 : std::atof(output.c_str() + at + 8);
    }
};

// Every note-on is followed by its note-off, per track, channel and pitch,
// and no note-off comes without a note-on. Returns the first fault, "" when
// none.
inline std::string pairingFault(const std::vector<Msg> &messages)
{
    std::map<std::tuple<int, int, int>, int> sounding;
    for (const Msg &m : messages) {
        const auto key = std::make_tuple(m.track, m.channel, m.data1);
        if (m.on()) {
            ++sounding[key];
        } else if (m.off()) {
            if (sounding[key] <= 0)
                return "note-off of " + std::to_string(m.data1) + " at " + std::to_string(m.tick) +
                       " without a note-on";
            --sounding[key];
        }
    }
    for (const auto &[key, n] : sounding)
        if (n != 0)
            return "pitch " + std::to_string(std::get<2>(key)) + " left sounding";
    return "";
}

// A MusicXML part-wise score of one part (divisions 1 = a quarter, 4/4):
// `measures` holds the contents of each measure.
inline std::string score(const std::vector<std::string> &measures)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<score-partwise version=\"3.0\"><part-list><score-part id=\"P1\"><part-name>Piano</part-name>"
        "</score-part></part-list><part id=\"P1\">";
    for (std::size_t i = 0; i < measures.size(); ++i) {
        xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
        if (i == 0)
            xml += "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                   "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
        xml += measures[i] + "</measure>";
    }
    return xml + "</part></score-partwise>\n";
}

struct NoteOptions {
    int voice = 1;
    bool chord = false;  // with the note before
    bool grace = false;  // a grace note (no duration)
    std::string tie;     // "start", "stop" or ""
};

// A note "C4", "F#3", "Bb4" of `quarters` quarters (1 to 4).
inline std::string note(const std::string &name, int quarters, const NoteOptions &o = {})
{
    int alter = 0;
    std::size_t i = 1;
    if (name[i] == '#' || name[i] == 'b') {
        alter = name[i] == '#' ? 1 : -1;
        ++i;
    }
    static const char *types[] = {"", "quarter", "half", "half", "whole"};
    std::string xml = "<note>";
    if (o.grace)
        xml += "<grace/>";
    if (o.chord)
        xml += "<chord/>";
    xml += "<pitch><step>" + name.substr(0, 1) + "</step>";
    if (alter)
        xml += "<alter>" + std::to_string(alter) + "</alter>";
    xml += "<octave>" + name.substr(i) + "</octave></pitch>";
    if (!o.grace)
        xml += "<duration>" + std::to_string(quarters) + "</duration>";
    if (!o.tie.empty())
        xml += "<tie type=\"" + o.tie + "\"/>";
    xml += "<voice>" + std::to_string(o.voice) + "</voice><type>" +
           (o.grace ? "eighth" : types[std::clamp(quarters, 1, 4)]) + "</type>";
    if (quarters == 3 && !o.grace)
        xml += "<dot/>";
    if (!o.tie.empty())
        xml += "<notations><tied type=\"" + o.tie + "\"/></notations>";
    return xml + "</note>";
}

inline std::string chordNote(const std::string &name, int quarters, int voice = 1)
{
    NoteOptions o;
    o.chord = true;
    o.voice = voice;
    return note(name, quarters, o);
}

inline NoteOptions voice(int v)
{
    NoteOptions o;
    o.voice = v;
    return o;
}

inline std::string rest(int quarters, int voice = 1)
{
    return "<note><rest/><duration>" + std::to_string(quarters) + "</duration><voice>" + std::to_string(voice) +
           "</voice></note>";
}

inline std::string backup(int quarters)
{
    return "<backup><duration>" + std::to_string(quarters) + "</duration></backup>";
}

inline std::string direction(const std::string &type)
{
    return "<direction placement=\"below\"><direction-type>" + type + "</direction-type></direction>";
}

// One line of KEYS.tsv.
struct Key {
    double time;
    int type, channel, data1, data2;
};

inline Key down(double t, int pitch, int velocity = 90) { return {t, 9, 0, pitch, velocity}; }
inline Key up(double t, int pitch) { return {t, 8, 0, pitch, 0}; }
inline Key control(double t, int number, int value) { return {t, 11, 0, number, value}; }
// What the window passes: a computer key down or up (the key code), a move
// to an event (its number, as a click on a note gives it).
inline Key keyDown(double t, int code) { return {t, 1, 0, code, 0}; }
inline Key keyUp(double t, int code) { return {t, 2, 0, code, 0}; }
inline Key gotoEvent(double t, int event) { return {t, 3, 0, event, 0}; }
constexpr int kEscape = 27, kHome = 313, kRight = 316;

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "cantorello-play-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!HasFailure())
            fs::remove_all(dir_, ec);
        else
            std::fprintf(stderr, "files kept in %s\n", dir_.c_str());
    }

    static std::string program() { return std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore"; }

    static std::string run(const std::string &command, int &status)
    {
        std::string out;
        FILE *p = popen((command + " 2>&1").c_str(), "r");
        if (!p) {
            status = -1;
            return out;
        }
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        const int raw = pclose(p);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return out;
    }

    // Plays `scorePath` with `keys` and reads the file back.
    Played playFile(const std::string &scorePath, const std::vector<Key> &keys, int tailMs = 300)
    {
        const fs::path keysPath = dir_ / "keys.tsv";
        {
            std::ofstream k(keysPath);
            for (const Key &key : keys)
                k << key.time << '\t' << key.type << '\t' << key.channel << '\t' << key.data1 << '\t'
                  << key.data2 << '\n';
        }
        const fs::path midi = dir_ / "out.mid";
        Played p;
        std::ostringstream command;
        command << '\'' << program() << "' play '" << scorePath << "' --keys '" << keysPath.string()
                << "' --midi '" << midi.string() << "' --tail " << tailMs << " --inputs '"
                << (dir_ / "inputs.tsv").string() << "'";
        p.output = run(command.str(), p.status);
        std::ifstream inputs(dir_ / "inputs.tsv");
        for (double at, planned; inputs >> at >> planned;) {
            p.inputs.emplace_back(at, planned);
            inputs.ignore(1 << 20, '\n');
        }
        if (p.status == 0 && p.inputs.size() != keys.size())
            ADD_FAILURE() << "inputs listed: " << p.inputs.size() << " of " << keys.size();
        std::ifstream in(midi, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        if (!rondel::smf::read(bytes, p.file, error)) {
            ADD_FAILURE() << "the MIDI file cannot be read: " << error << "\n" << p.output;
            return p;
        }
        for (std::size_t t = 0; t < p.file.tracks.size(); ++t)
            for (const auto &e : p.file.tracks[t].events)
                if (e.status >= 0x80 && e.status < 0xF0)
                    p.messages.push_back(
                        {e.tick, static_cast<int>(t), e.kind(), e.channel(), e.data1(), e.data2()});
        std::stable_sort(p.messages.begin(), p.messages.end(),
                         [](const Msg &a, const Msg &b) { return a.tick < b.tick; });
        return p;
    }

    Played play(const std::string &xml, const std::vector<Key> &keys, int tailMs = 300)
    {
        const fs::path scorePath = dir_ / "score.xml";
        std::ofstream(scorePath) << xml;
        return playFile(scorePath.string(), keys, tailMs);
    }

    fs::path dir_;
};

}  // namespace playtest
