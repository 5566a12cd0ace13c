// What a run leaves in the line limiters for the next one in the same
// process: several engines run one after another (each clock counting from
// zero again), and a budget spent late by one must neither hold the next
// one's lines until its clock passes the old time nor hand it a held count.
#include "core/print.h"
#include "net/line_limit.h"
#include "support/print_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(LineLimit, TheEndOfARunWritesWhatIsHeldAndLeavesTheBudgetsFull)
{
    PrintCapture capture;
    LineLimit limit("Test", "Lines of the test", P_WARNING, 1.0, 2.0, 3.0);
    const auto burst = [&](double now) {
        int admitted = 0;
        for (int i = 0; i < 5; ++i) {
            admitted += limit.admit(now) ? 1 : 0;
        }
        return admitted;
    };
    EXPECT_EQ(burst(5000.0), 2) << "the burst";
    EXPECT_EQ(burst(5001.0), 1) << "one a second, and the minute's three spent";
    EXPECT_EQ(burst(5002.0), 0);
    EXPECT_EQ(limit.held(), 9) << "since the last line that went out";
    LineLimit::end_all();
    EXPECT_TRUE(capture.contains("Test: 9 lines \"Lines of the test\" left out"));
    EXPECT_EQ(limit.held(), 0);
    // The next run's clock starts at zero, before the last line's time.
    capture.clear();
    EXPECT_EQ(burst(0.5), 2) << "a whole burst again";
    EXPECT_EQ(capture.lines().size(), 0u) << "and no count of the last run's lines";
    LineLimit::end_all();
}

} // namespace
