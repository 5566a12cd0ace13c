#include "host/host_signals.h"

#include <SDL.h>

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace host {
namespace {

// The handler only reads and writes these and posts the semaphore: all of it
// is safe in a signal handler.
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

volatile sig_atomic_t signalled = 0;
std::atomic<int64_t> first_signal_ns{0};  // 0: none yet
std::atomic<int64_t> frame_start_ns{0};   // 0: no frame runs
std::atomic<bool> loop_started{false};    // a first frame has begun
std::atomic<int> stop_signal{0};          // the signal that ends the program at once
std::atomic<int> asked_signal{0};         // the signal that asked for the orderly shutdown
EndAtOnce end_at_once_hook = nullptr;
sem_t stop_wake;

int64_t monotonic_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr int64_t seconds_ns(double s) { return static_cast<int64_t>(s * 1e9); }

void note_signal(int signal)
{
    const int saved_errno = errno;
    signalled = 1;
    const int64_t now = monotonic_ns();
    int64_t first = 0;
    if (first_signal_ns.compare_exchange_strong(first, now)) {
        first = now;
    }
    const int64_t frame = frame_start_ns.load();
    const bool again = now - first >= seconds_ns(SIGNAL_SAME_REQUEST_SECONDS);
    const bool stuck = frame != 0 && now - frame >= seconds_ns(SIGNAL_STUCK_FRAME_SECONDS);
    // No frame would take the request yet: start-up may wait on anything.
    const bool starting = !loop_started.load();
    int none = 0;
    if (end_at_once_hook != nullptr) {
        if (again || stuck || starting) {
            if (stop_signal.compare_exchange_strong(none, signal)) {
                sem_post(&stop_wake);
            }
        } else if (asked_signal.exchange(signal) == 0) {
            sem_post(&stop_wake); // the stopper watches the frame that should take the request
        }
    }
    errno = saved_errno;
}

// Waits for the signal that ends the program at once; the ending itself may
// do what a signal handler must not (take locks, format, flush files).
void* stopper(void*)
{
    while (sem_wait(&stop_wake) != 0) {
    }
    // Woken by a request for the orderly shutdown: a frame that began before
    // it, or after, may never end (a script that never waits) and so never
    // take it. Once a frame has run for seconds, the request ends the program
    // at once, as a signal that came then would have.
    while (stop_signal.load() == 0) {
        const int64_t frame = frame_start_ns.load();
        if (frame != 0 && monotonic_ns() - frame >= seconds_ns(SIGNAL_STUCK_FRAME_SECONDS)) {
            int none = 0;
            stop_signal.compare_exchange_strong(none, asked_signal.load());
            break;
        }
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 100000000; // a tenth of a second
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        sem_timedwait(&stop_wake, &until);
    }
    const int signal = stop_signal.load();
    end_at_once_hook(signal);
    _exit(128 + signal);
}

} // namespace

void catch_termination_signals(EndAtOnce end_at_once)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (end_at_once_hook == nullptr && end_at_once != nullptr && sem_init(&stop_wake, 0, 0) == 0) {
        // The stopper takes no signals: they reach the threads that run the program.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        pthread_t thread;
        if (pthread_create(&thread, nullptr, stopper, nullptr) == 0) {
            pthread_detach(thread);
            end_at_once_hook = end_at_once;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write to a peer that went away (the X server's socket, a closed pipe
    // on stdout) fails with EPIPE instead of killing the program without a word:
    // the display's loss and the log then say what happened.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool take_termination_signal()
{
    if (signalled == 0) {
        return false;
    }
    signalled = 0;
    return true;
}

void frame_begins()
{
    frame_start_ns.store(monotonic_ns());
    loop_started.store(true);
}

void frame_ends() { frame_start_ns.store(0); }

} // namespace host
