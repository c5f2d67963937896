// Loading and normalising the largest corpus scores, beside a bare pugixml
// parse of the same bytes (with pugixml's default options, and with the
// options the loader uses), and the peak memory of a load against the file
// size (a load from the bytes in memory, and a load of the file, which the
// program does). Targets: load + normalise at most 2x the bare parse; memory
// at most 10x the file size.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <vector>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "musicxmlread.h"

namespace {

// Heap bytes in use and the peak since the last reset, over operator new
// and pugixml's allocations, while `counting` is on: the memory is measured
// in loads of its own, so that the timed loads pay nothing for the counting.
std::atomic<long long> in_use{0}, peak{0};
bool counting = false;

void count(long long delta) {
    long long now = in_use += delta;
    long long p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
}

void* counted_malloc(std::size_t size) {
    void* p = std::malloc(size);
    if (p && counting) count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void counted_free(void* p) {
    if (p && counting) count(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

std::filesystem::path corpus_dir() {
    if (const char* env = std::getenv("CANTORELLO_CORPUS"); env && *env) return env;
    return CANTORELLO_CORPUS_DIR;
}

struct score_file {
    std::string name, path, bytes;
};

// The three largest plain MusicXML files of the corpus, and their bytes.
std::vector<score_file> largest_scores() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(corpus_dir(), ec)) {
        auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".xml" || ext == ".musicxml")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::filesystem::file_size(a) > std::filesystem::file_size(b);
    });
    files.resize(std::min<std::size_t>(files.size(), 3));
    std::vector<score_file> result;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        result.push_back({f.filename().string(), f.string(), s.str()});
    }
    return result;
}

struct figures {
    // medians over the iterations of the last run
    double parse_ns = 0;          // pugixml's default options
    double parse_options_ns = 0;  // the loader's options
    double load_ns = 0;       // load_score_from_bytes + normalise
    double file_load_ns = 0;  // load_score of the file + normalise
    double ratio = 0;          // median of load / parse (default options), each pair timed together
    double ratio_options = 0;  // median of load / parse with the loader's options
    double file_ratio = 0;
    double file_ratio_options = 0;
    long long peak_bytes = 0;       // load_score_from_bytes
    long long file_peak_bytes = 0;  // load_score of the file
    long long kept_bytes = 0;  // the loaded score alone, once the document is gone
    std::size_t file_bytes = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_parse(const std::string& data, unsigned options) {
    auto start = std::chrono::steady_clock::now();
    {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(data.data(), data.size(), options));
    }
    return seconds_since(start);
}

// Each iteration times a bare parse with pugixml's default options, one with
// the loader's options, a load with normalisation of the same bytes, and one
// of the file they came from (what the program does), in turns (the loads
// before or after the parses, alternately), so that a machine that speeds up
// or slows down during the run weighs on all alike; the figures are medians.
// The load of the bytes is the benchmark's (manual) time; discarding the
// score is left out.
void load_beside_parse(benchmark::State& state, const score_file* file, figures* f) {
    const std::string* data = &file->bytes;
    std::vector<double> parse, parse_options, load, file_load;
    bool load_first = false;
    for (auto _ : state) {
        double s = 0;
        auto timed_loads = [&] {
            auto start = std::chrono::steady_clock::now();
            {
                musicxml::load_result r = musicxml::load_score_from_bytes(*data);
                if (r.score) musicxml::normalise(*r.score);
                benchmark::DoNotOptimize(r.score.get());
                s = seconds_since(start);
                load.push_back(s);
            }
            start = std::chrono::steady_clock::now();
            musicxml::load_result r = musicxml::load_score(file->path);
            if (r.score) musicxml::normalise(*r.score);
            benchmark::DoNotOptimize(r.score.get());
            file_load.push_back(seconds_since(start));
        };
        if (load_first) timed_loads();
        parse.push_back(time_parse(*data, pugi::parse_default));
        parse_options.push_back(time_parse(*data, musicxml::load_parse_options));
        if (!load_first) timed_loads();
        load_first = !load_first;
        state.SetIterationTime(s);
    }
    f->parse_ns = median(parse) * 1e9;
    f->parse_options_ns = median(parse_options) * 1e9;
    f->load_ns = median(load) * 1e9;
    f->file_load_ns = median(file_load) * 1e9;
    std::vector<double> ratio, ratio_options, file_ratio, file_ratio_options;
    for (std::size_t i = 0; i < parse.size(); ++i) {
        ratio.push_back(load[i] / parse[i]);
        ratio_options.push_back(load[i] / parse_options[i]);
        file_ratio.push_back(file_load[i] / parse[i]);
        file_ratio_options.push_back(file_load[i] / parse_options[i]);
    }
    f->ratio = median(ratio);
    f->ratio_options = median(ratio_options);
    f->file_ratio = median(file_ratio);
    f->file_ratio_options = median(file_ratio_options);
    state.counters["parse_ms"] = f->parse_ns / 1e6;
    state.counters["parse2_ms"] = f->parse_options_ns / 1e6;
    state.counters["load_ms"] = f->load_ns / 1e6;
    state.counters["ratio"] = f->ratio;
    state.counters["ratio2"] = f->ratio_options;
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(data->size()));
}

