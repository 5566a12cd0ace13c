#pragma once
// One non-blocking UDP socket under the datagram layer; polled for its
// keepalive at most every 0.5 s.
#include "core/poll.h"
#include "host/host_socket.h"
#include "net/datagram_socket.h"

#include <cstdint>
#include <memory>

class UDPProtocol;

// A listening socket reads this many datagrams in one system call, and
// sends the answers to what it read together, up to this many, each of at
// most UDP_BATCH_ANSWER_SIZE bytes (a larger one goes at once).
constexpr int UDP_BATCH_DATAGRAMS = 32;
constexpr int32_t UDP_BATCH_ANSWER_SIZE = 256;

constexpr float UDP_POLL_MIN_PERIOD = 0.5f;
constexpr float UDP_POLL_MAX_PERIOD = 2.5f;

class UDPSocket final : public DatagramSocket, public PollObject {
public:
    explicit UDPSocket(UDPProtocol* owner);
    ~UDPSocket() override;

    // Bound to any local address, on port when listening and on a port of
    // the system's choice otherwise: 0, 3 or -1.
    // local: the address a connection's socket is bound to (network order), 0 every address.
    int open(uint32_t host_address, bool listening, uint16_t port, uint32_t local = 0);
    // Without a port of its own: carried by the protocol's listening socket. 0 or 3.
    int open_carried(uint32_t host_address);
    void close();

    void poll() override { keepalive(); }
    int connect(const NetAddress* address, bool connecting) override;
    int send_datagram(const uint8_t* data, int32_t length) override;
    int receive_datagram(uint8_t* buffer, int32_t* length, NetAddress* source) override;
    int local_address(NetAddress* address) override;
    void flush_datagrams() override;

    // The handle it sends from: the listening socket's when carried (-1 when that is gone).
    int handle() const;

private:
    // Closed, then polled again for host_address: 0 or 3.
    int restart(uint32_t host_address);

    // The listening socket's batches: datagrams read and not yet taken,
    // answers held back. Other sockets read and send one at a time.
    struct Batches {
        uint8_t in_bytes[UDP_BATCH_DATAGRAMS][NET_DATAGRAM_SIZE];
        host::UdpDatagram in[UDP_BATCH_DATAGRAMS];
        int in_next = 0;
        int in_count = 0;
        uint8_t out_bytes[UDP_BATCH_DATAGRAMS][UDP_BATCH_ANSWER_SIZE];
        host::UdpDatagram out[UDP_BATCH_DATAGRAMS];
        int out_count = 0;
    };
    // The next datagram of the batch (its length), read anew when it is
    // used up: UDP_BATCH_EMPTY when nothing waits, -1 on an error.
    static constexpr int32_t UDP_BATCH_EMPTY = -2;
    int32_t take_batched(uint8_t* buffer, int32_t capacity, host::Ipv4Endpoint* from);

    UDPProtocol* udp_;
    int handle_ = -1;
    uint32_t host_address_ = 0;
    std::unique_ptr<Batches> batches_;
};

// The handles of the open UDP sockets, up to capacity: their number.
int udp_socket_handles(int* handles, int capacity);
// Prints a failed socket call with the system's error code.
void udp_print_error(const char* call);
