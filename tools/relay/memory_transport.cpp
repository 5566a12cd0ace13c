/*
 * Carries datagrams between sockets of one process: MemoryProtocol makes MemorySockets, and each
 * binds a port in a shared MemoryNetwork that maps ports to sockets. A send passes the optional
 * drop hook and then enters the Impairment, tagged with both ports. A receive first calls deliver
 * on sys_time, which moves every due datagram into the inbox of the socket bound to its
 * destination port, and then takes the front arrival. An address holds only a little-endian port,
 * so equality and keys go by port, except that host_key groups the ports of one machine. A socket
 * unbinds its port when destroyed, so the network must outlive its sockets.
 */
#include "tools/relay/memory_transport.h"

#include "core/byte_order.h"
#include "core/print.h"
#include "core/timer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

NetAddress memory_address(uint16_t port)
{
    // Value-initialised, so every data byte past the two port bytes is zero; port 1000 (0x03E8) is
    // stored as E8 03.
    NetAddress a{};
    a.protocol = MEMORY_PROTOCOL_ID;
    write_le16(a.data, port);
    return a;
}

uint16_t memory_port(const NetAddress& address)
{
    return read_le16(address.data);
}

uint16_t MemoryNetwork::bind(MemorySocket* socket, uint16_t port)
{
    if (port == 0) {
        for (int tries = 0; tries < 65536 && (next_port_ == 0 || ports_.count(next_port_) != 0); ++tries) {
            ++next_port_;
        }
        // Post-increment, so the next search starts after the port just handed out.
        port = next_port_++;
    }
    // Also refuses an explicitly wanted port that is taken; the existing binding is left in place.
    if (port == 0 || ports_.count(port) != 0) {
        return 0;
    }
    ports_[port] = socket;
    return port;
}

uint16_t MemoryNetwork::machine_of(uint16_t port) const
{
    const auto it = ports_.find(port);
    // An unbound port answers 0, as does a socket without a machine, and host_key then falls back
    // to a per-port key.
    return it != ports_.end() ? it->second->machine : 0;
}

void MemoryNetwork::unbind(uint16_t port)
{
    ports_.erase(port);
}

void MemoryNetwork::send(uint16_t from, uint16_t to, const uint8_t* data, int32_t length)
{
    // A dropped datagram never reaches the impairment and is not logged.
    Sent s{from, to, std::vector<uint8_t>(data, data + length)};
    if (drop && drop(s)) {
        return;
    }
    // The tag carries both ports.
    impairment.send(data, length, sys_time(), static_cast<int>(static_cast<uint32_t>(from) << 16 | to));
    // Logs every datagram that passed the drop hook, before the impairment has delivered it.
    if (log_sent) {
        sent.push_back(std::move(s));
    }
}

void MemoryNetwork::deliver(double now)
{
    Impairment::Delivery d;
    while (impairment.take(now, &d)) {
        const auto tag = static_cast<uint32_t>(d.tag);
        // The low half of the tag is the destination and the high half the sender, so from 1000 to
        // 1001 travels as 0x03E803E9; a datagram whose destination port is no longer bound is
        // discarded.
        const auto to = static_cast<uint16_t>(tag & 0xFFFF);
        const auto it = ports_.find(to);
        if (it != ports_.end()) {
            it->second->inbox.push_back({static_cast<uint16_t>(tag >> 16), std::move(d.bytes)});
        }
    }
}

// Skips the drop hook, the impairment and the log, and arrives before the next deliver.
void MemoryNetwork::inject(uint16_t to, uint16_t from, const std::vector<uint8_t>& bytes)
{
    const auto it = ports_.find(to);
    if (it != ports_.end()) {
        it->second->inbox.push_back({from, bytes});
    }
}

MemorySocket::MemorySocket(DatagramProtocol* owner, MemoryNetwork* network)
    : DatagramSocket(owner), network_(network)
{
}

MemorySocket::~MemorySocket()
{
    release_buffers();
    // Port 0 means open never bound one, so there is nothing to release.
    if (port != 0) {
        network_->unbind(port);
    }
}

int MemorySocket::open(uint16_t wanted)
{
    port = network_->bind(this, wanted);
    if (port == 0) {
        return NET_NO_RESOURCE;
    }
    // Takes the buffer size from the owner, which must be a MemoryProtocol.
    return init_buffers(static_cast<MemoryProtocol*>(owner())->datagram_size);
}

