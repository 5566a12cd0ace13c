#pragma once
// Workers that live as long as the pool: a pass makes one, hands it jobs of
// numbered items, and every worker takes the next item as soon as it is free,
// so that no core waits for a batch to end and no thread is started per job.
//
//   mapgen::WorkerPool pool;                  // as many workers as cores
//   pool.run(items.size(), [&](size_t i) { work(items[i]); });
//
// Results must be gathered by item number, not by the order they finish in,
// for the output to be the same whatever the number of workers.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mapgen {

// The workers a pool gets when it is not told: the cores, or the number set
// last by set_worker_threads (the compiler's --threads).
unsigned worker_threads();
// 0 gives back every core.
void set_worker_threads(unsigned threads);

class WorkerPool {
public:
    // `threads` counts the caller, which works too; 0: worker_threads().
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // work(i) for every i below count, items handed out in order; returns
    // when all are done. One job at a time.
    void run(size_t count, const std::function<void(size_t)>& work);
    // work(begin, end) over 0 .. count in ranges of `chunk` items (the last
    // may be shorter): many small items cost one hand-out a range.
    void run_ranges(size_t count, size_t chunk, const std::function<void(size_t, size_t)>& work);
    // work(list, item) for every item of lists of the given sizes, all the
    // lists' items handed out as one run in ranges of `chunk`, so that many
    // short lists and a few long ones share the workers alike.
    void run_lists(const std::vector<size_t>& sizes, size_t chunk, const std::function<void(size_t, size_t)>& work);
    // The first item, in order, for which test(i) holds, the items tried on
    // the workers; count when none does.
    size_t find_first(size_t count, const std::function<bool(size_t)>& test);

private:
    void serve();
    void take_items(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void(size_t)>* work_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0}; // the next item to hand out
    size_t busy_ = 0;       // workers inside the job
    unsigned long job_ = 0; // counts the jobs, so a worker joins each once
    bool stop_ = false;
};

} // namespace mapgen
