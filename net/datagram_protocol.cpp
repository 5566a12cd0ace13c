#include "net/datagram_protocol.h"

#include "core/byte_order.h"
#include "core/kassert.h"
#include "core/print.h"
#include "core/timer.h"
#include "net/datagram_socket.h"
#include "net/datagram_wire.h"
#include "net/hive.h"
#include "net/net_stream_in.h"
#include "net/net_stream_out.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Bytes of a request block that still fit, with the version, into one control record.
constexpr int32_t REQUEST_MAX = NET_DATAGRAM_SIZE - NET_DATAGRAM_HEADER - NET_DGRECORD_HEADER - 4;
// The quick requests all come while the server remembers the first one's drop.
static_assert(DGLINK_QUICK_TIME < DGLINK_RETRY_WINDOW);

} // namespace

DatagramProtocol::DatagramProtocol(uint32_t protocol_id) : NetProtocol(protocol_id) {}

DatagramProtocol::~DatagramProtocol()
{
    drop_links();
}

void DatagramProtocol::destroy_socket(DatagramSocket* socket)
{
    if (socket != nullptr) {
        socket->protocol = nullptr;
        delete socket;
    }
}

DatagramLink* DatagramProtocol::new_link(int32_t request_length)
{
    DatagramLink* const link = new (std::nothrow) DatagramLink;
    if (link == nullptr) {
        return nullptr;
    }
    if (request_length > 0) {
        link->request = new (std::nothrow) uint8_t[static_cast<size_t>(request_length)]();
        if (link->request == nullptr) {
            delete link;
            return nullptr;
        }
    }
    link->request_length = request_length;
    return link;
}

void DatagramProtocol::insert_link(DatagramLink* link, const NetAddress* client)
{
    link->previous = nullptr;
    link->next = links;
    if (links != nullptr) {
        links->previous = link;
    }
    links = link;
    if (client == nullptr) {
        client_links_.push_back(link);
        return;
    }
    link->address = *client;
    link->key = address_key(client);
    link->host = host_key(client);
    link->keyed = true;
    by_address_[link->key] = link;
}

void DatagramProtocol::remove_link(DatagramLink* link)
{
    (link->previous != nullptr ? link->previous->next : links) = link->next;
    if (link->next != nullptr) {
        link->next->previous = link->previous;
    }
    leave_queue(link);
    unhold_plain(link);
    if (link->keyed) {
        by_address_.erase(link->key);
    } else {
        const auto it = std::find(client_links_.begin(), client_links_.end(), link);
        if (it != client_links_.end()) {
            client_links_.erase(it);
        }
    }
    if (net_debug()) {
        print_string(P_DEBUG, "Datagram: Removing socket");
    }
    release_socket(link);
    delete[] link->request;
    delete link;
}

void DatagramProtocol::attach_socket(DatagramLink* link, DatagramSocket* socket)
{
    link->socket = socket;
    by_socket_[socket] = link;
}

void DatagramProtocol::release_socket(DatagramLink* link)
{
    if (link->socket != nullptr) {
        by_socket_.erase(link->socket);
        destroy_socket(link->socket);
        link->socket = nullptr;
    }
}

void DatagramProtocol::set_state(DatagramLink* link, int state)
{
    link->state = state;
    link->time = sys_time();
    leave_queue(link);
    if (state == DGLINK_REQUESTED && !link->proven) {
        unproven_.push(link);
    } else if (state == DGLINK_REQUESTED) {
        half_open_.push(link);
        ++half_open_hosts_[link->host];
    } else if (state == DGLINK_REJECTED || state == DGLINK_DROPPED || state == DGLINK_BAD_VERSION ||
               state == DGLINK_NO_ADDRESS) {
        refused_.push(link);
        if (refused_.count > DGLINK_REFUSED_MAX) {
            remove_link(refused_.first);
        }
    }
}

void DatagramProtocol::unhold_plain(DatagramLink* link)
{
    if (link->plain_held) {
        link->plain_held = false;
        --plain_held_;
    }
}

