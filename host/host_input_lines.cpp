/*
 * Splits the bytes read from a file descriptor into lines without ever waiting: pump reads at most
 * one chunk of 4096 bytes when poll reports data, and take hands out whole lines from the pending
 * text. A line longer than INPUT_LINE_MAX, not counting a closing "\r", is thrown away as it
 * arrives and its length recorded for take_refused. Once input has ended, take still returns text
 * left without a newline as a last line.
 */
#include "host/host_input_lines.h"

#include <cerrno>
#include <utility>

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
    // An interrupted poll counts as nothing to read yet, not as the end.
    if (ready < 0 && errno == EINTR) {
        return true;
    }
    // POLLNVAL means the descriptor is not open; it is treated as the end of input.
    if (ready < 0 || (p.revents & POLLNVAL) != 0) {
        ended_ = true;
        return false;
    }
    // A hang-up or an error is read too, so that read reports the end or the failure.
    if (ready == 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return true;
    }
    char buffer[READ_CHUNK];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    // Zero bytes is the end of input; any error other than the two above ends it too.
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool InputLines::take(std::string& line)
{
    for (;;) {
        const size_t end = pending_.find('\n');
        // While refusing, pending text is dropped and counted up to the next newline; at the end
        // of input the count so far is recorded.
        if (refusing_) {
            if (end == std::string::npos) {
                refusing_length_ += pending_.size();
                pending_.clear();
                if (ended_) {
                    refusing_ = false;
                    refused_.push_back(refusing_length_);
                }
                return false;
            }
            // A "\r" before the "\n" is not counted: pending "xyz\r\n" adds 3.
            refusing_length_ += end - (end > 0 && pending_[end - 1] == '\r' ? 1 : 0);
            refused_.push_back(refusing_length_);
            pending_.erase(0, end + 1);
            refusing_ = false;
            continue;
        }
        const size_t length = end != std::string::npos ? end : pending_.size();
        // A "\r" that ends the text so far may yet be the line's "\r\n".
        const bool cr = length > 0 && pending_[length - 1] == '\r';
        // Checked before the newline arrives, so an overlong line is refused as soon as it passes
        // the limit; the refusing branch then counts the bytes still pending.
        if (length - (cr ? 1 : 0) > INPUT_LINE_MAX) {
            refusing_ = true;
            refusing_length_ = 0; // counted from the line's start, still pending
            continue;
        }
        // Without a newline nothing is returned, unless input has ended with text left over.
        if (end == std::string::npos && !(ended_ && !pending_.empty())) {
            return false;
        }
        line.assign(pending_, 0, length);
        pending_.erase(0, end != std::string::npos ? end + 1 : length);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return true;
    }
}

// Returns the recorded lengths in arrival order and leaves the list empty.
std::vector<size_t> InputLines::take_refused() { return std::exchange(refused_, {}); }

} // namespace host
