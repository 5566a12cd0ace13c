// Lines any address can provoke again and again: each address gets its own
// budget of lines a minute, the rest is counted, and however many addresses
// try, the limiter remembers a bounded number of them.
#include "core/print.h"
#include "net/address_line_limit.h"
#include "support/print_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>

namespace {

NetAddress host_of(uint32_t n)
{
    NetAddress a{};
    a.protocol = 1;
    a.data[0] = static_cast<uint8_t>(n);
    a.data[1] = static_cast<uint8_t>(n >> 8);
    a.data[2] = static_cast<uint8_t>(n >> 16);
    return a;
}

// The lines of the capture, with the time each was written, as one address's try writes two.
struct Log {
    std::deque<double> times;
    int most_in_a_minute = 0;

    void add(double now, int lines)
    {
        for (int i = 0; i < lines; ++i) {
            times.push_back(now);
        }
        while (!times.empty() && times.front() <= now - 60.0) {
            times.pop_front();
        }
        most_in_a_minute = std::max(most_in_a_minute, static_cast<int>(times.size()));
    }
};

TEST(AddressLineLimit, EachAddressWritesAtMostItsLinesAMinuteAndTheRestIsCounted)
{
    struct Case {
        const char* name;
        double tries_per_second;
        double seconds;
    };
    const Case cases[] = {
        {"a try a second for three minutes", 1.0, 180.0},
        {"fifty tries a second for two minutes", 50.0, 120.0},
        {"a try every ten seconds for five minutes", 0.1, 300.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PrintCapture capture;
        AddressLineLimit limit("Test", "refused", P_MESSAGE);
        Log log;
        int64_t tries = 0;
        const double step = 1.0 / k.tries_per_second;
        for (double now = 1000.0; now < 1000.0 + k.seconds; now += step) {
            const size_t before = capture.lines().size();
            if (limit.admit(host_of(7), "10.0.0.7", now, 2)) {
                // The try's own two lines, after the count the limiter wrote.
                print_string(P_MESSAGE, "Test: New client");
                print_string(P_MESSAGE, "Test: Client rejected");
            }
            limit.report_held(now);
            ++tries;
            log.add(now, static_cast<int>(capture.lines().size() - before));
        }
        EXPECT_LE(log.most_in_a_minute, static_cast<int>(ADDRESS_LINES_PER_MINUTE));
        limit.end();
        int64_t counted = 0;
        for (const PrintCapture::Line& l : capture.lines()) {
            int n = 0;
            if (std::sscanf(l.text.c_str(), "Test: %d lines \"refused\" of 10.0.0.7 left out", &n) == 1) {
                counted += n;
            }
        }
        // Every line held back is in one count.
        EXPECT_EQ(counted, limit.held_total());
        EXPECT_EQ(counted + limit.written(), 2 * tries);
    }
}

TEST(AddressLineLimit, OneAddressHeldLeavesOthersTheirLines)
{
    PrintCapture capture;
    AddressLineLimit limit("Test", "refused", P_MESSAGE);
    int loud = 0;
    for (int i = 0; i < 100; ++i) {
        loud += limit.admit(host_of(1), "10.0.0.1", 5.0, 2) ? 1 : 0;
    }
    EXPECT_EQ(loud, static_cast<int>(ADDRESS_LINES_BURST) / 2);
    EXPECT_TRUE(limit.admit(host_of(2), "10.0.0.2", 5.0, 2)) << "another address, its own budget";
    // After a quiet spell the first address's count goes out before its next line.
    capture.clear();
    EXPECT_TRUE(limit.admit(host_of(1), "10.0.0.1", 65.0, 2));
    EXPECT_TRUE(capture.contains("Test: " + std::to_string(2 * (100 - loud)) + " lines \"refused\" of 10.0.0.1 left out"));
}

TEST(AddressLineLimit, ManyAddressesShareABoundedTableAndABoundedLog)
{
    PrintCapture capture;
    AddressLineLimit limit("Test", "refused", P_MESSAGE);
    // Ten times as many addresses as places, each trying ten times within a second.
    constexpr int ADDRESSES = 10 * ADDRESS_LINE_ADDRESSES;
    int64_t told = 0;
    for (int round = 0; round < 10; ++round) {
        for (int a = 0; a < ADDRESSES; ++a) {
            told += limit.admit(host_of(static_cast<uint32_t>(a)), "10.0.0.0", 10.0 + round * 0.1, 2) ? 1 : 0;
        }
    }
    // Each remembered address its burst, the others one shared budget.
    EXPECT_LE(told, static_cast<int64_t>(ADDRESS_LINE_ADDRESSES + 1) * static_cast<int64_t>(ADDRESS_LINES_BURST) / 2);
    EXPECT_EQ(2 * told + limit.held_total(), 2 * 10 * ADDRESSES);
    limit.end();
    EXPECT_TRUE(capture.contains("of other addresses left out"));
}

// A thousand addresses refused once a second each: however many, no more
// lines a minute go out than a few addresses would write, counts included,
// and every line left out is in a count.
TEST(AddressLineLimit, AllAddressesTogetherWriteABoundedNumberOfLinesAMinute)
{
    PrintCapture capture;
    AddressLineLimit limit("Test", "refused", P_MESSAGE);
    Log log;
    int64_t tries = 0;
    for (int second = 0; second < 180; ++second) {
        for (int a = 0; a < 1000; ++a) {
            const double now = 1000.0 + second + a / 1000.0;
            const size_t before = capture.lines().size();
            if (limit.admit(host_of(static_cast<uint32_t>(a)), "10.0.0.0", now, 2)) {
                print_string(P_MESSAGE, "Test: New client");
                print_string(P_MESSAGE, "Test: Client rejected");
            }
            limit.report_held(now);
            ++tries;
            log.add(now, static_cast<int>(capture.lines().size() - before));
        }
    }
    EXPECT_LE(log.most_in_a_minute, static_cast<int>(ADDRESS_LINES_ALL_PER_MINUTE));
    EXPECT_GE(log.most_in_a_minute, static_cast<int>(ADDRESS_LINES_ALL_PER_MINUTE) - 4);
    const size_t before_end = capture.lines().size();
    limit.end();
    // The counts still held go out in a few lines, not one an address.
    EXPECT_LE(capture.lines().size() - before_end, static_cast<size_t>(ADDRESS_LINE_END_COUNTS + 1));
    int64_t counted = 0;
    for (const PrintCapture::Line& l : capture.lines()) {
        int n = 0;
        char of[64] = {};
        if (std::sscanf(l.text.c_str(), "Test: %d lines \"refused\" of %63[^\n]", &n, of) == 2) {
            counted += n;
        }
    }
    EXPECT_EQ(counted, limit.held_total());
    EXPECT_EQ(counted + limit.written(), 2 * tries);
}

} // namespace