void DatagramProtocol::leave_queue(DatagramLink* link)
{
    // Every change of state passes here: a plain link leaves the count when it leaves those states.
    if (link->state != DGLINK_REQUESTED && link->state != DGLINK_TAKEN) {
        unhold_plain(link);
    }
    if (link->queue == &half_open_) {
        const auto it = half_open_hosts_.find(link->host);
        if (it != half_open_hosts_.end() && --it->second <= 0) {
            half_open_hosts_.erase(it);
        }
    }
    if (link->queue != nullptr) {
        link->queue->remove(link);
    }
}

void DatagramProtocol::unknown_record(int type)
{
    lines_[DGLINE_UNKNOWN_TYPE].print("Datagram: Unknown message type %d", type);
}

void DatagramProtocol::drop_links()
{
    while (links != nullptr) {
        remove_link(links);
    }
    destroy_socket(listening);
    listening = nullptr;
}

int DatagramProtocol::restart_listening()
{
    drop_links();
    return open_listening(true);
}

int DatagramProtocol::open_listening(bool open)
{
    if (!open) {
        destroy_socket(listening);
        listening = nullptr;
        return NET_OK;
    }
    if (listening == nullptr) {
        listening = create_socket(true);
        if (listening == nullptr) {
            print_string(P_WARNING, "Datagram: Can't allocate listening socket");
            return NET_NO_RESOURCE;
        }
    }
    return NET_OK;
}

DatagramLink* DatagramProtocol::find_client_link(const void* request, int32_t length) const
{
    for (DatagramLink* const l : client_links_) {
        if (l->client_side() && l->request_length == length &&
            (length == 0 || std::memcmp(l->request, request, static_cast<size_t>(length)) == 0)) {
            return l;
        }
    }
    return nullptr;
}

DatagramLink* DatagramProtocol::find_socket_link(const NetSocket* socket) const
{
    const auto it = socket != nullptr ? by_socket_.find(socket) : by_socket_.end();
    return it != by_socket_.end() ? it->second : nullptr;
}

// Links wait in their queue in the order of their times, so only the oldest are looked at.
void DatagramProtocol::purge()
{
    const double now = sys_time();
    while (refused_.first != nullptr && now - refused_.first->time > DGLINK_KEEP_TIME) {
        remove_link(refused_.first);
    }
    while (half_open_.first != nullptr && now - half_open_.first->time > DGLINK_HALF_OPEN_TIME) {
        remove_link(half_open_.first);
    }
    while (unproven_.first != nullptr && now - unproven_.first->time > DGLINK_UNPROVEN_TIME) {
        remove_link(unproven_.first);
    }
}

int DatagramProtocol::connect(NetSocket** socket, const char* address, const void* request, int32_t request_length)
{
    NetAddress server{};
    if (text_to_address(address, &server) != NET_OK) {
        return NET_NOT_MINE;
    }
    return connect_to(socket, server, request, request_length);
}

