// Loading and normalising the largest corpus scores, beside a bare pugixml
// parse of the same bytes, and the peak memory of a load against the file
// size. Targets: load + normalise at most 2x the bare parse; memory at most
// 10x the file size.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "musicxmlread.h"

namespace {

// Heap bytes in use and the peak since the last reset, over operator new
// and pugixml's allocations.
std::atomic<long long> in_use{0}, peak{0};

void count(long long delta) {
    long long now = in_use += delta;
    long long p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
}

void* counted_malloc(std::size_t size) {
    void* p = std::malloc(size);
    if (p) count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void counted_free(void* p) {
    if (p) count(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

std::filesystem::path corpus_dir() {
    if (const char* env = std::getenv("CANTORELLO_CORPUS"); env && *env) return env;
    return CANTORELLO_CORPUS_DIR;
}

// The three largest plain MusicXML files of the corpus, and their bytes.
std::vector<std::pair<std::string, std::string>> largest_scores() {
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
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        result.emplace_back(f.filename().string(), s.str());
    }
    return result;
}

struct figures {
    double parse_ns = 0, load_ns = 0;
    long long peak_bytes = 0;
    long long kept_bytes = 0;  // the loaded score alone, once the document is gone
    std::size_t file_bytes = 0;
};
std::map<std::string, figures> results;

class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            auto slash = name.find('/');
            if (slash == std::string::npos || r.iterations == 0) continue;
            double ns = r.GetAdjustedRealTime();  // per iteration, in the run's unit (ns)
            figures& f = results[name.substr(slash + 1)];
            (name.compare(0, slash, "bare_parse") == 0 ? f.parse_ns : f.load_ns) = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }

int main(int argc, char** argv) {
    pugi::set_memory_management_functions(counted_malloc, counted_free);
    auto scores = largest_scores();
    if (scores.empty()) {
        std::printf("no MusicXML corpus in %s: nothing to measure\n", corpus_dir().c_str());
        return 0;
    }
    for (const auto& [name, bytes] : scores) {
        const std::string* data = &bytes;
        benchmark::RegisterBenchmark(("bare_parse/" + name).c_str(), [data](benchmark::State& state) {
            for (auto _ : state) {
                pugi::xml_document doc;
                benchmark::DoNotOptimize(doc.load_buffer(data->data(), data->size()));
            }
            state.SetBytesProcessed(state.iterations() * static_cast<long long>(data->size()));
        });
        benchmark::RegisterBenchmark(("load_normalise/" + name).c_str(), [data](benchmark::State& state) {
            for (auto _ : state) {
                musicxml::load_result r = musicxml::load_score_from_bytes(*data);
                if (r.score) musicxml::normalise(*r.score);
                benchmark::DoNotOptimize(r.score.get());
                // Discarding the score is not part of loading it.
                state.PauseTiming();
                r.score.reset();
                state.ResumeTiming();
            }
            state.SetBytesProcessed(state.iterations() * static_cast<long long>(data->size()));
        });

        // Peak heap of one load, the file's bytes not counted.
        long long before = in_use.load();
        peak = before;
        {
            musicxml::load_result r = musicxml::load_score_from_bytes(bytes);
            if (r.score) musicxml::normalise(*r.score);
            results[name].kept_bytes = in_use.load() - before;
        }
        results[name].peak_bytes = peak.load() - before;
        results[name].file_bytes = bytes.size();
    }

    benchmark::Initialize(&argc, argv);
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-45s %8s %9s %13s %6s %8s %7s %8s %7s\n", "file", "KB", "parse ms", "load+norm ms", "ratio",
                "peak MB", "x size", "kept MB", "x size");
    bool met = true;
    for (const auto& [name, f] : results) {
        double ratio = f.parse_ns > 0 ? f.load_ns / f.parse_ns : 0;
        double memory = double(f.peak_bytes) / double(f.file_bytes);
        std::printf("%-45s %8.0f %9.3f %13.3f %6.2f %8.1f %7.2f %8.1f %7.2f\n", name.c_str(), f.file_bytes / 1024.0,
                    f.parse_ns / 1e6, f.load_ns / 1e6, ratio, f.peak_bytes / 1048576.0, memory,
                    f.kept_bytes / 1048576.0, double(f.kept_bytes) / double(f.file_bytes));
        met = met && ratio <= 2.0 && memory <= 10.0;
    }
    std::printf("bare parse: pugixml's default options; load_score parses with parse_embed_pcdata.\n"
                "targets: load+normalise <= 2.00 x bare parse, peak memory <= 10.00 x file size: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
