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

void FramePacer::rest(const Server& server, NetProtocol* dedicated, int input_fd)
{
    if (server.S_FrameTicks != nullptr && server.S_FrameTicks->int_value() != 0) {
        return;
    }
    const int32_t cap = max_fps_ != nullptr ? max_fps_->int_value() : 0;
    if (cap > 0) {
        const double left = frame_start_ + 1.0 / cap - sys_time();
        if (left > 0.0) {
            (void)host::wait_for_input(nullptr, 0, left);
        }
    }
    if (dedicated == nullptr) {
        return;
    }
    const double due = server.next_tick_due();
    if (due < 0.0) {
        int fds[FRAME_PACER_MAX_INPUTS];
        int count = udp_socket_handles(fds, FRAME_PACER_MAX_INPUTS - 1);
        fds[count++] = input_fd;
        (void)host::wait_for_input(fds, count, FRAME_PACER_LONGEST_REST);
        return;
    }
    // While the world runs, a wake for the listening socket empties it and
    // rests again: a join is answered within half a tick, a player's
    // datagram waits for its connection's read at the next tick, and junk
    // costs its reading alone, never a frame of the whole server.
    const int fds[2] = {udp_listening_handle(dedicated), input_fd};
    double listen_from = sys_time() + FRAME_PACER_LISTEN_GAP;
    for (int wake = 0; wake < FRAME_PACER_MAX_WAKES; ++wake) {
        const double now = sys_time();
        const double left = due - now + REST_MARGIN;
        if (left <= 0.0) {
            return;
        }
        if (now < listen_from) {
            // Only the input wakes this short rest.
            if (host::wait_for_input(&input_fd, 1, std::min(left, listen_from - now))) {
                return;
            }
            continue;
        }
        bool ready[2] = {false, false};
        if (!host::wait_for_input(fds, 2, std::min(left, FRAME_PACER_LONGEST_REST), ready) || ready[1]) {
            return;
        }
        udp_receive_listening(dedicated);
        listen_from = sys_time() + FRAME_PACER_LISTEN_GAP;
    }
}