int DatagramProtocol::connect_to(NetSocket** socket, const NetAddress& server, const void* request,
                                 int32_t request_length)
{
    K_ASSERT(socket);
    K_ASSERT(request || request_length == 0);
    if (server.protocol != id) {
        return NET_NOT_MINE;
    }
    if (request_length < 0 || request_length > REQUEST_MAX) {
        print_string(P_ERROR, "Datagram: Can't send to server");
        return NET_MISMATCH;
    }
    DatagramLink* link = find_client_link(request, request_length);
    if (link == nullptr) {
        link = new_link(request_length);
        DatagramSocket* const s = link != nullptr ? create_socket(false) : nullptr;
        if (s == nullptr) {
            print_string(P_ERROR, "Datagram: Can't initialize socket");
            if (link != nullptr) {
                delete[] link->request;
                delete link;
            }
            return NET_NO_RESOURCE;
        }
        if (request_length > 0) {
            std::memcpy(link->request, request, static_cast<size_t>(request_length));
        }
        if (address_room() && request_length <= REQUEST_MAX - NET_DGTRAILER_SIZE) {
            link->extended = true;
            // 0 is what a plain accept carries where the echo would be.
            link->nonce = std::max(random_source(), 1u);
            link->own_sequence = datagram_next_sequence(random_source());
            link->own_reliable = random_source() & NET_DGNUMBER_MASK;
        }
        attach_socket(link, s);
        link->state = DGLINK_CONNECTING;
        link->time = sys_time() - DGLINK_REQUEST_PERIOD;
        insert_link(link, nullptr);
        if (s->connect(&server, true) != NET_OK) {
            print_string(P_ERROR, "Datagram: Can't send to server");
            remove_link(link);
            return NET_NO_RESOURCE;
        }
    }
    switch (link->state) {
    case DGLINK_CONNECTING: {
        link->socket->receive();
        if (link->state == DGLINK_CLOSED) {
            // An accept that could not be followed: the socket is closed now that its receive has returned.
            close_link(link);
            return NET_OK;
        }
        if (link->state == DGLINK_CONNECTING && sys_time() - link->time >= request_period(link)) {
            print_format(P_MESSAGE, "Connecting to %s...", address_to_text(&link->socket->peer()));
            send_request(link);
            link->time = sys_time();
            if (link->first_request < 0.0) {
                link->first_request = link->time;
            }
        }
        return NET_OK;
    }
    case DGLINK_REJECTED:
        release_socket(link);
        return NET_REFUSED;
    case DGLINK_ACCEPTED:
        set_state(link, DGLINK_CONNECTED);
        link->socket->arm_timeouts();
        *socket = link->socket;
        return NET_CONNECTED;
    case DGLINK_CONNECTED:
        print_string(P_WARNING, "Datagram: Duplicate connect()");
        return NET_DUPLICATE_CONNECT;
    default:
        print_format(P_ERROR, "Datagram: Unexpected socket state %d in connect()", link->state);
        return NET_SOCKET_ERROR;
    }
}

// Of the extended form, an attempt that was not told to try later asks
// again soon for a while: under a flood its request may be dropped
// unanswered, or lost in the server's full receive queue, and the server
// answers one that comes again. The rest, and all later, ask every second.
double DatagramProtocol::request_period(const DatagramLink* link)
{
    const bool quick = link->extended && !link->told_later && link->first_request >= 0.0 &&
                       sys_time() - link->first_request < DGLINK_QUICK_TIME;
    return quick ? DGLINK_QUICK_PERIOD : DGLINK_REQUEST_PERIOD;
}

void DatagramProtocol::send_request(DatagramLink* link)
{
    uint8_t record[NET_DATAGRAM_SIZE];
    NetStreamOut writer;
    int r = datagram_record_begin(&writer, record, sizeof record, NET_DGM_CONTROL, NET_DGC_REQUEST);
    if (r == 0) {
        r = writer.write32(NET_DGPROTOCOL_VERSION);
        if (r == 0 && link->request_length > 0) {
            r = writer.write_data(link->request, link->request_length * 8);
        }
        if (r == 0 && link->extended) {
            uint8_t trailer[NET_DGTRAILER_SIZE];
            datagram_trailer_write(trailer, {link->nonce, link->own_sequence, link->own_reliable, link->cookie});
            r = writer.write_data(trailer, NET_DGTRAILER_SIZE * 8);
        }
        const int32_t bits = writer.detach();
        if (r == 0) {
            r = link->socket->add_unreliable(record, bits);
        }
    }
    if (r == 0) {
        r = link->socket->message_send();
    }
    if (r != 0) {
        print_string(P_ERROR, "Datagram: Can't send to server");
    }
}

int DatagramProtocol::connect_cancel(const char* address, const void* request, int32_t request_length)
{
    NetAddress server{};
    if (text_to_address(address, &server) != NET_OK) {
        return NET_NOT_MINE;
    }
    return connect_cancel_to(server, request, request_length);
}

int DatagramProtocol::connect_cancel_to(const NetAddress& server, const void* request, int32_t request_length)
{
    if (server.protocol != id) {
        return NET_NOT_MINE;
    }
    DatagramLink* const link = request_length >= 0 ? find_client_link(request, request_length) : nullptr;
    if (link == nullptr) {
        print_string(P_WARNING, "Datagram: No connection to cancel");
        return NET_NOT_CONNECTED;
    }
    // An answer that came in and was not taken yet ends with the attempt.
    if (link->state != DGLINK_CONNECTING && link->state != DGLINK_ACCEPTED && link->state != DGLINK_REJECTED) {
        print_string(P_ERROR, "Datagram: Can't cancel socket in non-connecting state");
        return NET_BUSY;
    }
    close_link(link);
    return NET_OK;
}

