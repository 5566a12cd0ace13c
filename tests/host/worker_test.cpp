// The worker thread: jobs run in the order given, off the caller's thread,
// their answers kept until taken; the jobs given are all run before it goes.
#include "host/host_worker.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Worker, RunsJobsInOrderOffTheCallersThreadAndKeepsTheirAnswers)
{
    host::Worker worker;
    EXPECT_TRUE(worker.take_answers().empty());
    std::vector<int> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = true;
    for (int i = 0; i < 50; ++i) {
        worker.post([&order, &elsewhere, caller, i] {
            order.push_back(i);
            elsewhere = elsewhere && std::this_thread::get_id() != caller;
            return i % 10 == 0 ? "job " + std::to_string(i) : std::string();
        });
    }
    worker.finish();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(worker.take_answers(), (std::vector<std::string>{"job 0", "job 10", "job 20", "job 30", "job 40"}));
    EXPECT_TRUE(worker.take_answers().empty());
}

TEST(Worker, RunsEveryJobGivenBeforeItGoes)
{
    int runs = 0;
    {
        host::Worker worker;
        for (int i = 0; i < 20; ++i) {
            worker.post([&runs] {
                ++runs;
                return std::string();
            });
        }
    }
    EXPECT_EQ(runs, 20);
    host::Worker idle; // never given a job: no thread to end
}

} // namespace
