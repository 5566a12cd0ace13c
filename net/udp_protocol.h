#pragma once
// The datagram protocol over UDP: servers listen on port 12345 unless the
// host or a test chooses another; addresses are dotted IPv4 texts.
#include "net/datagram_protocol.h"
#include "net/udp_address.h"

#include <cstdint>

class UDPProtocol final : public DatagramProtocol {
public:
    // server_port: the port of addresses made from text without one;
    // listening_port: the listening socket's (0 lets the system choose).
    explicit UDPProtocol(uint16_t server_port = UDP_SERVER_PORT);
    UDPProtocol(uint16_t server_port, uint16_t listening_port);
    ~UDPProtocol() override;

    // Finds the host address and opens the listening socket: 0, or a code.
    int setup();

    DatagramSocket* create_socket(bool listening) override;
    DatagramSocket* create_served_socket() override;
    int address_equal(const NetAddress* a, const NetAddress* b) override;
    const char* address_to_text(const NetAddress* address) override;
    int text_to_address(const char* text, NetAddress* address) override;
    NetAddress address_key(const NetAddress* address) override;
    NetAddress host_key(const NetAddress* address) override;
    bool address_ipv4(const NetAddress& address, uint32_t* ipv4, uint16_t* port) const override;
    NetAddress with_machine_of(const NetAddress& port_of, const NetAddress& machine) const override;
    // The address record ends at byte 20; bytes 20-31 are unused.
    bool address_room() const override { return true; }

    uint32_t host_address() const { return host_address_; }
    // The port the listening socket is bound to, 0 when there is none.
    uint16_t listening_port() const;
    // The listening socket's handle, -1 when there is none.
    int listening_handle() const;
    // The local address (network order) the sockets of connections made from
    // now on are bound to, as a program on a machine of several addresses
    // chooses one; 0, the default, binds them to every address.
    uint32_t local_address = 0;
    // Failed sends: the lines of a peer whose address cannot be sent to.
    LineLimit& send_lines() { return send_lines_; }

private:
    uint32_t host_address_ = host::IPV4_LOOPBACK;
    uint16_t server_port_;
    uint16_t listening_port_;
    LineLimit send_lines_{"UDP", "UDP::sendto()", P_ERROR};
};

// The hive's factory: a set-up protocol, or null.
NetProtocol* udp_protocol_create();
// The server port of the protocols the factory makes from now on: the
// listening port and the port of addresses read without one. A program
// (a test, a tool) that chooses it outranks the host's listening port.
void udp_set_server_port(uint16_t port);
// The listening port the host chose (Net_Port) for the protocols made from now on.
void udp_set_listening_port(uint16_t port);
// The port of the first UDP protocol's listening socket, 0 when it has none
// (or there is no UDP protocol).
uint16_t udp_listening_port(const NetProtocol* first);
// The handle of that socket, -1 when there is none.
int udp_listening_handle(const NetProtocol* first);
// Empties that socket: requests are answered, and what came for the
// connections it carries waits for their next read. true when a connection
// got a datagram or a request waits for accept.
bool udp_receive_listening(NetProtocol* first);