NetSocket* DatagramProtocol::accept(void* request, int32_t* length)
{
    K_ASSERT(length);
    receive_listening();
    prove_links();
    purge();
    // The newest request first.
    DatagramLink* const l = half_open_.last;
    if (l == nullptr) {
        return nullptr;
    }
    const int32_t room = std::max(*length, 0);
    const int32_t n = std::min(room, l->request_length);
    if (n > 0) {
        K_ASSERT(request);
        std::memcpy(request, l->request, static_cast<size_t>(n));
    }
    *length = l->request_length <= room ? l->request_length : -1;
    set_state(l, DGLINK_TAKEN);
    l->socket->arm_timeouts();
    l->socket->await_answer();
    return l->socket;
}

void DatagramProtocol::close_socket(NetSocket* socket)
{
    DatagramLink* const link = find_socket_link(socket);
    if (link == nullptr) {
        print_string(P_WARNING, "Datagram: Can't find socket in close_socket()");
        return;
    }
    if (link->state == DGLINK_CLOSED || link->state == DGLINK_DROPPED) {
        print_string(P_WARNING, "Datagram: Duplicate close_socket()");
        purge();
        return;
    }
    close_link(link);
}

bool DatagramProtocol::plain_form(const NetSocket* socket) const
{
    const DatagramLink* const link = find_socket_link(socket);
    return link != nullptr && !link->extended;
}

void DatagramProtocol::close_link(DatagramLink* link)
{
    delete[] link->request;
    link->request = nullptr;
    link->request_length = 0;
    release_socket(link);
    if (link->client_side()) {
        // A closed attempt is gone for good.
        remove_link(link);
    } else {
        set_state(link, DGLINK_DROPPED);
    }
    purge();
}

bool DatagramProtocol::route(const DatagramSocket* socket, const NetAddress& source, const uint8_t* data,
                             int32_t length)
{
    if (socket != listening || (length >= NET_DATAGRAM_HEADER && read_le32(data) == NET_DGSEQUENCED)) {
        return false;
    }
    const auto found = by_address_.find(address_key(&source));
    DatagramSocket* const carried = found != by_address_.end() ? found->second->socket : nullptr;
    if (carried == nullptr || !carried->carried()) {
        return false;
    }
    carried->deliver(data, length);
    ++routed_;
    return true;
}

bool DatagramProtocol::receive_listening()
{
    if (listening == nullptr) {
        return false;
    }
    const int64_t routed = routed_;
    listening->receive();
    return routed_ != routed || half_open_.count > 0;
}

void DatagramProtocol::control(int subtype, DatagramSocket* socket, const NetAddress* source, NetStreamIn* reader,
                               int32_t bits)
{
    switch (subtype) {
    case NET_DGC_REQUEST:
        if (socket != listening) {
            lines_[DGLINE_REGULAR_REQUEST].print("Datagram: Connection request arrived to a regular socket");
            ++dropped;
            return;
        }
        handle_request(source, reader, bits);
        return;
    case NET_DGC_ACCEPT:
        handle_accept(socket, source, reader, bits);
        return;
    case NET_DGC_REJECT:
        handle_reject(socket, source, reader);
        return;
    case NET_DGC_CHALLENGE:
        handle_challenge(socket, source, reader, bits);
        return;
    default:
        return;
    }
}

// Sends a control record to the client the listening socket is connected to, then disconnects it.
int DatagramProtocol::answer(int type, const void* payload, int32_t bytes)
{
    uint8_t record[NET_DGRECORD_HEADER + NET_DGCONTROL_MAX];
    NetStreamOut writer;
    int r = datagram_record_begin(&writer, record, sizeof record, NET_DGM_CONTROL, type);
    if (r == 0) {
        r = writer.write_data(payload, bytes * 8);
        const int32_t bits = writer.detach();
        if (r == 0) {
            r = listening->add_unreliable(record, bits);
        }
    }
    if (r == 0) {
        r = listening->message_send();
    }
    listening->connect(nullptr, false);
    return r;
}

