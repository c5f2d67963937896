// cantoscore play of 10,000 presses on the largest corpus score (or the
// score given as the first argument): prints the engine's time from an input
// message to its output (median, p99; target 0.2 ms at p99) and the time to
// write the MIDI file (target under 1 s). The presses come 2 ms apart, so a
// run takes some 20 s; the score starts again after its last press.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    fs::path score;
    if (argc > 1) {
        score = argv[1];
    } else {
        const char *env = std::getenv("CANTORELLO_CORPUS");
        const fs::path corpus = env && *env ? fs::path(env) : fs::path(CANTORELLO_CORPUS_DIR);
        std::uintmax_t largest = 0;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(corpus, ec)) {
            const auto ext = entry.path().extension();
            if ((ext == ".xml" || ext == ".mxl") && entry.file_size() > largest) {
                largest = entry.file_size();
                score = entry.path();
            }
        }
        if (score.empty()) {
            std::fprintf(stderr, "bench_play: no score in %s (set CANTORELLO_CORPUS)\n", corpus.c_str());
            return 1;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "cantorello-bench-play-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path dir = pattern;
    const fs::path copy = dir / ("score" + score.extension().string());
    fs::copy_file(score, copy);
    const int presses = 10000;
    {
        std::ofstream keys(dir / "keys.tsv");
        for (int i = 0; i < presses; ++i) {
            const int pitch = 48 + i % 24;
            keys << 2 * i << "\t9\t0\t" << pitch << '\t' << 40 + i % 80 << '\n';
            keys << 2 * i + 1 << "\t8\t0\t" << pitch << "\t0\n";
        }
    }
    std::printf("score: %s\npresses: %d, 2 ms apart\n", score.c_str(), presses);
    std::fflush(stdout);
    const std::string command = "'" + std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore' play '" + copy.string() +
                                "' --keys '" + (dir / "keys.tsv").string() + "' --midi '" + (dir / "out.mid").string() +
                                "' --loop --tail 200";
    const int status = std::system(command.c_str());
    std::error_code ec;
    std::printf("MIDI file: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(dir / "out.mid", ec)));
    std::printf("targets: input to output p99 <= 0.2 ms; written in < 1000 ms\n");
    fs::remove_all(dir, ec);
    return status == 0 ? 0 : 1;
}
