#pragma once
// Named pipes for a test that must never wait on them. Should an open wait
// all the same, each pipe is given a passing other end after a while, so that
// the test fails instead of hanging.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class PipeGuard {
public:
    explicit PipeGuard(std::vector<std::filesystem::path> pipes) : pipes_(std::move(pipes))
    {
        for (const std::filesystem::path& p : pipes_) {
            made_ = mkfifo(p.c_str(), 0600) == 0 && made_;
        }
        thread_ = std::thread([this] {
            using namespace std::chrono_literals;
            std::unique_lock<std::mutex> lock(mutex_);
            for (auto wait = 10s; !wake_.wait_for(lock, wait, [this] { return done_; }); wait = 1s) {
                waited_ = true;
                for (const std::filesystem::path& p : pipes_) {
                    // Opened and closed: a waiting open of either end returns.
                    const int fd = open(p.c_str(), O_RDWR | O_NONBLOCK);
                    if (fd >= 0) {
                        close(fd);
                    }
                }
            }
        });
    }
    ~PipeGuard()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    PipeGuard(const PipeGuard&) = delete;
    PipeGuard& operator=(const PipeGuard&) = delete;

    bool made() const { return made_; }
    // Whether something waited on a pipe until the guard opened it.
    bool waited()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return waited_;
    }

private:
    std::vector<std::filesystem::path> pipes_;
    bool made_ = true;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool waited_ = false;
    std::thread thread_;
};