int DatagramProtocol::answer_reject(const char* reason, const uint32_t* echo)
{
    uint8_t bytes[NET_DGREASON_MAX + 1 + 4];
    const size_t n = std::min(std::strlen(reason), static_cast<size_t>(NET_DGREASON_MAX));
    std::memcpy(bytes, reason, n);
    bytes[n] = 0;
    int32_t size = static_cast<int32_t>(n) + 1;
    if (echo != nullptr) {
        // After the terminator, where a client that knows no echo stops reading.
        write_le32(bytes + size, *echo);
        size += 4;
    }
    return answer(NET_DGC_REJECT, bytes, size);
}

void DatagramProtocol::displace(DatagramLink* link)
{
    if (link->state != DGLINK_TAKEN) {
        remove_link(link);
        return;
    }
    // The user holds its socket: the connection is lost for it, and it closes
    // the socket as usual; the address is free for the new record meanwhile.
    by_address_.erase(link->key);
    link->keyed = false;
    link->socket->state = NET_SOCKET_LOST;
}

void DatagramProtocol::prove_links()
{
    DatagramLink* next = nullptr;
    for (DatagramLink* l = unproven_.first; l != nullptr; l = next) {
        next = l->queue_next;
        l->socket->receive();
        if (l->socket->taken() > 0) {
            l->proven = true;
            l->plain_held = true;
            ++plain_held_;
            set_state(l, DGLINK_REQUESTED);
        }
    }
}

DatagramLink* DatagramProtocol::make_server_link(const NetAddress* source, bool with_socket, bool tagged,
                                                 int32_t request_length)
{
    DatagramLink* link = new_link(request_length);
    DatagramSocket* const s =
        link == nullptr || !with_socket ? nullptr : tagged ? create_served_socket() : create_socket(false);
    if (link != nullptr && with_socket && s == nullptr) {
        delete[] link->request;
        delete link;
        return nullptr;
    }
    if (link == nullptr) {
        return nullptr;
    }
    insert_link(link, source);
    link->time = sys_time();
    if (s != nullptr) {
        attach_socket(link, s);
        if (s->connect(source, false) != NET_OK) {
            print_string(P_ERROR, "Datagram: Can't connect to client");
            remove_link(link);
            return nullptr;
        }
    }
    return link;
}

