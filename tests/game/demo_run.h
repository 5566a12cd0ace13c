#pragma once
// The program run as a player starts it: in a scratch folder beside a copy
// of the demo base, with its output kept in the folder.
#include "support/file_text.h"
#include "support/scratch_dir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace demo_run {

namespace fs = std::filesystem;

using ::read_file;

// What the build wrote into the base, copied to `to`; not what other runs of
// the program there leave (screenshots, the scripts' persistent block), which
// may be written while this copies.
inline void copy_base(const fs::path& to)
{
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(OSTREL_DEMO_BASE)) {
        const std::string name = e.path().filename().string();
        if (name != "shots" && name != "config") {
            fs::copy(e.path(), to / name, fs::copy_options::recursive);
        }
    }
}

// The headless program's environment and the command that starts it in
// `folder` with `options`, its output into "out.txt" there, and its
// standard error too or, with `errors_apart`, into "err.txt".
inline std::string program_command(const fs::path& folder, const std::string& options, bool errors_apart = false)
{
    return "cd '" + folder.string() +
           "' && exec env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1 '" OSTREL_PROGRAM "' " +
           options + (errors_apart ? " > out.txt 2> err.txt" : " > out.txt 2>&1");
}

// The program started in `folder` with `options` in a process of its own, its
// standard error in "err.txt"; with `sigint_ignored` as a shell starts a
// background job, which inherits SIGINT ignored. Killed if still running at
// the end.
class RunningProgram {
public:
    RunningProgram(const fs::path& folder, const std::string& options, bool sigint_ignored = false) : folder_(folder)
    {
        const std::string command = program_command(folder, options, true);
        pid_ = fork();
        if (pid_ == 0) {
            if (sigint_ignored) {
                signal(SIGINT, SIG_IGN);
            }
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~RunningProgram()
    {
        if (running()) {
            kill(pid_, SIGKILL);
            (void)wait_for_end(100);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() const { return pid_ > 0 && status_ < 0; }
    pid_t pid() const { return pid_; }
    std::string log() const { return read_file(folder_ / "kavrin.log"); }
    std::string errors() const { return read_file(folder_ / "err.txt"); }
    std::string output() const { return read_file(folder_ / "out.txt"); }
    // Polls the log until it holds `text`, at most `tries` times 50 ms.
    bool log_shows(const std::string& text, int tries) const
    {
        for (int i = 0; i < tries && running(); ++i) {
            if (log().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The exit status once the process ended, polled at most `tries` times 50 ms; -1 while it runs.
    int wait_for_end(int tries)
    {
        for (int i = 0; i < tries && status_ < 0; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return status_;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace demo_run
