#pragma once
// Someone on the path of a peer's UDP traffic on this machine, who reads
// what the peer sends to its server and sends it again: each datagram that
// waits at the server's end is taken off, passed on from the peer's own
// socket (so that the server still gets it, once), and kept; copies of the
// kept ones go out on request, from the peer's address as well.
#include "host/host_socket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PathCopier {
public:
    // server_end: the server's socket for the peer; peer: the peer's socket;
    // to: where the peer sends (the server's end); kept: the datagrams kept, newest.
    PathCopier(int server_end, int peer, const host::Ipv4Endpoint& to, size_t kept);

    // Passes on what the peer sent since the last call (at most 64 datagrams).
    void pass_on();
    // Sends count copies of the kept datagrams, in turn.
    void send_copies(int count);

    int64_t copies_sent() const { return sent_; }

private:
    int server_end_;
    int peer_;
    host::Ipv4Endpoint to_;
    size_t most_;
    std::vector<std::vector<uint8_t>> kept_;
    size_t next_kept_ = 0;
    int64_t sent_ = 0;
};
