/*
 * Runs UDP sockets for the datagram layer: each either owns a non-blocking handle or is carried
 * and sends through the protocol's listening handle. A socket that has Batches reads up to
 * UDP_BATCH_DATAGRAMS datagrams per system call through take_batched, and while receiving holds
 * small answers that flush_datagrams sends together. A direct send, a full batch and close each
 * flush first, so held answers leave before later datagrams. A file-level list keeps every open
 * handle for a program waiting between frames. Received and local addresses pass through
 * udp_reachable with host_address_, so peers are shown one address for this machine.
 */
#include "net/udp_socket.h"

#include "core/kassert.h"
#include "core/print.h"
#include "host/host_socket.h"
#include "net/udp_address.h"
#include "net/udp_protocol.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The handles of every open socket: what a program that rests between frames waits on.
std::vector<int> open_handles;

// Removes every copy of the handle; a handle not in the list changes nothing.
void forget_handle(int handle)
{
    open_handles.erase(std::remove(open_handles.begin(), open_handles.end(), handle), open_handles.end());
}

} // namespace

int udp_socket_handles(int* handles, int capacity)
{
    // Copies at most capacity handles and returns how many it copied.
    const int n = std::min(capacity, static_cast<int>(open_handles.size()));
    std::copy_n(open_handles.begin(), n, handles);
    return n;
}

void udp_print_error(const char* call)
{
    print_format(P_ERROR, "%s: WinSock error %d\n", call, host::socket_error());
}

UDPSocket::UDPSocket(UDPProtocol* owner) : DatagramSocket(owner), udp_(owner) {}

UDPSocket::~UDPSocket()
{
    release_buffers();
    close();
    // Cleared last, as the NetSocket destructor asserts it is null.
    protocol = nullptr;
}

void UDPSocket::close()
{
    // Held answers are sent while the handle is still open; the batches are dropped only after.
    flush_datagrams();
    batches_.reset();
    // A carried socket has handle_ -1, so closing it never closes the listening socket's handle.
    if (handle_ >= 0) {
        forget_handle(handle_);
        if (host::udp_close(handle_) != 0) {
            udp_print_error("UDP::closesocket()");
        }
    }
    handle_ = -1;
    poll_remove(this);
    host_address_ = 0;
}

int UDPSocket::restart(uint32_t host_address)
{
    // Anything open is closed first, so open or open_carried can be called again on the same
    // socket.
    release_buffers();
    close();
    host_address_ = host_address;
    // poll_add returns 0 when the socket cannot be added.
    if (poll_add(this, UDP_POLL_MIN_PERIOD, UDP_POLL_MAX_PERIOD) == 0) {
        print_string(P_ERROR, "UDP: Can't make socket pollable");
        return NET_NO_RESOURCE;
    }
    return NET_OK;
}

int UDPSocket::open(uint32_t host_address, bool listening, uint16_t port, uint32_t local)
{
    if (restart(host_address) != NET_OK) {
        return NET_NO_RESOURCE;
    }
    // A handle is listed as soon as it exists; after a failed bind the destructor's close removes
    // it again.
    handle_ = host::udp_socket();
    if (handle_ < 0) {
        udp_print_error("UDP::socket()");
        return NET_NO_RESOURCE;
    }
    open_handles.push_back(handle_);
    // A connection's socket with a local address binds to it on a system-chosen port; otherwise
    // the socket binds to every address, on port when listening and on port 0 (system's choice)
    // otherwise.
    const int bound = local != 0 && !listening ? host::udp_bind_to(handle_, {local, 0})
                                               : host::udp_bind(handle_, listening ? port : 0);
    if (bound != 0) {
        udp_print_error("UDP::bind()");
        return NET_SOCKET_ERROR;
    }
    if (host::udp_set_nonblocking(handle_) != 0) {
        udp_print_error("UDP::ioctlsocket(FIONBIO)");
        return NET_SOCKET_ERROR;
    }
    if (listening) {
        // Requests and players' datagrams all come here: batches pay.
        batches_.reset(new (std::nothrow) Batches);
    }
    return init_buffers(NET_DATAGRAM_SIZE);
}

