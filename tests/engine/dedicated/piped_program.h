/*
 * Runs a program as a child process whose standard input, output and error are pipes held by the
 * test, after moving it into a folder and adjusting its environment. The test types lines into its
 * input and waits for text in its output or error. Both outputs are read without blocking and
 * gathered into two strings, so each wait sees everything written since the start. stop, also run
 * by the destructor, asks the child to end and kills it if it does not.
 */
#pragma once
// A program started with its standard input, output and error on pipes, in
// a folder and an environment of the test's choosing; every wait is bounded.
#include "support/file_text.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace piped {

using Clock = std::chrono::steady_clock;

// Turns fractional seconds into a steady-clock deadline, so changes to the wall clock cannot move
// it; after(0.5) is now plus 500 ms.
inline Clock::time_point after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

class Program {
public:
    Program() = default;
    // The object owns a child pid and three descriptors; a copy's destructor would stop and close
    // them a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { stop(); }

    // argv[0] is the program; unset: variables taken out of the environment;
    // set: "NAME=VALUE" put in. False when no process could be made.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& folder,
               const std::vector<std::string>& unset = {}, const std::vector<std::string>& set = {})
    {
        int in[2];
        int out[2];
        int err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Only the child runs this branch: the pipe ends become descriptors 0, 1 and 2, then
            // all six originals close, so closing input_ in the parent reaches the child as end of
            // input.
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
                close(fd);
            }
            // Exit code 126 marks a failed chdir, kept apart from 127 for a failed exec.
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            for (const std::string& name : unset) {
                unsetenv(name.c_str());
            }
            for (const std::string& pair : set) {
                // putenv keeps the pointer it is given, so the string must outlive this loop; the
                // strdup copy does.
                putenv(strdup(pair.c_str()));
            }
            std::vector<char*> args;
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            // execv does not search PATH, so argv[0] must be a path, taken relative to folder
            // after chdir.
            execv(args[0], args.data());
            _exit(127);
        }
        // The parent closes the child's ends so that reads see end of file once the child exits.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input_ = in[1];
        output_ = out[0];
        error_ = err[0];
        for (int fd : {output_, error_}) {
            // Non-blocking reads let drain return as soon as a pipe is empty.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        return pid_ > 0;
    }

    void type(const std::string& line)
    {
        const std::string text = line + "\n";
        if (input_ >= 0) {
            (void)!write(input_, text.data(), text.size());
        }
    }
    void close_input()
    {
        // Gives the child end of file on its standard input.
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }

    // Waits (at most seconds) until the standard output holds text; false on time-out or end.
    bool wait_output(const std::string& text, double seconds) { return wait_for(out_, output_, text, seconds); }
    bool wait_error(const std::string& text, double seconds) { return wait_for(err_, error_, text, seconds); }
    const std::string& output()
    {
        drain();
        return out_;
    }
    const std::string& errors()
    {
        drain();
        return err_;
    }

    // The exit code once it ended within seconds; -1 when it did not (or a signal ended it).
    int wait_exit(double seconds)
    {
        // Polls every 20 ms and drains meanwhile, so a child filling its pipes is not left blocked
        // on a write.
        const Clock::time_point end = after(seconds);
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once the child is reaped, pid_ is cleared, so later waits return -1 and stop
                // does not signal it.
                pid_ = -1;
                drain();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() >= end) {
                return -1;
            }
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void signal(int number)
    {
        if (pid_ > 0) {
            kill(pid_, number);
        }
    }
    bool running()
    {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    // Ends it through its shutdown (SIGTERM); one still running after 20 s is killed.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // -1 also means a signal ended it; a pid_ still above zero singles out the time-out.
            if (wait_exit(20.0) < 0 && pid_ > 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
        close_input();
        // Pointers let the fields reset to -1, so a second stop, as from the destructor, closes
        // nothing twice.
        for (int* fd : {&output_, &error_}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }

private:
    void drain()
    {
        read_all(output_, out_);
        read_all(error_, err_);
    }
    static void read_all(int fd, std::string& into)
    {
        char buffer[4096];
        // Caps each call at 1000 reads of 4096 bytes; a read of 0 (end) or -1 (empty non-blocking
        // pipe) stops it sooner.
        for (int i = 0; i < 1000 && fd >= 0; ++i) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            into.append(buffer, static_cast<size_t>(n));
        }
    }
    bool wait_for(std::string& seen, int fd, const std::string& text, double seconds)
    {
        const Clock::time_point end = after(seconds);
        for (;;) {
            drain();
            // The whole gathered text is searched, including text that arrived before the call,
            // and it is checked even when seconds is 0.
            if (seen.find(text) != std::string::npos) {
                return true;
            }
            if (Clock::now() >= end || fd < 0) {
                return false;
            }
            // Sleeps up to 50 ms for new data, then loops whether or not any came.
            pollfd p{fd, POLLIN, 0};
            (void)poll(&p, 1, 50);
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string out_;
    std::string err_;
};

// Whether the file holds text, waiting for it at most seconds.
inline bool wait_file(const std::filesystem::path& file, const std::string& text, double seconds)
{
    const Clock::time_point end = after(seconds);
    for (;;) {
        // Rereads the whole file every 50 ms, with at least one check even when seconds is 0.
        if (read_file(file).find(text) != std::string::npos) {
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace piped
