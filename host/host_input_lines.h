#pragma once
// Whole lines of text from a descriptor (the program's standard input),
// read without ever blocking: what has arrived is taken, a line waits until
// its end is there. The end of the input is remembered, not acted on.
#include <cstddef>
#include <string>
#include <vector>

namespace host {

// A line longer than this is refused whole, up to its end: a tail run as a
// command of its own could do what the sender never typed as one.
constexpr size_t INPUT_LINE_MAX = 4096;

class InputLines {
public:
    explicit InputLines(int fd = 0) : fd_(fd) {}

    // Reads what is waiting, once; false once the input has ended (or failed).
    bool pump();
    // The next whole line, without its end ("\n" or "\r\n"); false when none is waiting.
    bool take(std::string& line);
    // The last line of an ended input that had no end of its own comes too.
    bool ended() const { return ended_; }
    // The descriptor to wait on, -1 once the input has ended.
    int fd() const { return ended_ ? -1 : fd_; }
    // The lengths of the lines refused since the last call (without their
    // ends), oldest first; a line is told once its end has come.
    std::vector<size_t> take_refused();

private:
    int fd_;
    bool ended_ = false;
    // Within a line too long: what comes up to its end is dropped.
    bool refusing_ = false;
    size_t refusing_length_ = 0;
    std::vector<size_t> refused_;
    std::string pending_;
};

} // namespace host
