/*
 * Makes UDP protocols and converts between the UDP form of NetAddress, host endpoints and dotted
 * text. The factory reads the file-level port settings, so udp_set_server_port and
 * udp_set_listening_port affect only protocols made afterwards; setup then resolves the host
 * address and opens the listening socket. The free udp_ functions find the first protocol with the
 * UDP id in a NetProtocol chain and ask or empty its listening socket. Connection sockets either
 * get a port of their own or are carried by the listening socket.
 */
#include "net/udp_protocol.h"

#include "core/byte_order.h"
#include "core/kassert.h"
#include "core/print.h"
#include "host/host_socket.h"
#include "net/udp_socket.h"

#include <cstring>
#include <new>

namespace {

// factory_port is the port of addresses made from text; the listening port is host_listening_port
// unless a program chose factory_port, which then serves both.
uint16_t factory_port = UDP_SERVER_PORT;
uint16_t host_listening_port = UDP_SERVER_PORT;
bool program_chose_port = false;
// Bytes of an address's own data that tell two addresses apart: family, port and IPv4 address.
constexpr size_t ADDRESS_COMPARED = 8;

} // namespace

void udp_set_server_port(uint16_t port)
{
    factory_port = port;
    // The flag is never cleared, so after this call udp_set_listening_port no longer decides the
    // listening port.
    program_chose_port = true;
}

void udp_set_listening_port(uint16_t port)
{
    host_listening_port = port;
}

namespace {

const UDPProtocol* first_udp(const NetProtocol* first)
{
    // Follows next links and returns only the first protocol with the UDP id.
    for (const NetProtocol* p = first; p != nullptr; p = p->next) {
        if (p->id == UDP_PROTOCOL_ID) {
            return static_cast<const UDPProtocol*>(p);
        }
    }
    return nullptr;
}

} // namespace

uint16_t udp_listening_port(const NetProtocol* first)
{
    const UDPProtocol* const udp = first_udp(first);
    return udp != nullptr ? udp->listening_port() : 0;
}

int udp_listening_handle(const NetProtocol* first)
{
    const UDPProtocol* const udp = first_udp(first);
    return udp != nullptr ? udp->listening_handle() : -1;
}

bool udp_receive_listening(NetProtocol* first)
{
    // The protocol is the caller's to change: first_udp only finds it.
    const UDPProtocol* const udp = first_udp(first);
    return udp != nullptr && const_cast<UDPProtocol*>(udp)->receive_listening();
}

NetProtocol* udp_protocol_create()
{
    // With no calls both ports are UDP_SERVER_PORT; after udp_set_listening_port(p) only the
    // listening port is p; after udp_set_server_port(q) both are q, whatever p was.
    UDPProtocol* const p =
        new (std::nothrow) UDPProtocol(factory_port, program_chose_port ? factory_port : host_listening_port);
    if (p == nullptr) {
        return nullptr;
    }
    // A protocol whose setup fails is deleted here, so the caller gets either a set-up protocol or
    // null.
    if (p->setup() != NET_OK) {
        delete p;
        return nullptr;
    }
    return p;
}

UDPProtocol::UDPProtocol(uint16_t server_port) : UDPProtocol(server_port, server_port) {}

UDPProtocol::UDPProtocol(uint16_t server_port, uint16_t listening_port)
    : DatagramProtocol(UDP_PROTOCOL_ID), server_port_(server_port), listening_port_(listening_port)
{
}

UDPProtocol::~UDPProtocol()
{
    drop_links();
}

int UDPProtocol::setup()
{
    drop_links();
    char name[256];
    if (host::host_name(name, sizeof name) != 0) {
        udp_print_error("gethostname()");
        return NET_SOCKET_ERROR;
    }
    // A host name that does not resolve leaves loopback as the host address, and setup goes on.
    if (!host::resolve_ipv4(name, &host_address_)) {
        host_address_ = host::IPV4_LOOPBACK;
    }
    // A failed listening socket only warns: setup still returns NET_OK.
    if (restart_listening() != NET_OK) {
        // Another program on this machine holds the port: connections out still work.
        print_format(P_WARNING, "UDP: No listening socket on port %d", static_cast<int>(listening_port_));
    }
    char dotted[16];
    print_string(P_IMPORTANT, "WinSock UDP initialized");
    print_format(P_DEBUG, "Description: %s", "BSD sockets");
    print_format(P_DEBUG, "System status: %s", "Running");
    print_format(P_DEBUG, "Max sockets: %d", 1024);
    print_format(P_DEBUG, "Max datagram size: %d", NET_DATAGRAM_SIZE);
    print_format(P_DEBUG, "Host name: %s", name);
    print_format(P_DEBUG, "Host address: %s", host::ipv4_text(host_address_, dotted));
    return NET_OK;
}

