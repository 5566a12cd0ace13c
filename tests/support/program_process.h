#pragma once
// A program a window test starts as a player would, in a process group of its
// own (a script and the program it runs end together), and the screenshots it
// writes.
#include "support/bmp_shot.h"
#include "support/file_text.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace program_process {

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using ::read_file;

// A shell command run in the background.
class Program {
public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { stop(); }

    // False when no process could be made.
    bool start(const std::string& command)
    {
        stop();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid_ > 0;
    }
    // Whether it ended within about `ms` milliseconds (polled every 10 ms),
    // with its exit code, or 128 + the signal that ended it. Once it has
    // ended, stop() has nothing to do.
    bool ended_within(int ms, int& code)
    {
        for (int waited = 0; pid_ > 0; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                pid_ = -1;
                return true;
            }
            if (waited >= ms) {
                break;
            }
            pause_ms(10);
        }
        return false;
    }
    // Ends it through its shutdown (SIGTERM); one still running after 10 s is killed.
    void stop()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(-pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) {
                pause_ms(50);
            }
        }
        if (!ended) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The shots a program writes into a folder after the watch began.
class ShotWatch {
public:
    explicit ShotWatch(std::filesystem::path folder) : folder_(std::move(folder)), before_(names()), taken_(before_) {}

    // The next new shot, taken when it reads whole; polled at most tries times 50 ms.
    bool next(Shot& shot, int tries)
    {
        for (int i = 0; i < tries; ++i) {
            for (const std::string& name : names()) {
                if (taken_.count(name) != 0) {
                    continue;
                }
                Shot s;
                // A shot still being written reads short.
                if (s.read(read_file(folder_ / name))) {
                    taken_.insert(name);
                    shot = s;
                    return true;
                }
            }
            pause_ms(50);
        }
        return false;
    }
    // Deletes the shots written since the watch began.
    void remove_new() const
    {
        std::error_code ignored;
        for (const std::string& name : names()) {
            if (before_.count(name) == 0) {
                std::filesystem::remove(folder_ / name, ignored);
            }
        }
    }

private:
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        std::error_code ignored;
        for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder_, ignored)) {
            found.insert(e.path().filename().string());
        }
        return found;
    }

    std::filesystem::path folder_;
    std::set<std::string> before_;
    std::set<std::string> taken_;
};

} // namespace program_process
