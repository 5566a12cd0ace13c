/*
 * Splits an open file into lines, or into runs of whole lines, out of one buffer that grows as
 * needed. next and next_run scan only the bytes a refill has just added. refill slides the unread
 * tail to the front before each read, so a line stays in one piece however many blocks it spans.
 */
#include "server/ban_lines.h"

#include <algorithm>
#include <cstring>

bool BanLines::next(std::string_view* line)
{
    // searched marks the bytes already known to hold no '\n': it starts at the unread bytes and,
    // after each refill, points past the kept ones, so no byte is scanned twice.
    size_t searched = begin_;
    for (;;) {
        const void* const found =
            end_ > searched ? std::memchr(buffer_.data() + searched, '\n', end_ - searched) : nullptr;
        if (found != nullptr) {
            const size_t stop = static_cast<size_t>(static_cast<const char*>(found) - buffer_.data());
            *line = std::string_view(buffer_.data() + begin_, stop - begin_);
            begin_ = stop + 1;
            return true;
        }
        // With nothing more to read, the unread bytes are a last line without '\n'. With none of
        // them left, the file has ended.
        if (at_end_) {
            if (begin_ == end_) {
                return false;
            }
            *line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return true;
        }
        if (!refill(&searched)) {
            return false;
        }
    }
}

bool BanLines::next_run(std::string_view* lines)
{
    size_t searched = begin_;
    for (;;) {
        // The last '\n' read: only the bytes not searched yet can hold it.
        size_t stop = end_;
        while (stop > searched && buffer_[stop - 1] != '\n') {
            --stop;
        }
        if (stop > searched) {
            *lines = std::string_view(buffer_.data() + begin_, stop - begin_);
            begin_ = stop;
            return true;
        }
        if (at_end_) {
            if (begin_ == end_) {
                return false;
            }
            *lines = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return true;
        }
        if (!refill(&searched)) {
            return false;
        }
    }
}

bool BanLines::refill(size_t* searched)
{
    // Keep the start of this line, and make room for a block after it.
    if (begin_ > 0 && end_ > begin_) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    }
    // With begin_ at 700000 and end_ at 1048576 in a 1 MiB buffer, the 348576 kept bytes move to
    // the front. The 700000 bytes of room left are under BLOCK, so the buffer grows to 1397152 and
    // a full block is read.
    end_ -= begin_;
    *searched = end_;
    begin_ = 0;
    if (buffer_.size() - end_ < BLOCK) {
        buffer_.resize(end_ + BLOCK);
    }
    // left_ caps every read at the limit given, so bytes past it are never read.
    const size_t room = static_cast<size_t>(std::min<uintmax_t>(buffer_.size() - end_, left_));
    const size_t got = room > 0 ? std::fread(buffer_.data() + end_, 1, room, file_) : 0;
    end_ += got;
    left_ -= got;
    // Only a read of zero bytes ends reading, whether the limit was reached, the file ended or a
    // read failed; a short read is followed by another refill. ferror tells the failure apart.
    if (got == 0) {
        at_end_ = true;
        failed_ = std::ferror(file_) != 0;
    }
    return !failed_;
}