int UDPSocket::open_carried(uint32_t host_address)
{
    if (restart(host_address) != NET_OK) {
        return NET_NO_RESOURCE;
    }
    carry();
    return init_buffers(NET_DATAGRAM_SIZE);
}

int UDPSocket::handle() const
{
    // A carried socket returns the listening handle, or -1 once that socket is gone.
    return carried() ? udp_->listening_handle() : handle_;
}

int UDPSocket::connect(const NetAddress* address, bool connecting)
{
    if (connect_state() == NET_DGCONS_CONNECTED) {
        print_string(P_ERROR, "UDP: Duplicate connect");
        return NET_BUSY;
    }
    if (address == nullptr) {
        return reset(nullptr, connecting);
    }
    if (address->protocol != UDP_PROTOCOL_ID) {
        print_string(P_ERROR, "UDP: Protocol id mismatch in connect()");
        return NET_MISMATCH;
    }
    host::Ipv4Endpoint e = udp_endpoint(*address);
    // Only data bytes 4 to 7, the IPv4 address, are replaced by the reachable address; port and
    // the rest of the caller's address are kept.
    e.address = udp_reachable(e.address, host_address_);
    NetAddress copy = *address;
    const NetAddress rewritten = udp_address(e);
    std::memcpy(copy.data + 4, rewritten.data + 4, 4);
    return reset(&copy, connecting);
}

int UDPSocket::send_datagram(const uint8_t* data, int32_t length)
{
    K_ASSERT(data);
    // A socket still connecting may send; only a disconnected one may not.
    if (connect_state() == NET_DGCONS_DISCONNECTED) {
        print_string(P_ERROR, "UDP: Can't send - not connected");
        return NET_NOT_CONNECTED;
    }
    if (peer().protocol != UDP_PROTOCOL_ID) {
        print_string(P_ERROR, "UDP: Can't send to a non-UDP address");
        return NET_MISMATCH;
    }
    if (length < 1 || length > NET_DATAGRAM_SIZE) {
        print_format(P_ERROR, "UDP: Invalid datagram size %d", length);
        return NET_MISMATCH;
    }
    // Held only by a socket with batches, while receiving() holds, and for answers of at most 256
    // bytes; a full batch is flushed first, so at most 32 wait. The bytes are copied, so the
    // caller's buffer is not used after return.
    if (batches_ != nullptr && receiving() && length <= UDP_BATCH_ANSWER_SIZE) {
        if (batches_->out_count == UDP_BATCH_DATAGRAMS) {
            flush_datagrams();
        }
        const int i = batches_->out_count++;
        std::memcpy(batches_->out_bytes[i], data, static_cast<size_t>(length));
        batches_->out[i] = host::UdpDatagram{batches_->out_bytes[i], length, udp_endpoint(peer())};
        // A held answer reports NET_OK before it goes; its failure shows only in flush_datagrams.
        return NET_OK;
    }
    // Flushing first sends held answers ahead of this datagram.
    flush_datagrams();
    const int32_t sent = host::udp_send_to(handle(), data, length, udp_endpoint(peer()));
    if (sent < 0) {
        // A peer that names an address nobody can send to (port 0) is answered at every request.
        udp_->send_lines().print("%s: WinSock error %d\n", "UDP::sendto()", host::socket_error());
        return NET_SOCKET_ERROR;
    }
    // A partial send gives NET_WRITE_FAILED, an error from the system NET_SOCKET_ERROR.
    return sent < length ? NET_WRITE_FAILED : NET_OK;
}

