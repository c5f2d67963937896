// cantoscore: batch work on scores without a window.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cantoscore.h"

namespace cantoscore {

namespace {

// Both the help text and the dispatch in main() walk this table, so a row is all that either needs
// to know a subcommand. A row under an #ifdef is there only when the build defines that macro;
// otherwise its name is answered as unknown.
const subcommand subcommands[] = {
    {"read", "IN.xml|IN.mxl [--write OUT.xml]", read},
    {"compile", "SCORE.xml|SCORE.mxl|DESCRIPTION.txt --out DIR [--engine SCRIPT]", compile},
#ifdef CANTOSCORE_ENGINE
    {"play", "SCORE.xml|SCORE.mxl|DESCRIPTION.txt --keys KEYS.tsv --midi OUT.mid [--script cantorello.lua] [--soundfont SF2] [--tail MS] [--loop] [--inputs FILE]", play},
#endif
#ifdef CANTOSCORE_ENGRAVE
    {"engrave", "SCORE.xml|SCORE.mxl|DESCRIPTION.txt --out DIR --size WxH [--zoom N]", engrave},
    {"engrave-list", "LIST --size WxH [--zoom N] [--jobs N] [--out DIR]", engraveList},
#endif
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: cantoscore SUBCOMMAND ARGUMENTS\n");
    for (const subcommand& s : subcommands) std::fprintf(to, "  cantoscore %s %s\n", s.name, s.usage);
}

}  // namespace

void complain(const std::string& what) { std::fprintf(stderr, "cantoscore: %s\n", what.c_str()); }

}  // namespace cantoscore

int main(int argc, char** argv) {
    using namespace cantoscore;
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    // Help that was asked for goes to standard output with status 0; the same text after a wrong
    // call goes to standard error with status 2.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return 0;
    }
    for (const subcommand& s : subcommands) {
        if (std::strcmp(argv[1], s.name) != 0) continue;
        // Drops the program and subcommand names: "cantoscore read a.xml" passes on just "a.xml".
        arguments args(argv + 2, argv + argc);
        // bad_alloc derives from std::exception, so its handler has to come first to give its own
        // message; both end in status 1.
        try {
            return s.run(args);
        } catch (const std::bad_alloc&) {
            complain("out of memory");
        } catch (const std::exception& e) {
            complain(e.what());
        }
        return 1;
    }
    complain(std::string("unknown subcommand ") + argv[1]);
    usage(stderr);
    return 2;
}
