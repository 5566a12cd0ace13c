#pragma once
// How far the compiler's long passes are: a pass prints its name when it
// starts and its percentage at most half a second apart while it runs, so
// that a maker sees which pass a large level spends its time in. Lines go
// to the output set by set_progress_output (mapgen sends them to standard
// error); with none set, as in tests, nothing is printed.
//
//   PassProgress progress("visibility", portals.size());
//   pool.run(portals.size(), [&](size_t i) { flow(i); progress.advance(); });
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace mapgen {

// Where the lines go; an empty function prints nothing.
void set_progress_output(std::function<void(const std::string&)> output);

// A line of its own among the passes' lines: why a pass is slow.
void progress_note(const std::string& line);

class PassProgress {
public:
    // Prints "NAME" (or nothing without an output); `total` items make
    // 100%. A pass that cannot count (total 0) prints its seconds instead.
    PassProgress(std::string name, size_t total);
    // Prints "NAME: done in S s (C s of processor time)": C over S is the
    // number of cores the pass kept busy.
    ~PassProgress();
    PassProgress(const PassProgress&) = delete;
    PassProgress& operator=(const PassProgress&) = delete;

    // From any thread.
    void advance(size_t items = 1) { done_.fetch_add(items, std::memory_order_relaxed); }

private:
    void tick();

    std::string name_;
    size_t total_;
    std::atomic<size_t> done_{0};
    std::chrono::steady_clock::time_point start_;
    double cpu_start_ = 0; // the process's processor time at the start
    std::mutex mutex_;
    std::condition_variable stop_signal_;
    bool stop_ = false;
    std::thread ticker_;
};

} // namespace mapgen
