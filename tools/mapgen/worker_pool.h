#pragma once
// Threads that live for a compiler pass and run its jobs: run(count, job)
// calls job(i) once for every i below count, spread over the threads, and
// returns when all are done. Jobs are taken in order but finish in any, so
// a job writes only its own result: the output is the same for any number
// of threads.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mapgen {

class WorkerPool {
public:
    // 0 threads: one a core.
    explicit WorkerPool(size_t threads = 0)
    {
        const size_t n = threads > 0 ? threads : std::max<size_t>(1, std::thread::hardware_concurrency());
        for (size_t t = 1; t < n; ++t) {
            threads_.emplace_back([this] { serve(); });
        }
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }

    size_t size() const { return threads_.size() + 1; }

    void run(size_t count, const std::function<void(size_t)>& job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            count_ = count;
            next_ = 0;
            busy_ = threads_.size();
            ++round_;
        }
        wake_.notify_all();
        work(job, count);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

private:
    void work(const std::function<void(size_t)>& job, size_t count)
    {
        for (size_t i = next_++; i < count; i = next_++) {
            job(i);
        }
    }

    void serve()
    {
        size_t seen = 0;
        for (;;) {
            const std::function<void(size_t)>* job = nullptr;
            size_t count = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = round_;
                job = job_;
                count = count_;
            }
            work(*job, count);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --busy_;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    size_t busy_ = 0;
    size_t round_ = 0;
    bool stopping_ = false;
};

} // namespace mapgen