void DatagramProtocol::handle_request(const NetAddress* source, NetStreamIn* reader, int32_t bits)
{
    if (bits < 32 || bits > REQUEST_MAX * 8 + 32) {
        print_string(P_DEBUG, "Datagram: Damaged connection request");
        ++dropped;
        return;
    }
    uint8_t payload[REQUEST_MAX + 4] = {};
    reader->read_data(payload, bits);
    const uint32_t version = read_le32(payload);
    int32_t block_length = (bits + 7) / 8 - 4;
    DatagramTrailer trailer{};
    const bool extended = version == NET_DGPROTOCOL_VERSION && address_room() &&
                          datagram_trailer_read(payload + 4, block_length, &trailer);
    if (extended) {
        // Ours alone: the user gets the block as a plain request carries it.
        block_length -= NET_DGTRAILER_SIZE;
    }
    const double now = sys_time();
    const NetAddress key = address_key(source);
    // Fetched now, so that the cookie's hash hides the fetch for a request that may be dropped.
    const uint64_t retry_hash = retries_.look_up(key);
    uint64_t value = 0;
    const bool challenged = extended && !cookie_.check(key, trailer.cookie, now, &value);
    // Anyone may send requests from forged addresses, each needing an answer
    // that costs the server more than the request: a request from an
    // address that has shown nothing (no challenge echoed, no record) is
    // answered within a budget, and dropped beyond it; its client asks again.
    if ((challenged || (!extended && by_address_.find(key) == by_address_.end())) && !stranger_answers_.take(now)) {
        // A request that comes again soon after a drop is most likely a real
        // client's: it has a small budget of its own.
        const bool again = retries_.came_again(retry_hash, now);
        if (!again || !retry_answers_.take(now)) {
            if (again) {
                retries_.dropped(retry_hash, now); // the retries' budget is spent: it may come again once more
            }
            ++unanswered;
            return;
        }
        ++retries_answered;
    }
    if (listening->connect(source, true) != NET_OK) {
        print_string(P_ERROR, "Datagram: Can't send to client");
        return;
    }
    if (challenged) {
        // Nothing is kept until the address echoes this: one answer, smaller than the request.
        uint8_t challenge[NET_DGCHALLENGE_SIZE];
        write_le32(challenge, trailer.nonce);
        write_le32(challenge + 4, static_cast<uint32_t>(value));
        write_le32(challenge + 8, static_cast<uint32_t>(value >> 32));
        ++challenges;
        answer(NET_DGC_CHALLENGE, challenge, sizeof challenge);
        return;
    }
    // Past the challenge, an extended request's answers echo its value, rejects too.
    const uint32_t* const echo = extended ? &trailer.nonce : nullptr;
    const auto found = by_address_.find(key);
    DatagramLink* link = found != by_address_.end() ? found->second : nullptr;
    if (link != nullptr && extended && (!link->extended || link->nonce != trailer.nonce)) {
        // A proven request is answered from its own record only: whatever
        // another request left at this address, forged or stale, gives way.
        displace(link);
        link = nullptr;
    }
    if (link == nullptr) {
        const bool good_version = version == NET_DGPROTOCOL_VERSION;
        const auto host = half_open_hosts_.find(host_key(source));
        const bool host_full = host != half_open_hosts_.end() && host->second >= DGLINK_HALF_OPEN_PER_HOST;
        // A request that proved its address competes only with others that did.
        const bool full = extended ? half_open_.count >= DGLINK_HALF_OPEN_MAX || host_full
                                   : unproven_.count + plain_held_ >= DGLINK_PLAIN_MAX;
        if (good_version && full) {
            print_format(P_DEBUG, "Datagram: Rejected %s (too many half-open connections)", address_to_text(source));
            ++deferred;
            answer_reject(DGLINK_TRY_LATER, echo);
            return;
        }
        // A request of another version only needs a record to answer its repetitions.
        link = make_server_link(source, good_version, extended, good_version ? block_length : 0);
        if (link != nullptr) {
            link->proven = extended;
        }
        if (link != nullptr && extended) {
            link->extended = true;
            link->nonce = trailer.nonce;
            link->peer_sequence = trailer.sequence;
            link->peer_reliable = trailer.reliable;
            link->own_sequence = datagram_next_sequence(random_source());
            link->own_reliable = random_source() & NET_DGNUMBER_MASK;
            link->socket->start_numbers(link->own_sequence, link->own_reliable, link->peer_sequence,
                                        link->peer_reliable);
            start_tags(link, false);
        }
    }
    if (link == nullptr) {
        print_format(P_DEBUG, "Datagram: Rejected %s (can't allocate)", address_to_text(source));
        answer_reject("can't allocate socket", echo);
        return;
    }
    // The answer follows the link's state; a link whose socket was handed out keeps its state
    // whatever the request says, since a refused link is purged with its socket.
    int state = link->state;
    if (version != NET_DGPROTOCOL_VERSION && state != DGLINK_BAD_VERSION) {
        print_format(P_DEBUG, "Datagram: Rejected %s (version mismatch)", address_to_text(source));
        state = DGLINK_BAD_VERSION;
    }
    if (state == 0) {
        if (link->request_length > 0) {
            std::memcpy(link->request, payload + 4, static_cast<size_t>(link->request_length));
        }
        state = DGLINK_REQUESTED;
    }
    NetAddress local{};
    if (state == DGLINK_REQUESTED || state == DGLINK_TAKEN) {
        if (link->socket == nullptr || link->socket->local_address(&local) != NET_OK) {
            print_format(P_DEBUG, "Datagram: Rejected %s (can't resolve socket address)", address_to_text(source));
            state = DGLINK_NO_ADDRESS;
        }
    }
    // Only a request that proved its address changes the record of one that did.
    const bool may_change = extended || !link->extended;
    if (state != link->state && link->state != DGLINK_TAKEN && may_change) {
        set_state(link, state);
        if (state != DGLINK_REQUESTED) {
            // Nobody will be handed this socket: it is not kept for the record's time.
            release_socket(link);
        }
    }
    switch (state) {
    case DGLINK_REQUESTED:
    case DGLINK_TAKEN:
        if (link->extended) {
            uint8_t* const room = reinterpret_cast<uint8_t*>(&local) + NET_DGACCEPT_ROOM;
            write_le32(room, link->nonce);
            write_le32(room + 4, link->own_sequence);
            write_le32(room + 8, link->own_reliable);
        }
        answer(NET_DGC_ACCEPT, &local, sizeof local);
        break;
    case DGLINK_BAD_VERSION:
        answer_reject("protocol version mismatch", echo);
        break;
    case DGLINK_NO_ADDRESS:
        answer_reject("can't resolve server address", echo);
        break;
    default:
        answer_reject(DGLINK_TRY_LATER, echo);
        break;
    }
}

