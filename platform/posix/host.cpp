#include "platform/host.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

namespace zup::platform {

uint8_t host_system() { return 3; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool system_random(uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = getrandom(bytes + done, count - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (done == count) return true;
    // No getrandom: the kernel's pool through its device.
    FILE* urandom = std::fopen("/dev/urandom", "rb");
    if (urandom == nullptr) return false;
    const bool ok = std::fread(bytes + done, 1, count - done, urandom) == count - done;
    std::fclose(urandom);
    return ok;
}

}  // namespace zup::platform
