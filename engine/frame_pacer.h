#pragma once
// Rests between frames instead of spinning: MaxFPS caps the frames a second
// of either program (0 is no cap), and a dedicated server rests until its
// next world tick or its input (while its world does not run, at most
// FRAME_PACER_LONGEST_REST, or until a socket has something for a frame).
// Players' datagrams come to the listening socket too: a wake for it only
// empties that socket, which answers requests at once and hands players'
// datagrams to their connections, read at the tick they count for; while
// the world does not run, a frame follows such a wake only when a
// connection got a datagram or a request waits for accept. While
// S_FrameTicks fixes the ticks a frame, frames follow each other at once.
class ConfigVariable;
class NetProtocol;
class Server;

// The longest a dedicated server rests at once: what it does on its own
// (keepalives, time-outs, a signal's shutdown) waits no longer than this.
constexpr double FRAME_PACER_LONGEST_REST = 0.1;
// Sockets and the input waited on at most.
constexpr int FRAME_PACER_MAX_INPUTS = 64;
// Wakes for the listening socket in one rest at most.
constexpr int FRAME_PACER_MAX_WAKES = 1000;
// After a frame or a wake for the listening socket, that socket is waited
// on again no sooner than this: a wake costs a context switch and more than
// reading a few datagrams, so the players' datagrams, a flood or a stream of
// junk wake the server at most once between two of its ticks (70 a second),
// each wake reading all that came, while a join is still answered within
// this time.
constexpr double FRAME_PACER_LISTEN_GAP = 1.0 / 140.0;
// The same gap while the world does not run: nothing waits for a tick, and a
// wake's context switch is most of what a stream of junk costs an empty
// server; a join is still answered within this time.
constexpr double FRAME_PACER_EMPTY_LISTEN_GAP = 4.0 * FRAME_PACER_LISTEN_GAP;

// The wait of a rest (host::wait_for_input's form): a test's stands in for the host's.
using FramePacerWait = bool (*)(const int* fds, int count, double seconds, bool* ready);

class FramePacer {
public:
    FramePacer() = default;
    ~FramePacer() { stop(); }
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Links MaxFPS: 1, or 0.
    int start();
    void stop();
    // The engine time at which the frame began.
    void frame_begins(double now) { frame_start_ = now; }
    // After the frame. A dedicated server's: its protocols and its input (-1: none).
    void rest(const Server& server, NetProtocol* dedicated, int input_fd);
    // Null: the host's.
    void set_wait(FramePacerWait wait) { wait_ = wait; }

private:
    bool wait(const int* fds, int count, double seconds, bool* ready = nullptr) const;

    FramePacerWait wait_ = nullptr;
    ConfigVariable* max_fps_ = nullptr;
    double frame_start_ = 0.0;
};
