#pragma once
// Background work whose jobs are held until the test runs them: a write that
// has not run yet.
#include "core/background_work.h"

#include <string>
#include <utility>
#include <vector>

class HeldWork final : public BackgroundWork {
public:
    void post(Job job) override
    {
        jobs_.push_back(std::move(job));
        ++posted_;
    }
    std::vector<std::string> take_answers() override { return std::exchange(answers_, {}); }
    void finish() override
    {
        // A job may give another.
        while (!jobs_.empty()) {
            std::vector<Job> jobs = std::exchange(jobs_, {});
            for (Job& job : jobs) {
                std::string answer = job();
                if (!answer.empty()) {
                    answers_.push_back(std::move(answer));
                }
            }
        }
    }
    size_t held() const { return jobs_.size(); }
    int posted() const { return posted_; } // since it was made

private:
    int posted_ = 0;
    std::vector<Job> jobs_;
    std::vector<std::string> answers_;
};