DatagramLink* DatagramProtocol::waiting_link(DatagramSocket* socket, const NetAddress* source, const char* not_linked,
                                            DatagramLine unexpected_source, const char* unexpected_text)
{
    DatagramLink* const link = find_socket_link(socket);
    if (link == nullptr) {
        print_string(P_DEBUG, not_linked);
        return nullptr;
    }
    if (link->state != DGLINK_CONNECTING) {
        return nullptr;
    }
    if (!address_equal(source, &socket->peer())) {
        lines_[unexpected_source].print(unexpected_text, address_to_text(source));
        ++dropped;
        return nullptr;
    }
    return link;
}

void DatagramProtocol::handle_accept(DatagramSocket* socket, const NetAddress* source, NetStreamIn* reader,
                                     int32_t bits)
{
    DatagramLink* const link = waiting_link(socket, source, "Datagram: Accepted socket not linked",
                                            DGLINE_ACCEPT_SOURCE, "Datagram: Unexpected accept source %s");
    if (link == nullptr) {
        return;
    }
    if (bits != static_cast<int32_t>(sizeof(NetAddress) * 8)) {
        print_string(P_DEBUG, "Datagram: Damaged accept");
        ++dropped;
        return;
    }
    NetAddress server{};
    reader->read_data(&server, sizeof server * 8);
    if (!take_accept(link, &server)) {
        lines_[DGLINE_ACCEPT_ECHO].print("Datagram: Unconfirmed accept from %s", address_to_text(source));
        ++dropped;
        return;
    }
    // The accept answers a request that echoed the challenge: timed from the
    // first of them, the round trip is never taken shorter than it is (a
    // far server's answer to an earlier request comes after later ones went).
    const double round_trip = sys_time() - (link->cookie_sent >= 0.0 ? link->cookie_sent : link->time);
    set_state(link, DGLINK_ACCEPTED);
    if (net_debug()) {
        print_format(P_DEBUG, "Datagram: %s says 'accepted at %s'", address_to_text(source), address_to_text(&server));
    }
    // The address written in it is the server's own view, which a router in
    // front of it hides: a tagged accept is followed to the written port on the machine asked.
    if (link->extended) {
        server = with_machine_of(server, *source);
    }
    socket->connect(nullptr, false);
    if (socket->connect(&server, false) != NET_OK) {
        print_string(P_ERROR, "Datagram: Can't connect to server");
        // The socket is still receiving: connect closes it once the receive has returned.
        link->state = DGLINK_CLOSED;
        return;
    }
    socket->start_numbers(link->own_sequence, link->own_reliable, link->peer_sequence, link->peer_reliable);
    if (link->extended) {
        start_tags(link, true);
        // Our first reliable datagrams go to a port that may be flooded: they
        // are resent after the handshake's round trip, not after a whole second.
        socket->seed_round_trip(std::max(round_trip, 0.001));
    }
}

void DatagramProtocol::start_tags(DatagramLink* link, bool client_end)
{
    const DatagramHandshakeValues values =
        client_end ? DatagramHandshakeValues{link->nonce, link->own_sequence, link->own_reliable, link->peer_sequence,
                                             link->peer_reliable}
                   : DatagramHandshakeValues{link->nonce, link->peer_sequence, link->peer_reliable,
                                             link->own_sequence, link->own_reliable};
    link->socket->start_tags(datagram_tag_keys(values, client_end));
}

