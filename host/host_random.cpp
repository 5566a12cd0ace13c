/*
 * Fills a buffer with kernel randomness, first through getrandom and then from /dev/urandom for
 * whatever part is still missing.
 */
#include "host/host_random.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/random.h>

namespace host {

bool random_bytes(void* out, size_t length)
{
    auto* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = getrandom(p + done, length - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (done == length) {
        return true;
    }
    // A kernel without the call: the device gives the same bytes.
    std::FILE* const f = std::fopen("/dev/urandom", "rb");
    if (f == nullptr) {
        return false;
    }
    done += std::fread(p + done, 1, length - done, f);
    std::fclose(f);
    return done == length;
}

} // namespace host
