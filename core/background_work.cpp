/*
 * Two ways to run background jobs: InlineWork runs each job at once on the caller's thread and
 * keeps its non-empty answer, while ThreadWork hands every call on to a host worker.
 */
#include "core/background_work.h"

#include "host/host_worker.h"

#include <utility>

void InlineWork::post(Job job)
{
    std::string answer = job();
    if (!answer.empty()) {
        answers_.push_back(std::move(answer));
    }
}

std::vector<std::string> InlineWork::take_answers() { return std::exchange(answers_, {}); }

ThreadWork::ThreadWork() : worker_(std::make_unique<host::Worker>()) {}

ThreadWork::~ThreadWork() = default;

void ThreadWork::post(Job job) { worker_->post(std::move(job)); }

std::vector<std::string> ThreadWork::take_answers() { return worker_->take_answers(); }

void ThreadWork::finish() { worker_->finish(); }
