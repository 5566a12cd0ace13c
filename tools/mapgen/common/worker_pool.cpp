#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace mapgen {

namespace {

std::atomic<unsigned> chosen_threads{0};

} // namespace

unsigned worker_threads()
{
    const unsigned chosen = chosen_threads.load();
    return chosen != 0 ? chosen : std::max(1u, std::thread::hardware_concurrency());
}

void set_worker_threads(unsigned threads) { chosen_threads.store(threads); }

WorkerPool::WorkerPool(unsigned threads)
{
    const unsigned n = threads != 0 ? threads : worker_threads();
    for (unsigned t = 1; t < n; ++t) {
        threads_.emplace_back([this]() { serve(); });
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

void WorkerPool::take_items(std::unique_lock<std::mutex>& lock)
{
    // Items are taken without the lock: a job may hold many small ones.
    ++busy_;
    const std::function<void(size_t)>* const work = work_;
    const size_t count = count_;
    lock.unlock();
    // A worker that wakes after its job is over finds no work and takes no
    // number, which the next job's items would miss.
    for (size_t item = count > 0 ? next_.fetch_add(1) : 0; item < count; item = next_.fetch_add(1)) {
        (*work)(item);
    }
    lock.lock();
    if (--busy_ == 0) {
        finished_.notify_all();
    }
}

void WorkerPool::serve()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // From the first job on: a worker that starts late still joins the job
    // under way (one already over has no items left to take).
    unsigned long seen = 0;
    for (;;) {
        wake_.wait(lock, [&]() { return stop_ || job_ != seen; });
        if (stop_) {
            return;
        }
        seen = job_;
        take_items(lock);
    }
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& work)
{
    std::unique_lock<std::mutex> lock(mutex_);
    work_ = &work;
    count_ = count;
    next_.store(0);
    ++job_;
    wake_.notify_all();
    take_items(lock);
    finished_.wait(lock, [&]() { return busy_ == 0; });
    work_ = nullptr;
    count_ = 0;
}

void WorkerPool::run_ranges(size_t count, size_t chunk, const std::function<void(size_t, size_t)>& work)
{
    chunk = std::max<size_t>(chunk, 1);
    run((count + chunk - 1) / chunk, [&](size_t r) { work(r * chunk, std::min(count, (r + 1) * chunk)); });
}

void WorkerPool::run_lists(const std::vector<size_t>& sizes, size_t chunk,
                           const std::function<void(size_t, size_t)>& work)
{
    std::vector<size_t> ends; // of each list's items, counted over all lists
    for (const size_t n : sizes) {
        ends.push_back((ends.empty() ? 0 : ends.back()) + n);
    }
    run_ranges(ends.empty() ? 0 : ends.back(), chunk, [&](size_t begin, size_t end) {
        size_t list = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), begin) - ends.begin());
        for (size_t at = begin; at < end; ++at) {
            while (at >= ends[list]) {
                ++list;
            }
            work(list, at - (list == 0 ? 0 : ends[list - 1]));
        }
    });
}

size_t WorkerPool::find_first(size_t count, const std::function<bool(size_t)>& test)
{
    std::vector<uint8_t> holds(count, 0);
    run_ranges(count, 16, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            holds[i] = test(i) ? 1 : 0;
        }
    });
    return static_cast<size_t>(std::find(holds.begin(), holds.end(), 1) - holds.begin());
}

} // namespace mapgen
