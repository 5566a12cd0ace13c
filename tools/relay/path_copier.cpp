/*
 * Relays and records a peer's datagrams: pass_on drains up to PASS_ON_MAX waiting at the server's
 * socket, resends each from the peer's socket to the server's endpoint, and keeps it in a ring of
 * at most most_ entries. send_copies later resends the kept entries round-robin.
 */
#include "tools/relay/path_copier.h"

#include "net/datagram_wire.h"

namespace {

constexpr int PASS_ON_MAX = 64; // datagrams passed on a call: a peer sends a few a frame

} // namespace

PathCopier::PathCopier(int server_end, int peer, const host::Ipv4Endpoint& to, size_t kept)
    : server_end_(server_end), peer_(peer), to_(to), most_(kept)
{
}

void PathCopier::pass_on()
{
    uint8_t d[NET_DATAGRAM_SIZE];
    host::Ipv4Endpoint from;
    int32_t got = 0;
    for (int k = 0; k < PASS_ON_MAX && (got = host::udp_receive_from(server_end_, d, sizeof d, &from)) > 0; ++k) {
        std::vector<uint8_t> copy(d, d + got);
        host::udp_send_to(peer_, copy.data(), got, to_);
        // The ring fills to most_ and then overwrites in arrival order; with most_ 3 the fourth
        // datagram replaces slot 0. With most_ 0 nothing is kept.
        if (kept_.size() < most_) {
            kept_.push_back(std::move(copy));
        } else if (most_ > 0) {
            kept_[next_kept_++ % most_] = std::move(copy);
        }
    }
}

void PathCopier::send_copies(int count)
{
    // sent_ carries over between calls, so with 3 kept, send_copies(2) twice sends entries 0, 1,
    // 2, 0.
    for (int i = 0; i < count && !kept_.empty(); ++i, ++sent_) {
        const std::vector<uint8_t>& d = kept_[static_cast<size_t>(sent_) % kept_.size()];
        host::udp_send_to(peer_, d.data(), static_cast<int32_t>(d.size()), to_);
    }
}