int UDPProtocol::listening_handle() const
{
    const auto* const s = static_cast<const UDPSocket*>(listening_socket());
    return s != nullptr ? s->handle() : -1;
}

uint16_t UDPProtocol::listening_port() const
{
    const int handle = listening_handle();
    host::Ipv4Endpoint local;
    // The port actually bound, which differs from listening_port_ when that is 0 and the system
    // chose.
    if (handle < 0 || host::udp_local_endpoint(handle, &local) != 0) {
        return 0;
    }
    return local.port;
}

DatagramSocket* UDPProtocol::create_socket(bool listening)
{
    UDPSocket* const s = new (std::nothrow) UDPSocket(this);
    if (s == nullptr) {
        return nullptr;
    }
    // local_address is read as each socket opens, so changing it affects only sockets made later;
    // a socket that fails to open is destroyed and null returned.
    if (s->open(host_address_, listening, listening_port_, local_address) != NET_OK) {
        destroy_socket(s);
        return nullptr;
    }
    return s;
}

DatagramSocket* UDPProtocol::create_served_socket()
{
    UDPSocket* const s = new (std::nothrow) UDPSocket(this);
    if (s == nullptr) {
        return nullptr;
    }
    if (s->open_carried(host_address_) != NET_OK) {
        destroy_socket(s);
        return nullptr;
    }
    return s;
}

int UDPProtocol::address_equal(const NetAddress* a, const NetAddress* b)
{
    if (a->protocol != UDP_PROTOCOL_ID && b->protocol != UDP_PROTOCOL_ID) {
        print_string(P_ERROR, "UDP: pid mismatch in address_equal");
        return 0;
    }
    // Only the protocol and the first 8 data bytes decide equality, so addresses that differ only
    // beyond them compare equal.
    return a->protocol == b->protocol && std::memcmp(a->data, b->data, ADDRESS_COMPARED) == 0 ? 1 : 0;
}

NetAddress UDPProtocol::address_key(const NetAddress* address)
{
    // Zeroing the key first makes any two addresses that address_equal calls equal give
    // byte-identical keys.
    NetAddress key{};
    key.protocol = address->protocol;
    std::memcpy(key.data, address->data, ADDRESS_COMPARED);
    return key;
}

NetAddress UDPProtocol::host_key(const NetAddress* address)
{
    host::Ipv4Endpoint e = udp_endpoint(*address);
    // With the port cleared, every connection from one machine gets the same key; a non-UDP
    // address falls back to address_key.
    e.port = 0;
    return address->protocol == UDP_PROTOCOL_ID ? udp_address(e) : address_key(address);
}

NetAddress UDPProtocol::with_machine_of(const NetAddress& port_of, const NetAddress& machine) const
{
    if (port_of.protocol != UDP_PROTOCOL_ID || machine.protocol != UDP_PROTOCOL_ID) {
        // When either address is not UDP, port_of comes back unchanged.
        return port_of;
    }
    host::Ipv4Endpoint e = udp_endpoint(port_of);
    // Keeps port_of's port and takes only machine's IPv4 address.
    e.address = udp_endpoint(machine).address;
    return udp_address(e);
}

const char* UDPProtocol::address_to_text(const NetAddress* address)
{
    K_ASSERT(address);
    if (address->protocol != UDP_PROTOCOL_ID) {
        return "";
    }
    const host::Ipv4Endpoint e = udp_endpoint(*address);
    char dotted[16];
    return format_temp("%s:%d", host::ipv4_text(e.address, dotted), static_cast<int>(e.port));
}

bool UDPProtocol::address_ipv4(const NetAddress& address, uint32_t* ipv4, uint16_t* port) const
{
    if (address.protocol != UDP_PROTOCOL_ID) {
        return false;
    }
    // Data bytes 4 to 7 hold the address most significant byte first: bytes 10, 0, 0, 1 give
    // 0x0A000001, the layout NetPeerInfo uses.
    const uint8_t* const a = address.data + 4; // in network order
    *ipv4 = static_cast<uint32_t>(a[0]) << 24 | static_cast<uint32_t>(a[1]) << 16 | static_cast<uint32_t>(a[2]) << 8 | a[3];
    *port = udp_endpoint(address).port;
    return true;
}

int UDPProtocol::text_to_address(const char* text, NetAddress* address)
{
    K_ASSERT(address);
    K_ASSERT(text);
    uint32_t ip = 0;
    // Text that is not a dotted IPv4 address is declined with NET_NOT_MINE; a parsed one always
    // gets server_port_ as its port.
    if (!host::parse_ipv4(text, &ip)) {
        return NET_NOT_MINE;
    }
    *address = udp_address({ip, server_port_});
    return NET_OK;
}
