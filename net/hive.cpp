/*
 * Holds the engine's protocols as a singly linked list owned through protocol. init fills the list
 * from the factory table and shutdown empties it. Each connect and cancel call asks the protocols
 * in list order and returns the first answer other than not-mine. accept takes the first socket
 * any protocol offers, and close_socket goes to the protocol recorded in the socket. init also
 * links two config variables and publishes them through file-level links, so that net_debug and
 * net_plain_servers can read them without a hive.
 */
#include "net/hive.h"

#include "core/config_variable.h"
#include "core/kassert.h"
#include "net/loopback_protocol.h"
#include "net/net_defs.h"
#include "net/net_protocol.h"
#include "net/net_socket.h"
#include "net/udp_protocol.h"
#include "net/vcr_protocol.h"

namespace {

// Read by the free functions below; while null, as before init or after release, both report
// false.
ConfigVariable* net_debug_link = nullptr;
ConfigVariable* net_plain_servers_link = nullptr;

using ProtocolFactory = NetProtocol* (*)();

// Each one is pushed at the head, so the list runs in the reverse order.
constexpr ProtocolFactory protocol_factories[] = {
    udp_protocol_create,
    vcr_protocol_create,
    loopback_protocol_create,
};

// Releases a variable this hive made, and the link the layer reads it by when it is that one.
void release_linked(ConfigVariable*& variable, ConfigVariable*& link)
{
    if (variable == nullptr) {
        return;
    }
    // The link is cleared only when it points at this variable, so a link set by another hive
    // stays.
    if (link == variable) {
        link = nullptr;
    }
    if (cvar_list != nullptr) {
        cvar_list->release(variable);
    }
    variable = nullptr;
}

} // namespace

bool net_debug()
{
    return net_debug_link != nullptr && net_debug_link->as_bool();
}

bool net_plain_servers()
{
    return net_plain_servers_link != nullptr && net_plain_servers_link->as_bool();
}

Hive::~Hive()
{
    shutdown();
    release_linked(net_plain_servers_variable, net_plain_servers_link);
    release_linked(net_debug_variable, net_debug_link);
}

int Hive::init()
{
    // Deletes the protocols of any earlier init first, so calling it twice does not list each
    // protocol twice; the variables are linked only once and kept across calls.
    shutdown();
    if (net_debug_variable == nullptr && cvar_list != nullptr) {
        net_debug_variable = cvar_list->link(CVTYPE_BOOL, 0x100, "Net_Debug", nullptr, 0);
        net_debug_link = net_debug_variable;
    }
    if (net_plain_servers_variable == nullptr && cvar_list != nullptr) {
        net_plain_servers_variable = cvar_list->link(CVTYPE_BOOL, 0x100, "Net_PlainServers", "False", 0);
        net_plain_servers_link = net_plain_servers_variable;
    }
    // A factory that returns null is skipped, and init still returns 0 even when no protocol was
    // made.
    for (const ProtocolFactory factory : protocol_factories) {
        NetProtocol* const p = factory();
        if (p != nullptr) {
            add_protocol(p);
        }
    }
    return 0;
}

void Hive::shutdown()
{
    while (protocol != nullptr) {
        NetProtocol* const p = protocol;
        protocol = p->next;
        delete p;
    }
    K_ASSERT(!protocol);
}

void Hive::add_protocol(NetProtocol* p)
{
    K_ASSERT(p);
    p->next = protocol;
    protocol = p;
}

template <typename Ask>
int Hive::first_answer(Ask ask) const
{
    for (NetProtocol* p = protocol; p != nullptr; p = p->next) {
        const int r = ask(p);
        if (r != NET_NOT_MINE) {
            return r;
        }
    }
    return NET_MISMATCH;
}

int Hive::connect(NetSocket** socket, const char* address, const void* request, int32_t request_length)
{
    K_ASSERT(socket);
    K_ASSERT(address);
    K_ASSERT(request);
    return first_answer([&](NetProtocol* p) { return p->connect(socket, address, request, request_length); });
}

int Hive::connect_cancel(const char* address, const void* request, int32_t request_length)
{
    K_ASSERT(address);
    K_ASSERT(request);
    return first_answer([&](NetProtocol* p) { return p->connect_cancel(address, request, request_length); });
}

int Hive::connect_to(NetSocket** socket, const NetAddress& address, const void* request, int32_t request_length)
{
    K_ASSERT(socket);
    K_ASSERT(request);
    return first_answer([&](NetProtocol* p) { return p->connect_to(socket, address, request, request_length); });
}

int Hive::connect_cancel_to(const NetAddress& address, const void* request, int32_t request_length)
{
    K_ASSERT(request);
    return first_answer([&](NetProtocol* p) { return p->connect_cancel_to(address, request, request_length); });
}

NetSocket* Hive::accept(void* request, int32_t* length)
{
    // Earlier protocols in the list are asked first, so while one has sockets waiting, later ones
    // are not reached in this call.
    for (NetProtocol* p = protocol; p != nullptr; p = p->next) {
        NetSocket* const s = p->accept(request, length);
        if (s != nullptr) {
            return s;
        }
    }
    return nullptr;
}

void Hive::close_socket(NetSocket* socket)
{
    K_ASSERT(socket);
    K_ASSERT(socket->protocol);
    socket->protocol->close_socket(socket);
}
