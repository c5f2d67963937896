// libFuzzer target: any bytes through load_score, normalisation and the
// writer. Whatever is loaded must write a document that loads again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "musicxmlread.h"
#include "musicxmlwrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    musicxml::message_list messages;
    musicxml::load_result r = musicxml::load_score_from_bytes(bytes, &messages);
    if (!r.score) {
        if (r.reason.empty()) std::abort();
        return 0;
    }
    std::string as_loaded = musicxml::score_text(*r.score);
    musicxml::normalise(*r.score);
    musicxml::normalise(*r.score);
    std::string written = musicxml::score_text(*r.score);
    musicxml::load_result back = musicxml::load_score_from_bytes(written);
    if (!back.score) std::abort();
    musicxml::load_result again = musicxml::load_score_from_bytes(as_loaded);
    if (!again.score) std::abort();
    return 0;
}
