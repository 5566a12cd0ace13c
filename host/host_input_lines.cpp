#include "host/host_input_lines.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace host {

namespace {

constexpr size_t READ_CHUNK = 4096;

} // namespace

bool InputLines::pump()
{
    if (ended_) {
        return false;
    }
    // Read only what poll says is there, so that a terminal or a pipe shared
    // with other programs keeps its blocking mode.
    pollfd p{};
    p.fd = fd_;
    p.events = POLLIN;
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) {
        return true;
    }
    if (ready < 0 || (p.revents & POLLNVAL) != 0) {
        ended_ = true;
        return false;
    }
    if (ready == 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return true;
    }
    char buffer[READ_CHUNK];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool InputLines::take(std::string& line)
{
    size_t end = pending_.find('\n');
    size_t skip = 1;
    if (end == std::string::npos) {
        if (pending_.size() >= INPUT_LINE_MAX) {
            end = INPUT_LINE_MAX;
            skip = 0;
        } else if (ended_ && !pending_.empty()) {
            end = pending_.size();
            skip = 0;
        } else {
            return false;
        }
    } else if (end > INPUT_LINE_MAX) {
        end = INPUT_LINE_MAX;
        skip = 0;
    }
    line.assign(pending_, 0, end);
    pending_.erase(0, end + skip);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

} // namespace host