bool DatagramProtocol::take_accept(DatagramLink* link, NetAddress* server)
{
    uint8_t* const room = reinterpret_cast<uint8_t*>(server) + NET_DGACCEPT_ROOM;
    const uint32_t echo = read_le32(room);
    const uint32_t sequence = read_le32(room + 4);
    const uint32_t reliable = read_le32(room + 8);
    std::memset(room, 0, sizeof(NetAddress) - NET_DGACCEPT_ROOM);
    if (!link->extended) {
        return true;
    }
    if (echo == link->nonce) {
        link->peer_sequence = sequence;
        link->peer_reliable = reliable;
        return true;
    }
    const bool plain = echo == 0 && sequence == 0 && reliable == 0;
    if (!plain || !plain_answer_believed(link)) {
        return false;
    }
    // A server that knows no trailer: the connection is of the plain form, without tags.
    link->extended = false;
    link->own_sequence = 1;
    link->own_reliable = 0;
    link->peer_sequence = 1;
    link->peer_reliable = 0;
    return true;
}

void DatagramProtocol::handle_challenge(DatagramSocket* socket, const NetAddress* source, NetStreamIn* reader,
                                        int32_t bits)
{
    DatagramLink* const link =
        waiting_link(socket, source, "Datagram: Challenged socket not linked", DGLINE_CHALLENGE_ECHO,
                     "Datagram: Unconfirmed challenge from %s");
    if (link == nullptr) {
        return;
    }
    uint8_t bytes[NET_DGCHALLENGE_SIZE];
    if (!link->extended || bits != NET_DGCHALLENGE_SIZE * 8) {
        ++dropped;
        return;
    }
    reader->read_data(bytes, bits);
    if (read_le32(bytes) != link->nonce) {
        lines_[DGLINE_CHALLENGE_ECHO].print("Datagram: Unconfirmed challenge from %s", address_to_text(source));
        ++dropped;
        return;
    }
    link->challenged = true;
    const uint64_t value = static_cast<uint64_t>(read_le32(bytes + 8)) << 32 | read_le32(bytes + 4);
    if (value != link->cookie) {
        // The request goes again at once, now with the value that proves the address.
        link->cookie = value;
        send_request(link);
        link->time = sys_time();
        link->cookie_sent = link->time;
    }
}

// A server that does not know the trailer echoes nothing. Its answer is
// believed only where plain servers are allowed, no server answered with a
// challenge, and a request period has passed: a server of ours has
// challenged by then, so a forged plain answer cannot overtake it.
bool DatagramProtocol::plain_answer_believed(const DatagramLink* link)
{
    return net_plain_servers() && !link->challenged && link->first_request >= 0.0 &&
           sys_time() - link->first_request >= DGLINK_REQUEST_PERIOD;
}

bool DatagramProtocol::take_reject(const DatagramLink* link, NetStreamIn* reader)
{
    if (!link->extended) {
        return true;
    }
    if (link->challenged) {
        return reader->length() == 32 && reader->read32() == link->nonce;
    }
    return plain_answer_believed(link);
}

void DatagramProtocol::handle_reject(DatagramSocket* socket, const NetAddress* source, NetStreamIn* reader)
{
    DatagramLink* const link =
        waiting_link(socket, source, "Datagram: Rejected socket not linked", DGLINE_REJECT_SOURCE,
                     "Datagram: Unexpected reject source %s");
    if (link == nullptr) {
        return;
    }
    char reason[NET_DGREASON_MAX + 1];
    reader->read_string(reason, sizeof reason);
    if (!take_reject(link, reader)) {
        lines_[DGLINE_REJECT_ECHO].print("Datagram: Unconfirmed reject from %s", address_to_text(source));
        ++dropped;
        return;
    }
    {
        const ScopedStandIns shown;
        lines_[DGLINE_REJECTED].print("Datagram: Rejected (%s)", reason);
    }
    if (std::strcmp(reason, DGLINK_TRY_LATER) == 0) {
        // The server is busy, not refusing: the request goes again after the usual period.
        link->time = sys_time();
        link->told_later = true;
        return;
    }
    set_state(link, DGLINK_REJECTED);
}
