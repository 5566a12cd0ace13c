/*
 * A single background thread, started by the first post, runs queued jobs one at a time in posting
 * order. The jobs queue, the answers and the busy and stopping flags are shared under mutex_.
 * wake_ tells run about a new job or a stop, and done_ tells finish that a job has ended. The
 * destructor sets stopping_, and run still empties the queue before returning, so the join waits
 * for every job already posted.
 */
#include "host/host_worker.h"

#include <utility>

namespace host {

Worker::~Worker()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Worker::post(Job job)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) {
            // The thread is started while the lock is held, so two posts at once cannot both start
            // one.
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

std::vector<std::string> Worker::take_answers()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(answers_, {});
}

void Worker::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The queue alone is not enough: run pops a job before running it, so busy_ covers the job in
    // flight.
    done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void Worker::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return; // stopping, with every job run
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // The job runs unlocked, so post, take_answers and finish are not blocked while it runs.
        lock.unlock();
        std::string answer = job();
        lock.lock();
        busy_ = false;
        if (!answer.empty()) {
            answers_.push_back(std::move(answer));
        }
        done_.notify_all();
    }
}

} // namespace host
