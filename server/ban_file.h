#pragma once
// Writes to bans.txt that take as long as the file is large: each runs off
// the main loop and answers "" or the line that says why it failed. A write
// that fails leaves the file as it was. Writes go through a symbolic link to
// its target (one list shared by several servers), and a file written again
// keeps its owner and mode.
#include "server/ban_lines.h"
#include "server/ban_list.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ban_file {

// Adds the entry's line at the end of the file (made when missing). A write
// cut short (a full disk) is taken back to the file's old length: never a
// part of a line, which could read as a wider ban.
std::string append(const std::string& path, const BanEntry& entry);

// Writes the file again without the lines that name any of drops, every
// other line as it was, and puts it in the old one's place; ends in ""
// or the line that says why it failed ("Server: Can't write '...' (...)").
std::string drop(const std::string& path, const std::vector<BanEntry>& drops);

// Removes what a rewrite that was killed left beside the file: "" or the
// line that says so.
std::string remove_leftover(const std::string& path);

// The work of drop in steps, so that other writes may run between them:
// lines added at the end of the old file while it runs are kept, after the
// lines it had when the rewrite began.
class Rewrite {
public:
    // drops: the bans whose lines go, in any order.
    Rewrite(const std::string& path, std::vector<BanEntry> drops);
    ~Rewrite(); // gives up what has not ended
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;

    // Copies the next block of lines; false once they are all copied, or on
    // a failure (see failure()).
    bool step();
    // Copies what was added since the start, gives the new file the old
    // one's owner and mode and puts it in its place. false after a failure.
    bool end();
    // Leaves the file as it was, and removes the new one.
    void give_up();
    // "" or the reason of the failure, as "Server: Can't write '...' (...)".
    const std::string& failure() const { return failure_; }

private:
    // Writes [from, to) to the new file.
    bool put(const char* from, const char* to);
    // Keeps the first failure's reason, and gives up.
    bool fail(const char* what, const std::string& path, int error);

    std::vector<BanEntry> drops_; // sorted
    std::string target_;          // the file itself, past any link
    std::string part_;            // the new file beside it
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    uintmax_t start_size_ = 0; // the old file's length when the rewrite began
    std::optional<BanLines> lines_;
    bool last_ended_ = true; // whether the last byte written is a '\n'
    bool old_ended_ = true;  // whether the old file's lines, at the start, end with one
    bool nothing_ = false;   // no file: nothing to take away
    bool made_part_ = false; // the new file is ours to remove
    bool ended_ = false;     // in the old one's place
    std::string failure_;
};

} // namespace ban_file
