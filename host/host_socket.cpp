/*
 * Thin wrappers over Linux sockets. The UDP calls convert between Ipv4Endpoint and sockaddr_in,
 * changing only the port's byte order, and report a failure as -1 with errno left for
 * socket_error. The batch calls group datagrams into recvmmsg and sendmmsg calls of at most 64.
 * wait_readable polls up to eight descriptors. The frame calls use a non-blocking AF_PACKET socket
 * bound to one interface in promiscuous mode.
 */
#include "host/host_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host {

namespace {

sockaddr_in to_sockaddr(const Ipv4Endpoint& e)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Only the port is swapped to network order; the address is already stored that way.
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = e.address;
    return a;
}

// Receive room for bursts on a busy loopback.
constexpr int RECEIVE_BUFFER_BYTES = 1 << 20;

} // namespace

int socket_error()
{
    // Reads errno, so it must be called before anything else that may change it.
    return errno;
}

bool socket_would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

int udp_socket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd >= 0) {
        // A failure to enlarge the receive buffer is ignored, and the socket is still returned.
        const int size = RECEIVE_BUFFER_BYTES;
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    return fd;
}

int udp_bind(int fd, uint16_t port)
{
    const sockaddr_in a = to_sockaddr({IPV4_ANY, port});
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
}

int udp_bind_to(int fd, const Ipv4Endpoint& local)
{
    const sockaddr_in a = to_sockaddr(local);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
}

int udp_set_nonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    // Existing status flags are kept; only O_NONBLOCK is added.
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int udp_close(int fd)
{
    return ::close(fd) == 0 ? 0 : -1;
}

int32_t udp_send_to(int fd, const void* data, int32_t length, const Ipv4Endpoint& to)
{
    const sockaddr_in a = to_sockaddr(to);
    // MSG_NOSIGNAL makes a send on a broken connection fail instead of raising SIGPIPE.
    const ssize_t n = ::sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&a), sizeof a);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t udp_receive_from(int fd, void* buffer, int32_t capacity, Ipv4Endpoint* from)
{
    sockaddr_in a{};
    socklen_t size = sizeof a;
    const ssize_t n = ::recvfrom(fd, buffer, static_cast<size_t>(capacity), 0, reinterpret_cast<sockaddr*>(&a), &size);
    if (n < 0) {
        return -1;
    }
    // from must point to writable storage; it is filled only when a datagram was received.
    from->address = a.sin_addr.s_addr;
    from->port = ntohs(a.sin_port);
    return static_cast<int32_t>(n);
}

namespace {

// Datagrams handed to the system in one call at most.
constexpr int BATCH_MAX = 64;

} // namespace

