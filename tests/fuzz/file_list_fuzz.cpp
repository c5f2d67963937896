// libFuzzer target: a list of files as it may be found on disk (any bytes,
// any encoding, any line ends), read as the program reads it. What reads as
// a list writes a list that reads back to the same entries; reading never
// touches the file it reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "files/file_list.h"

namespace {

namespace fs = std::filesystem;

fs::path work;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "file_list_fuzz: %s\n", what);
    std::abort();
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    work = fs::temp_directory_path() / ("cantorello-list-fuzz-" + std::to_string(::getpid())) / "lists";
    fs::create_directories(work);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path listFile = work / "set.txt";
    {
        std::ofstream out(listFile, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    cantorello::file_list list;
    const auto result = list.read(listFile.string());
    if (bytesOf(listFile) != bytes) fail("reading changed the list file");
    if (result != cantorello::file_list::ReadResult::ok) {
        if (!list.empty()) fail("a refused list left entries");
        return 0;
    }
    for (std::size_t n = 0; n < list.size() && n < 25; ++n) (void)cantorello::file_list::menuLabel(n, list.entries()[n]);

    const fs::path copy = work / "copy.txt";
    if (!list.write(copy.string())) fail("a list that was read cannot be written");
    cantorello::file_list back;
    if (back.read(copy.string()) != cantorello::file_list::ReadResult::ok) fail("a written list does not read back");
    if (back.entries() != list.entries()) fail("a written list reads back to other entries");
    return 0;
}
