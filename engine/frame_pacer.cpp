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

void FramePacer::rest(const Server& server, const NetProtocol* dedicated, int input_fd)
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
    const double left = due < 0.0 ? FRAME_PACER_LONGEST_REST : due - sys_time() + REST_MARGIN;
    if (left <= 0.0) {
        return;
    }
    // While the world runs, the players' messages wait for the next tick,
    // which is when they count: woken for each, the server would run a frame
    // for every frame of every player. A join is answered at once.
    int fds[FRAME_PACER_MAX_INPUTS];
    int count = 0;
    if (due < 0.0) {
        count = udp_socket_handles(fds, FRAME_PACER_MAX_INPUTS - 1);
    } else {
        fds[count++] = udp_listening_handle(dedicated);
    }
    fds[count++] = input_fd;
    (void)host::wait_for_input(fds, count, std::min(left, FRAME_PACER_LONGEST_REST));
}
