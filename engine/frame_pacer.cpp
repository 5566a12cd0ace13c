#include "engine/frame_pacer.h"

#include "core/config_variable.h"
#include "core/timer.h"
#include "host/host_wait.h"
#include "net/udp_protocol.h"
#include "net/udp_socket.h"
#include "server/server.h"

#include <algorithm>

namespace {

// The clock reads whole milliseconds: a rest ends this much after its
// time, so that the frame it ends finds its tick due.
constexpr double REST_MARGIN = 0.0005;

} // namespace

int FramePacer::start()
{
    stop();
    max_fps_ = cvar_list->link(CVTYPE_INT, 0x100, "MaxFPS", "0", 0);
    return max_fps_ != nullptr ? 1 : 0;
}

void FramePacer::stop() { release_variable(max_fps_); }

bool FramePacer::wait(const int* fds, int count, double seconds, bool* ready) const
{
    return wait_ != nullptr ? wait_(fds, count, seconds, ready) : host::wait_for_input(fds, count, seconds, ready);
}

void FramePacer::rest(const Server& server, NetProtocol* dedicated, int input_fd)
{
    if (server.S_FrameTicks != nullptr && server.S_FrameTicks->int_value() != 0) {
        return;
    }
    const int32_t cap = max_fps_ != nullptr ? max_fps_->int_value() : 0;
    if (cap > 0) {
        const double left = frame_start_ + 1.0 / cap - sys_time();
        if (left > 0.0) {
            (void)wait(nullptr, 0, left);
        }
    }
    if (dedicated == nullptr) {
        return;
    }
    const double due = server.next_tick_due();
    const bool running = due >= 0.0;
    const double until = running ? due + REST_MARGIN : sys_time() + FRAME_PACER_LONGEST_REST;
    // The input, the listening socket, and while the world does not run the
    // other sockets (their own connections') as well.
    int fds[FRAME_PACER_MAX_INPUTS];
    int count = 0;
    fds[count++] = input_fd;
    const int listening = fds[count++] = udp_listening_handle(dedicated);
    if (!running) {
        int others[FRAME_PACER_MAX_INPUTS];
        const int n = udp_socket_handles(others, FRAME_PACER_MAX_INPUTS - count);
        for (int i = 0; i < n; ++i) {
            if (others[i] != listening) {
                fds[count++] = others[i];
            }
        }
    }
    // A wake for the listening socket empties it and rests again: a join is
    // answered at once, a player's datagram waits for its connection's read
    // at the next tick (with nobody in, a frame takes it at once), and junk
    // costs its reading alone, never a frame of the whole server.
    const double gap = running ? FRAME_PACER_LISTEN_GAP : FRAME_PACER_EMPTY_LISTEN_GAP;
    double listen_from = sys_time() + gap;
    for (int wake = 0; wake < FRAME_PACER_MAX_WAKES; ++wake) {
        const double now = sys_time();
        const double left = until - now;
        if (left <= 0.0) {
            return;
        }
        if (now < listen_from) {
            // Only the input wakes this short rest.
            if (wait(&input_fd, 1, std::min(left, listen_from - now))) {
                return;
            }
            continue;
        }
        bool ready[FRAME_PACER_MAX_INPUTS] = {};
        if (!wait(fds, count, std::min(left, FRAME_PACER_LONGEST_REST), ready) || ready[0]) {
            return;
        }
        for (int i = 2; i < count; ++i) {
            if (ready[i]) {
                return;
            }
        }
        if (udp_receive_listening(dedicated) && !running) {
            return;
        }
        listen_from = sys_time() + gap;
    }
}
