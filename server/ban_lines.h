#pragma once
// The lines of an open file, read a block at a time: each line whole however
// long, without its '\n'. A last line without a '\n' is a line as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

class BanLines {
public:
    // Reads at most limit bytes of the file: lines added after that are
    // left to whoever reads on.
    explicit BanLines(std::FILE* file, uintmax_t limit = UINTMAX_MAX) : file_(file), left_(limit) {}

    // The next line, valid until the next call; false at the end or on a read error.
    bool next(std::string_view* line);
    // The next lines, as many whole ones as were read, each with its '\n'
    // (a last line without one at the end of the file); valid until the
    // next call; false at the end or on a read error.
    bool next_run(std::string_view* lines);
    // Whether reading stopped on an error rather than at the end.
    bool failed() const { return failed_; }

private:
    static constexpr size_t BLOCK = 1u << 20;

    // Keeps the unread bytes and reads a block after them; searched becomes
    // where the new bytes start. false on a read error.
    bool refill(size_t* searched);

    std::FILE* file_;
    uintmax_t left_; // bytes still to read
    std::vector<char> buffer_;
    size_t begin_ = 0; // the unread bytes are [begin_, end_)
    size_t end_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
};
