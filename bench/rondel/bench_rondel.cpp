// The cost of crossing into Lua: a rondel_call round trip "iii>b" and a
// rondel_table code 1 read. Target: at most 2 us each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine.h"
#include "rondel.h"

namespace {

// Set by openEngine; main deletes it with everything in it once the engine is closed.
std::filesystem::path folder;

// Must run before any benchmark: the rondel_ calls take no handle, so they all reach the one
// engine opened here. A failure aborts, since there would be nothing to time.
void openEngine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-rondel-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the folder is taken from the pattern
    // only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before rondel_open is given its path.
    std::ofstream(folder / "bench.lua") << R"(
        function keydown(key, modifiers, mode) return key + modifiers + mode > 0 end
        values = { volume = 100 }
        function empty() end
    )";
    const std::string script = (folder / "bench.lua").string();
    const std::string log = (folder / "log").string();
    if (!rondel_open(script.c_str(), "", false, -1, nullptr, log.c_str(), "./?.lua", false, 20))
        std::abort();
}

void callKeydown(benchmark::State &state) {
    bool consumed = false;
    int key = 0;
    for (auto _ : state) {
        // The key grows with each pass: the first sums 1 + 2 + 1 = 4, which is above 0, so keydown
        // answers true.
        rondel_call("_G", "keydown", "iii>b", ++key, 2, 1, &consumed);
        benchmark::DoNotOptimize(consumed);
    }
    // Looks at the last answer only, outside the timed loop.
    if (!consumed) state.SkipWithError("keydown did not answer");
}
BENCHMARK(callKeydown);

// No arguments and no results: set against callKeydown, it shows what passing three integers and a
// boolean adds.
void callEmpty(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(rondel_call("_G", "empty", ""));
}
BENCHMARK(callEmpty);

void tableGet(benchmark::State &state) {
    // Starts at 0, so a read that delivers nothing cannot pass for the script's 100.
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rondel_table("_G", "values", -1, "volume", nullptr, 0, &value, RONDEL_TABLE_GET));
    if (value != 100) state.SkipWithError("values.volume not read");
}
BENCHMARK(tableGet);

void tableGetText(benchmark::State &state) {
    char buffer[1024];
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rondel_table("_G", "values", -1, "volume", buffer, sizeof buffer,
                                              &value, RONDEL_TABLE_GET));
}
BENCHMARK(tableGetText);

// The same round trips through the program's binding.
void bindingCallKeydown(benchmark::State &state) {
    cantorello::Engine engine;  // not the one that opened: closes nothing
    int key = 0;
    bool consumed = false;
    for (auto _ : state) {
        const cantorello::CallResult r = engine.call("_G", "keydown", "iii>b", {++key, 2, 1});
        // Tests ok first, so a failed call never indexes its results.
        consumed = r.ok && r.bools[0];
        benchmark::DoNotOptimize(consumed);
    }
    if (!consumed) state.SkipWithError("keydown did not answer");
}
BENCHMARK(bindingCallKeydown);

void bindingTableGet(benchmark::State &state) {
    cantorello::Engine engine;
    int value = 0;
    for (auto _ : state) {
        value = engine.tableGet("values", -1, "volume").number;
        benchmark::DoNotOptimize(value);
    }
    if (value != 100) state.SkipWithError("values.volume not read");
}
BENCHMARK(bindingTableGet);

}  // namespace

int main(int argc, char **argv) {
    openEngine();
    std::printf("target: callKeydown (rondel_call \"iii>b\") and tableGet (rondel_table code 1) "
                "at most 2000 ns each\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed before the folder goes, because the engine's log path lies inside it.
    rondel_close();
    std::filesystem::remove_all(folder);
    return 0;
}
