#pragma once
// Slow jobs (file writes) kept off the main loop: they run in the order
// given, and what each answers is printed by the main loop when it takes it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {
class Worker;
}

class BackgroundWork {
public:
    // A job answers a line for the main loop to print, or nothing.
    using Job = std::function<std::string()>;

    virtual ~BackgroundWork() = default;
    virtual void post(Job job) = 0;
    // The answers of the jobs run since the last call, oldest first; empty
    // answers are left out.
    virtual std::vector<std::string> take_answers() = 0;
    // Returns once every job given so far has run.
    virtual void finish() = 0;
};

// Runs each job at once, on the caller's thread.
class InlineWork final : public BackgroundWork {
public:
    void post(Job job) override;
    std::vector<std::string> take_answers() override;
    void finish() override {}

private:
    std::vector<std::string> answers_;
};

// Runs the jobs on a thread of the host's.
class ThreadWork final : public BackgroundWork {
public:
    ThreadWork();
    ~ThreadWork() override; // runs every job given before it goes
    void post(Job job) override;
    std::vector<std::string> take_answers() override;
    void finish() override;

private:
    std::unique_ptr<host::Worker> worker_;
};
