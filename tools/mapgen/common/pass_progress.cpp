/*
 * Reports a pass's progress through one process-wide output function under a mutex. When an output
 * is set, the constructor prints the name and starts a ticker thread that prints, every half
 * second, the percentage advanced or the seconds elapsed; the destructor stops and joins it, then
 * prints wall and processor time.
 */
#include "tools/mapgen/common/pass_progress.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace mapgen {

namespace {

// Guards progress_output: calls to it never overlap, and replacing it never races an emit.
std::mutex output_mutex;
std::function<void(const std::string&)> progress_output;

void emit(const std::string& line)
{
    std::lock_guard<std::mutex> lock(output_mutex);
    if (progress_output) {
        progress_output(line);
    }
}

bool has_output()
{
    std::lock_guard<std::mutex> lock(output_mutex);
    return static_cast<bool>(progress_output);
}

double cpu_seconds()
{
    timespec t{};
    // Processor time of all the process's threads, so the destructor's figure sums the workers.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Lines of percentage this far apart at most.
constexpr std::chrono::milliseconds TICK{500};

} // namespace

void progress_note(const std::string& line) { emit(line); }

void set_progress_output(std::function<void(const std::string&)> output)
{
    std::lock_guard<std::mutex> lock(output_mutex);
    progress_output = std::move(output);
}

PassProgress::PassProgress(std::string name, size_t total)
    : name_(std::move(name)), total_(total), start_(std::chrono::steady_clock::now()), cpu_start_(cpu_seconds())
{
    if (!has_output()) {
        return;
    }
    emit(name_);
    ticker_ = std::thread([this]() { tick(); });
}

PassProgress::~PassProgress()
{
    // Without an output no ticker was started, and nothing, not even the done line, is printed.
    if (!ticker_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    stop_signal_.notify_all();
    ticker_.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char text[96];
    std::snprintf(text, sizeof text, ": done in %.1f s (%.1f s of processor time)", seconds,
                  cpu_seconds() - cpu_start_);
    emit(name_ + text);
}

void PassProgress::tick()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns true once stop_ is set, ending the loop; otherwise a timeout prints one
    // line.
    while (!stop_signal_.wait_for(lock, TICK, [this]() { return stop_; })) {
        const size_t done = done_.load(std::memory_order_relaxed);
        char text[48];
        if (total_ == 0) {
            // A pass that cannot count its work tells how long it has run.
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            std::snprintf(text, sizeof text, " %.1f s", seconds);
        } else {
            // Clamped so advancing past total still reads 100%; e.g. 3 of 4 items prints 75%.
            const double percent =
                100.0 * static_cast<double>(std::min(done, total_)) / static_cast<double>(total_);
            std::snprintf(text, sizeof text, " %.0f%%", percent);
        }
        emit(name_ + text);
    }
}

} // namespace mapgen
