#pragma once
// One thread of its own that runs slow jobs (file writes) in the order they
// were given, so that the main loop never waits for them. What a job answers
// is kept until the main loop takes it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

class Worker {
public:
    // A job answers a line for the main loop to print, or nothing.
    using Job = std::function<std::string()>;

    Worker() = default;
    // Runs every job given before it goes.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // The thread starts with the first job.
    void post(Job job);
    // The answers of the jobs run since the last call, oldest first; empty
    // answers are left out.
    std::vector<std::string> take_answers();
    // Returns once every job given so far has run.
    void finish();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> jobs_;
    std::vector<std::string> answers_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace host