int MemorySocket::send_datagram(const uint8_t* data, int32_t length)
{
    if (connect_state() == NET_DGCONS_DISCONNECTED) {
        return NET_NOT_CONNECTED;
    }
    // Lengths outside 1..datagram_size, and sends while fail_sends is set, are refused with
    // NET_MISMATCH.
    if (fail_sends || length < 1 || length > datagram_size()) {
        return NET_MISMATCH;
    }
    network_->send(port, memory_port(peer()), data, length);
    return NET_OK;
}

int MemorySocket::receive_datagram(uint8_t* buffer, int32_t* length, NetAddress* source)
{
    // Delivering here moves due datagrams for every socket on the network, not just this one.
    network_->deliver(sys_time());
    if (inbox.empty()) {
        *length = 0;
        return NET_NOTHING;
    }
    Arrival& a = inbox.front();
    // Longer than the buffer: the rest is cut off, as a datagram socket does.
    const int32_t n = std::min(static_cast<int32_t>(a.bytes.size()), std::max(*length, 0));
    if (n > 0) {
        std::memcpy(buffer, a.bytes.data(), static_cast<size_t>(n));
    }
    *length = n;
    *source = memory_address(a.from);
    inbox.pop_front();
    return NET_OK;
}

int MemorySocket::local_address(NetAddress* address)
{
    if (fail_local_address) {
        // Protocol 0 marks the returned address as unusable.
        address->protocol = 0;
        return NET_NOT_CONNECTED;
    }
    *address = memory_address(port);
    return NET_OK;
}

MemoryProtocol::MemoryProtocol(MemoryNetwork* network, uint16_t listen_port)
    : DatagramProtocol(MEMORY_PROTOCOL_ID), network_(network), listen_port_(listen_port)
{
}

MemoryProtocol::~MemoryProtocol()
{
    drop_links();
}

DatagramSocket* MemoryProtocol::create_socket(bool listening)
{
    if (fail_create) {
        return nullptr;
    }
    // Counts every socket past the fail_create hook, including those whose open fails.
    ++sockets_made;
    MemorySocket* const s = new MemorySocket(this, network_);
    // These are copied at creation, so later changes to the protocol only affect sockets made
    // afterwards.
    s->fail_local_address = fail_local_address;
    s->machine = machine;
    if (s->open(listening ? listen_port_ : 0) != NET_OK) {
        destroy_socket(s);
        return nullptr;
    }
    return s;
}

int MemoryProtocol::address_equal(const NetAddress* a, const NetAddress* b)
{
    ++address_comparisons;
    // Only protocol and port take part; any other data bytes are ignored.
    return a->protocol == b->protocol && memory_port(*a) == memory_port(*b) ? 1 : 0;
}

NetAddress MemoryProtocol::address_key(const NetAddress* address)
{
    // Rebuilt from the port, so any stray bytes past it do not split one address into two keys.
    NetAddress key = memory_address(memory_port(*address));
    key.protocol = address->protocol;
    return key;
}

NetAddress MemoryProtocol::host_key(const NetAddress* address)
{
    const uint16_t m = network_->machine_of(memory_port(*address));
    if (m == 0) {
        return address_key(address);
    }
    NetAddress key{};
    key.protocol = address->protocol;
    // The port bytes stay zero and the machine goes at offset 2, so every port of machine 5 yields
    // the same key.
    write_le16(key.data + 2, m);
    return key;
}

const char* MemoryProtocol::address_to_text(const NetAddress* address)
{
    // Port 1000 becomes "mem:1000".
    return format_temp("mem:%d", static_cast<int>(memory_port(*address)));
}

int MemoryProtocol::text_to_address(const char* text, NetAddress* address)
{
    if (std::strncmp(text, "mem:", 4) != 0) {
        return NET_NOT_MINE;
    }
    char* end = nullptr;
    const long port = std::strtol(text + 4, &end, 10);
    // Only digits that fill the rest of the text and give a port from 1 to 65535 are accepted;
    // "mem:", "mem:12x", "mem:0" and "mem:70000" all answer NET_NOT_MINE.
    if (end == text + 4 || *end != '\0' || port <= 0 || port > 65535) {
        return NET_NOT_MINE;
    }
    *address = memory_address(static_cast<uint16_t>(port));
    return NET_OK;
}
