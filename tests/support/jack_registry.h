// Frees the places that JACK servers which died without closing (killed on
// a test's timeout, crashed) hold in JACK's shared registry. libjack keeps
// eight server places machine-wide and reclaims a dead server's place only
// for a new server of the same name; the tests name their servers afresh
// each time, so a few such deaths leave no place for any other server on the
// machine ("Too many servers already active") and every JACK test after them
// fails to start its server. A test fixture calls this before it starts one.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace cantorello::testing {

inline void reclaimDeadJackServers() {
    // The layout of libjack's registry header (shm.h: jack_shm_header_t):
    // magic, type, protocol, size, header length, entry length, then the
    // server places { pid, name[257] }, each padded to 264 bytes.
    constexpr std::uint32_t kMagic = 0x4A41434B;  // "JACK"
    constexpr int kServers = 8;
    constexpr std::size_t kHeader = 24, kPlace = 264;
    constexpr key_t kLockKey = 0x282929;  // libjack's registry lock

    const int fd = shm_open("/jack-shm-registry", O_RDWR, 0);
    if (fd < 0) return;  // no registry yet: nothing to free
    struct stat st {};
    void *map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= kHeader + kServers * kPlace)
        map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    auto *bytes = static_cast<unsigned char *>(map);
    std::uint32_t magic = 0, headerLength = 0;
    std::memcpy(&magic, bytes, 4);
    std::memcpy(&headerLength, bytes + 16, 4);
    // Under libjack's own lock, and only a registry laid out as expected.
    const int lock = semget(kLockKey, 1, 0);
    sembuf take{0, -1, SEM_UNDO}, give{0, 1, SEM_UNDO};
    timespec wait{1, 0};
    if (magic == kMagic && headerLength == kHeader + kServers * kPlace && lock >= 0 &&
        semtimedop(lock, &take, 1, &wait) == 0) {
        for (int i = 0; i < kServers; ++i) {
            unsigned char *place = bytes + kHeader + i * kPlace;
            pid_t pid = 0;
            std::memcpy(&pid, place, sizeof pid);
            if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) std::memset(place, 0, kPlace);
        }
        semop(lock, &give, 1);
    }
    munmap(map, static_cast<std::size_t>(st.st_size));
}

}  // namespace cantorello::testing