int udp_receive_batch(int fd, UdpDatagram* datagrams, int count)
{
    mmsghdr headers[BATCH_MAX];
    iovec parts[BATCH_MAX];
    sockaddr_in from[BATCH_MAX];
    // Counts above 64 are cut to 64. Entries past that are left untouched, and the caller sees at
    // most 64 received.
    const int n = count < BATCH_MAX ? count : BATCH_MAX;
    for (int i = 0; i < n; ++i) {
        parts[i] = iovec{datagrams[i].data, static_cast<size_t>(datagrams[i].length)};
        headers[i] = mmsghdr{};
        headers[i].msg_hdr.msg_name = &from[i];
        headers[i].msg_hdr.msg_namelen = sizeof from[i];
        headers[i].msg_hdr.msg_iov = &parts[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_DONTWAIT keeps this call from blocking even on a blocking socket. An empty queue gives
    // EAGAIN, which is reported as 0.
    const int got = ::recvmmsg(fd, headers, static_cast<unsigned>(n), MSG_DONTWAIT, nullptr);
    if (got < 0) {
        return socket_would_block(errno) ? 0 : -1;
    }
    for (int i = 0; i < got; ++i) {
        // Only the first got entries are updated; the rest keep the capacities the caller set.
        datagrams[i].length = static_cast<int32_t>(headers[i].msg_len);
        datagrams[i].peer = {from[i].sin_addr.s_addr, ntohs(from[i].sin_port)};
    }
    return got;
}

int udp_send_batch(int fd, const UdpDatagram* datagrams, int count)
{
    int sent = 0;
    while (sent < count) {
        mmsghdr headers[BATCH_MAX];
        iovec parts[BATCH_MAX];
        sockaddr_in to[BATCH_MAX];
        // Sent in chunks of 64: 150 datagrams go as 64, 64 and 22 when each call sends all it was
        // given.
        const int n = count - sent < BATCH_MAX ? count - sent : BATCH_MAX;
        for (int i = 0; i < n; ++i) {
            const UdpDatagram& d = datagrams[sent + i];
            to[i] = to_sockaddr(d.peer);
            parts[i] = iovec{d.data, static_cast<size_t>(d.length)};
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_name = &to[i];
            headers[i].msg_hdr.msg_namelen = sizeof to[i];
            headers[i].msg_hdr.msg_iov = &parts[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int done = ::sendmmsg(fd, headers, static_cast<unsigned>(n), MSG_NOSIGNAL);
        // sendmmsg may send fewer than it was given. The loop then resumes at the first unsent
        // datagram, and it stops when a call sends none, leaving that call's errno.
        if (done <= 0) {
            return sent;
        }
        sent += done;
    }
    return sent;
}

int udp_local_endpoint(int fd, Ipv4Endpoint* endpoint)
{
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        return -1;
    }
    endpoint->address = a.sin_addr.s_addr;
    endpoint->port = ntohs(a.sin_port);
    return 0;
}

bool udp_facing_address(const Ipv4Endpoint& peer, uint32_t* address)
{
    // Connecting a datagram socket sends nothing; it only picks the route.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return false;
    }
    // A peer without a port is connected on port 9. Only the route chosen matters, since only the
    // local address is kept.
    const sockaddr_in a = to_sockaddr({peer.address, peer.port != 0 ? peer.port : uint16_t{9}});
    Ipv4Endpoint local;
    // connect on a datagram socket binds it to the local address of the route, which getsockname
    // then reads.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
                    udp_local_endpoint(fd, &local) == 0;
    ::close(fd);
    if (ok) {
        *address = local.address;
    }
    return ok;
}

int host_name(char* buffer, size_t size)
{
    if (::gethostname(buffer, size) != 0) {
        return -1;
    }
    // gethostname may leave a truncated name unterminated, so the last byte is forced to zero;
    // size must be at least 1.
    buffer[size - 1] = '\0';
    return 0;
}

bool resolve_ipv4(const char* name, uint32_t* address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) {
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(list);
    return true;
}

bool parse_ipv4(const char* text, uint32_t* address)
{
    const in_addr_t a = ::inet_addr(text);
    if (a == INADDR_NONE) {
        return false;
    }
    *address = a;
    return true;
}

const char* ipv4_text(uint32_t address, char* buffer)
{
    in_addr a{};
    a.s_addr = address;
    // buffer must hold INET_ADDRSTRLEN, 16 bytes; on failure it is left as an empty string.
    if (::inet_ntop(AF_INET, &a, buffer, INET_ADDRSTRLEN) == nullptr) {
        buffer[0] = '\0';
    }
    return buffer;
}

int wait_readable(const int* fds, int count, int timeout_ms, bool* ready)
{
    constexpr int MAX_FDS = 8;
    // At most eight descriptors, polled from a fixed array on the stack; a larger or negative
    // count fails at once.
    if (count < 0 || count > MAX_FDS) {
        return -1;
    }
    pollfd p[MAX_FDS] = {};
    for (int i = 0; i < count; ++i) {
        p[i].fd = fds[i];
        p[i].events = POLLIN;
    }
    int n = ::poll(p, static_cast<nfds_t>(count), timeout_ms);
    // EINTR is turned into a time-out so that a signal does not read as an error.
    if (n < 0 && errno == EINTR) {
        // A caught signal: nothing is ready yet, and the caller may look at why it came.
        n = 0;
    }
    bool failed = n < 0;
    for (int i = 0; i < count; ++i) {
        ready[i] = n > 0 && (p[i].revents & POLLIN) != 0;
        // Any descriptor that reports an error, a hang-up or an invalid descriptor makes the whole
        // call answer -1, though ready still marks the descriptors that could be read.
        failed = failed || (n > 0 && (p[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0);
    }
    return failed ? -1 : n;
}

int frame_open(const char* interface)
{
    const unsigned index = ::if_nametoindex(interface);
    // if_nametoindex answers 0 for an unknown interface name.
    if (index == 0) {
        return -1;
    }
    // Created non-blocking, so frame_receive answers -1 with EAGAIN when no frame waits.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
    if (fd < 0) {
        return -1;
    }
    sockaddr_ll a{};
    a.sll_family = AF_PACKET;
    a.sll_protocol = htons(ETH_P_ALL);
    a.sll_ifindex = static_cast<int>(index);
    packet_mreq promiscuous{};
    promiscuous.mr_ifindex = static_cast<int>(index);
    promiscuous.mr_type = PACKET_MR_PROMISC;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous) != 0) {
        // errno is saved across close so that socket_error reports the bind or setsockopt failure.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int32_t frame_receive(int fd, void* buffer, int32_t capacity)
{
    sockaddr_ll a{};
    socklen_t size = sizeof a;
    const ssize_t n = ::recvfrom(fd, buffer, static_cast<size_t>(capacity), 0, reinterpret_cast<sockaddr*>(&a), &size);
    if (n < 0) {
        return -1;
    }
    // Frames this host sent out arrive as PACKET_OUTGOING and answer 0, so the caller does not
    // receive its own sends again.
    return a.sll_pkttype == PACKET_OUTGOING ? 0 : static_cast<int32_t>(n);
}

int32_t frame_send(int fd, const void* data, int32_t length)
{
    // The data must be a whole link-layer frame, header included; the interface the socket is
    // bound to carries it.
    const ssize_t n = ::send(fd, data, static_cast<size_t>(length), 0);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int frame_close(int fd)
{
    return ::close(fd) == 0 ? 0 : -1;
}

} // namespace host