// Registers the benchmarks before main, measures the memory of one load of
// each file, and prints the summary when the run is over.
struct load_benchmarks {
    std::vector<score_file> scores;
    std::map<std::string, figures> results;

    load_benchmarks() {
        pugi::set_memory_management_functions(counted_malloc, counted_free);
        scores = largest_scores();
        for (const score_file& file : scores) {
            const auto& [name, path, bytes] = file;
            figures& f = results[name];
            f.file_bytes = bytes.size();
            counting = true;
            long long before = in_use.load();
            peak = before;
            {
                musicxml::load_result r = musicxml::load_score_from_bytes(bytes);
                if (r.score) musicxml::normalise(*r.score);
                f.kept_bytes = in_use.load() - before;
            }
            f.peak_bytes = peak.load() - before;
            before = in_use.load();
            peak = before;
            {
                musicxml::load_result r = musicxml::load_score(path);
                if (r.score) musicxml::normalise(*r.score);
            }
            f.file_peak_bytes = peak.load() - before;
            counting = false;
            benchmark::RegisterBenchmark(("load_beside_parse/" + name).c_str(), load_beside_parse, &file, &f)
                ->UseManualTime()
                ->MinTime(2.0);
        }
    }

    ~load_benchmarks() {
        if (scores.empty()) {
            std::printf("no MusicXML corpus in %s: nothing measured\n", corpus_dir().c_str());
            return;
        }
        std::printf("\n%-40s %6s %8s %9s %8s %6s %6s %8s %6s %6s %7s %6s %6s %7s %6s\n", "file", "KB", "parse ms",
                    "parse2 ms", "load ms", "ratio", "ratio2", "file ms", "ratio", "ratio2", "peak MB", "x size",
                    "x file", "kept MB", "x size");
        bool bytes_met = true, file_met = true, memory_met = true, file_memory_met = true;
        bool bytes_met2 = true, file_met2 = true;
        for (const auto& [name, f] : results) {
            if (f.parse_ns <= 0 || f.load_ns <= 0) continue;  // filtered out of this run
            double ratio = f.ratio;
            double file_ratio = f.file_ratio;
            double memory = double(f.peak_bytes) / double(f.file_bytes);
            double file_memory = double(f.file_peak_bytes) / double(f.file_bytes);
            std::printf("%-40s %6.0f %8.3f %9.3f %8.3f %6.2f %6.2f %8.3f %6.2f %6.2f %7.1f %6.2f %6.2f %7.1f %6.2f\n",
                        name.c_str(), f.file_bytes / 1024.0, f.parse_ns / 1e6, f.parse_options_ns / 1e6,
                        f.load_ns / 1e6, ratio, f.ratio_options, f.file_load_ns / 1e6, file_ratio,
                        f.file_ratio_options, f.peak_bytes / 1048576.0, memory, file_memory,
                        f.kept_bytes / 1048576.0, double(f.kept_bytes) / double(f.file_bytes));
            bytes_met = bytes_met && ratio <= 2.0;
            file_met = file_met && file_ratio <= 2.0;
            bytes_met2 = bytes_met2 && f.ratio_options <= 2.0;
            file_met2 = file_met2 && f.file_ratio_options <= 2.0;
            memory_met = memory_met && memory <= 10.0;
            file_memory_met = file_memory_met && file_memory <= 10.0;
        }
        auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
        std::printf("parse: bare parse with pugixml's default options; parse2: with the loader's options "
                    "(parse_default | parse_embed_pcdata)\n"
                    "load: load_score_from_bytes + normalise (the same bytes as the parse); file: load_score of the "
                    "file + normalise (reading the file too); ratio: to the default parse timed beside it, ratio2: "
                    "to the parse with the loader's own (cheaper) options, the like-for-like figure (medians of the "
                    "pairs; times are medians)\n"
                    "peak, x size: load_score_from_bytes (pugixml copies the bytes); x file: load_score of the file "
                    "(parsed in place)\n"
                    "targets: load+normalise <= 2.00 x bare parse of the same bytes: against the default parse %s "
                    "(with the file read: %s), against the parse with the loader's options %s (with the file read: "
                    "%s); peak memory <= 10.00 x file size: %s (from the file), %s (from bytes)\n",
                    verdict(bytes_met), verdict(file_met), verdict(bytes_met2), verdict(file_met2),
                    verdict(file_memory_met), verdict(memory_met));
    }
};

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }

namespace {
load_benchmarks benchmarks;
}  // namespace

BENCHMARK_MAIN();
