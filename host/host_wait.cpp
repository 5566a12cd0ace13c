/*
 * Waits with ppoll until any of the given descriptors becomes readable. Negative descriptors are
 * skipped, such as the -1 that InputLines::fd answers once input has ended.
 */
#include "host/host_wait.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <vector>

#include <poll.h>

namespace host {

bool wait_for_input(const int* fds, int count, double seconds, bool* ready)
{
    std::vector<pollfd> watched;
    watched.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        if (fds[i] >= 0) {
            watched.push_back(pollfd{fds[i], POLLIN, 0});
        }
    }
    const double wait = seconds > 0.0 ? seconds : 0.0;
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(std::floor(wait));
    // The wait is split into whole seconds and nanoseconds: 1.25 gives 1 s and 250000000 ns. A
    // zero or negative wait polls once without waiting.
    limit.tv_nsec = static_cast<long>((wait - std::floor(wait)) * 1e9);
    const int n = ::ppoll(watched.data(), watched.size(), &limit, nullptr);
    for (int i = 0, w = 0; ready != nullptr && i < count; ++i) {
        // w walks the compacted watched list, so each non-negative fd maps back to its own entry.
        // Any reported event counts as ready, hang-up included. On time-out, error or a signal,
        // every entry reads false.
        ready[i] = fds[i] >= 0 && n > 0 && watched[static_cast<size_t>(w++)].revents != 0;
    }
    return n > 0;
}

} // namespace host