int UDPSocket::receive_datagram(uint8_t* buffer, int32_t* length, NetAddress* source)
{
    K_ASSERT(buffer && source);
    K_ASSERT(length);
    // The buffer must hold a datagram of NET_DATAGRAM_SIZE bytes.
    if (*length < NET_DATAGRAM_SIZE) {
        print_format(P_ERROR, "UDP: Receive buffer is too small (%d)", *length);
        return NET_MISMATCH;
    }
    source->protocol = UDP_PROTOCOL_ID;
    host::Ipv4Endpoint from;
    const int32_t n = batches_ != nullptr ? take_batched(buffer, NET_DATAGRAM_SIZE, &from)
                                          : host::udp_receive_from(handle_, buffer, NET_DATAGRAM_SIZE, &from);
    // An empty batch means nothing waits, and socket_error is not consulted.
    if (n == UDP_BATCH_EMPTY) {
        *length = 0;
        return NET_NOTHING;
    }
    if (n < 0) {
        *length = 0;
        const int error = host::socket_error();
        // A would-block error means nothing waits, not that the socket failed.
        if (host::socket_would_block(error)) {
            return NET_NOTHING;
        }
        udp_print_error("UDP::recvfrom()");
        return NET_SOCKET_ERROR;
    }
    // Seen from here, this machine has one address: the one peers are given.
    from.address = udp_reachable(from.address, host_address_);
    *source = udp_address(from);
    *length = n;
    return NET_OK;
}

int32_t UDPSocket::take_batched(uint8_t* buffer, int32_t capacity, host::Ipv4Endpoint* from)
{
    Batches& b = *batches_;
    // Reads again only once every datagram of the last read has been taken; each entry first gets
    // back its full buffer and size.
    if (b.in_next == b.in_count) {
        for (int i = 0; i < UDP_BATCH_DATAGRAMS; ++i) {
            b.in[i] = host::UdpDatagram{b.in_bytes[i], NET_DATAGRAM_SIZE, {}};
        }
        b.in_next = 0;
        const int got = host::udp_receive_batch(handle_, b.in, UDP_BATCH_DATAGRAMS);
        // A failed read leaves in_count 0, equal to in_next, so the next call reads again.
        b.in_count = std::max(got, 0);
        if (got <= 0) {
            return got == 0 ? UDP_BATCH_EMPTY : -1;
        }
    }
    const host::UdpDatagram& d = b.in[b.in_next++];
    // A datagram longer than capacity is cut to capacity; the one caller passes NET_DATAGRAM_SIZE,
    // the size of each entry.
    const int32_t n = std::min(d.length, capacity);
    std::memcpy(buffer, d.data, static_cast<size_t>(n));
    *from = d.peer;
    return n;
}

void UDPSocket::flush_datagrams()
{
    if (batches_ == nullptr || batches_->out_count == 0) {
        return;
    }
    const int count = batches_->out_count;
    // The batch is emptied before sending, so it is empty afterwards whatever fails.
    batches_->out_count = 0;
    for (int sent = 0; sent < count;) {
        // With 10 held and a batch send taking 4, entries 0 to 3 went, entry 4 is counted lost,
        // and the next call starts at entry 5.
        sent += host::udp_send_batch(handle_, batches_->out + sent, count - sent);
        if (sent < count) {
            // That one is lost as a failed sendto is; the rest still go.
            udp_->send_lines().print("%s: WinSock error %d\n", "UDP::sendto()", host::socket_error());
            ++sent;
        }
    }
}

int UDPSocket::local_address(NetAddress* address)
{
    K_ASSERT(address);
    host::Ipv4Endpoint local;
    if (host::udp_local_endpoint(handle(), &local) != 0) {
        udp_print_error("getsocketname()");
        // Protocol 0 marks the address as unset.
        address->protocol = 0;
        return NET_NOT_CONNECTED;
    }
    // An address bound to every interface or to loopback is replaced by the one the system would
    // use towards a UDP peer, when that lookup succeeds, then made reachable; the port stays.
    if (local.address == host::IPV4_ANY || local.address == host::IPV4_LOOPBACK) {
        // The address that faces the peer is the one the peer can reach.
        uint32_t facing = 0;
        if (peer().protocol == UDP_PROTOCOL_ID && host::udp_facing_address(udp_endpoint(peer()), &facing)) {
            local.address = facing;
        }
        local.address = udp_reachable(local.address, host_address_);
    }
    *address = udp_address(local);
    return NET_OK;
}
