#pragma once
// The lines of an open file, read a block at a time: each line whole however
// long, without its '\n'. A last line without a '\n' is a line as well.
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

class BanLines {
public:
    explicit BanLines(std::FILE* file) : file_(file) {}

    // The next line, valid until the next call; false at the end or on a read error.
    bool next(std::string_view* line);
    // Whether reading stopped on an error rather than at the end.
    bool failed() const { return failed_; }

private:
    static constexpr size_t BLOCK = 1u << 20;

    std::FILE* file_;
    std::vector<char> buffer_;
    size_t begin_ = 0; // the unread bytes are [begin_, end_)
    size_t end_ = 0;
    bool at_end_ = false;
    bool failed_ = false;
};
