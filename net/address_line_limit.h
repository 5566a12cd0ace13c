#pragma once
// Lines that one address can provoke again and again at will (a request
// refused every time it comes): at most ADDRESS_LINES_PER_MINUTE lines of
// one address in any minute, a burst of ADDRESS_LINES_BURST of them at
// once; the lines held back are counted, and the count goes out, as a line
// of the same budget, before the address's next line (or by report_held once
// the budget has room). ADDRESS_LINE_ADDRESSES addresses are remembered; an
// address that finds every place busy shares one budget with the others that
// find none, so the memory is bounded whatever the number of addresses.
// Over all addresses at most ADDRESS_LINES_ALL_PER_MINUTE lines go out in any
// minute, counts included: lines that this bound holds back are counted with
// their address's, and the counts wait for room in both budgets.
#include "net/line_limit.h"
#include "net/net_protocol.h"

#include <cstdint>

constexpr double ADDRESS_LINES_PER_MINUTE = 20.0;
// Up to it, lines come back at the rest of the minute's rate: in no minute
// do more than ADDRESS_LINES_PER_MINUTE go out.
constexpr double ADDRESS_LINES_BURST = 8.0;
constexpr int ADDRESS_LINE_ADDRESSES = 256;
// Of every address together: many addresses write no more than a few would.
constexpr double ADDRESS_LINES_ALL_PER_MINUTE = 60.0;
constexpr double ADDRESS_LINES_ALL_BURST = 20.0;
// Counts that end() writes on their own lines; the others' go in one line.
constexpr int ADDRESS_LINE_END_COUNTS = 8;
// Room for an address's text in the count's line.
constexpr int ADDRESS_LINE_TEXT = 48;

class AddressLineLimit {
public:
    // module: the first word of the count's line ("Server" gives
    // "Server: 12 lines \"refused\" of 10.0.0.1 left out"); cause: the words
    // that name the held lines; stream: the print stream of the count.
    AddressLineLimit(const char* module, const char* cause, int stream);

    // true when `lines` lines of the address whose key is host may be
    // written at engine time now, after the address's count of held lines
    // (written here); false counts them as held back. text names the address
    // in the count's line.
    bool admit(const NetAddress& host, const char* text, double now, int lines);
    // Writes the counts of held lines whose budgets have room at engine time now.
    void report_held(double now);
    // Writes the counts of held lines at once (ADDRESS_LINE_END_COUNTS
    // addresses on lines of their own, the rest together), and forgets
    // every address: at the end of a run, when no later line would carry them.
    void end();

    int64_t held_total() const { return held_total_; }
    int64_t written() const { return written_; }

private:
    struct Entry {
        NetAddress host{};
        char text[ADDRESS_LINE_TEXT] = {};
        TokenBucket budget{ADDRESS_LINES_PER_MINUTE / 60.0 - ADDRESS_LINES_BURST / 60.0, ADDRESS_LINES_BURST};
        int32_t held = 0;
        bool used = false;
    };
    // The entry of host at engine time now: its own, a free one, or the shared one.
    Entry& find(const NetAddress& host, const char* text, double now);
    void write_held(Entry& e);

    const char* module_;
    const char* cause_;
    int stream_;
    Entry entries_[ADDRESS_LINE_ADDRESSES];
    Entry shared_;
    // Whether cost fits both the entry's budget and the overall one at now; taken from both when it does.
    bool take(Entry& e, double now, double cost);

    // Lines of all addresses; as the address's, lines come back at the rest of the minute's rate.
    TokenBucket all_{ADDRESS_LINES_ALL_PER_MINUTE / 60.0 - ADDRESS_LINES_ALL_BURST / 60.0, ADDRESS_LINES_ALL_BURST};
    // Entries that hold lines: report_held has nothing to do while it is 0.
    int32_t holding_ = 0;
    int64_t held_total_ = 0;
    int64_t written_ = 0;
};
