#pragma once
// The protocol of a datagram transport. The server side owns a listening
// socket that receives connection requests and answers each new client with
// the address of a socket made for it; between two ends of this engine, on a
// transport that can, that socket is carried by the listening one, so that
// the server uses its one port. The client side repeats its request every
// second until an accept or a reject arrives (of the extended form, every
// quarter of a second at first). A transport derives from it
// and supplies sockets and addresses.
#include "core/print.h"
#include "net/datagram_cookie.h"
#include "net/datagram_link.h"
#include "net/datagram_retries.h"
#include "net/line_limit.h"
#include "net/net_protocol.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class DatagramSocket;
class NetStreamIn;

// The lines a peer can provoke once per datagram; each cause has a limiter.
enum DatagramLine {
    DGLINE_UNKNOWN_TYPE,     // "Unknown message type"
    DGLINE_CONTROL_MESSAGE,  // "Message in a control datagram"
    DGLINE_DAMAGED,          // "Damaged datagram received"
    DGLINE_DAMAGED_RELIABLE, // "Damaged reliable datagram"
    DGLINE_SOURCE,           // "Unexpected source address"
    DGLINE_REGULAR_REQUEST,  // "Connection request arrived to a regular socket"
    DGLINE_ACCEPT_SOURCE,    // "Unexpected accept source"
    DGLINE_REJECT_SOURCE,    // "Unexpected reject source"
    DGLINE_ACCEPT_ECHO,      // "Unconfirmed accept": no echo of the request value
    DGLINE_CHALLENGE_ECHO,   // "Unconfirmed challenge"
    DGLINE_REJECT_ECHO,      // "Unconfirmed reject"
    DGLINE_REJECTED,         // "Rejected (reason)": a forger may send many
    DGLINE_COUNT
};

class DatagramProtocol : public NetProtocol {
public:
    explicit DatagramProtocol(uint32_t protocol_id);
    // A transport's destructor calls drop_links first, while its sockets are whole.
    ~DatagramProtocol() override;

    // 0 still connecting, 10 connected, 11 rejected, 12 duplicate, 3 no
    // socket, 9 not this transport's address, -1 unexpected state.
    int connect(NetSocket** socket, const char* address, const void* request, int32_t request_length) override;
    int connect_cancel(const char* address, const void* request, int32_t request_length) override;
    int connect_to(NetSocket** socket, const NetAddress& server, const void* request, int32_t request_length) override;
    int connect_cancel_to(const NetAddress& server, const void* request, int32_t request_length) override;
    NetSocket* accept(void* request, int32_t* length) override;
    void close_socket(NetSocket* socket) override;
    bool plain_form(const NetSocket* socket) const override;

    // The transport's: a new socket with its buffers, or null.
    virtual DatagramSocket* create_socket(bool listening) = 0;
    // The socket of a tagged connection on the server side: one the listening
    // socket carries where the transport can send from that socket's port.
    virtual DatagramSocket* create_served_socket() { return create_socket(false); }
    virtual int address_equal(const NetAddress* a, const NetAddress* b) = 0;
    virtual const char* address_to_text(const NetAddress* address) = 0;
    // 0 when the text is this transport's address.
    virtual int text_to_address(const char* text, NetAddress* address) = 0;
    // The address with every byte that address_equal ignores cleared: two
    // addresses are equal exactly when their keys are the same bytes.
    virtual NetAddress address_key(const NetAddress* address) { return *address; }
    // The key of the machine behind an address: connections of one host
    // share it (a UDP port is cleared). Per address unless the transport knows better.
    virtual NetAddress host_key(const NetAddress* address) { return address_key(address); }
    // The IPv4 address (a.b.c.d as (a << 24) | ... | d) and port of an
    // address of this transport: false when it has none.
    virtual bool address_ipv4(const NetAddress&, uint32_t*, uint16_t*) const { return false; }
    // Whether bytes 20-31 of this transport's addresses are unused, so that
    // an accept can carry the handshake's values there (and requests carry
    // the trailer). Without them the handshake is the plain one.
    virtual bool address_room() const { return false; }
    // The address of the port of `port_of` on the machine of `machine`; port_of
    // where the transport has no machines apart from ports.
    virtual NetAddress with_machine_of(const NetAddress& port_of, const NetAddress&) const { return port_of; }
    // true makes the listening socket when there is none (0, or 3); false deletes it.
    virtual int open_listening(bool open);

    // Hands a datagram that the listening socket received to the connection
    // it carries for that source: true when taken. Control datagrams stay
    // with the listening socket, which answers a repeated request.
    bool route(const DatagramSocket* socket, const NetAddress& source, const uint8_t* data, int32_t length);
    // Reads what waits at the listening socket, if there is one. true when
    // the user has something to take: a datagram handed to a connection it
    // carries, or a request waiting for accept.
    bool receive_listening();

    // One control record received by a socket that is not connected.
    void control(int subtype, DatagramSocket* socket, const NetAddress* source, NetStreamIn* reader, int32_t bits);

    // Removes every link (deleting its socket) and the listening socket.
    void drop_links();
    // The same, then opens the listening socket again.
    int restart_listening();

    DatagramSocket* listening_socket() const { return listening; }
    const DatagramLink* first_link() const { return links; }
    int32_t half_open() const { return half_open_.count; }
    // Plain-form requests whose address has not shown yet that it receives.
    int32_t unproven() const { return unproven_.count; }
    // Plain-form links that proved their address and hold a socket, waiting or handed out.
    int32_t plain_held() const { return plain_held_; }
    int32_t refused() const { return refused_.count; }
    // A record of a type the layer does not know, on any of this protocol's sockets.
    void unknown_record(int type);
    // The limiter of one cause, over all of this protocol's sockets.
    LineLimit& lines(DatagramLine cause) { return lines_[cause]; }
    const LineLimit& unknown_lines() const { return lines_[DGLINE_UNKNOWN_TYPE]; }

    int32_t dropped = 0;  // control records refused: malformed, or not for the socket or link they reached
    int32_t deferred = 0; // requests told to try later because too many links were half-open
    int32_t challenges = 0; // challenges sent
    // Requests of addresses that had shown nothing, dropped beyond DGLINK_STRANGER_ANSWERS.
    int64_t unanswered = 0;
    // Of the answered: requests that came again after a drop, answered beyond that budget.
    int64_t retries_answered = 0;
    // Where starting numbers and request values come from: the system's
    // random source (tests put a fixed one in).
    uint32_t (*random_source)() = datagram_random32;

protected:
    void destroy_socket(DatagramSocket* socket);

private:
    DatagramLink* find_client_link(const void* request, int32_t length) const;
    DatagramLink* find_socket_link(const NetSocket* socket) const;
    DatagramLink* new_link(int32_t request_length);
    // Puts a new link at the head of the list; a server-side one into the index by address.
    void insert_link(DatagramLink* link, const NetAddress* client);
    void remove_link(DatagramLink* link);
    void attach_socket(DatagramLink* link, DatagramSocket* socket);
    void release_socket(DatagramLink* link);
    // The state and its time; the link waits in the queue that expires links of that state.
    void set_state(DatagramLink* link, int state);
    void leave_queue(DatagramLink* link);
    void unhold_plain(DatagramLink* link);
    void purge();
    // Frees the request and the socket; the link is closed (client side) or dropped, then purged.
    void close_link(DatagramLink* link);
    // Seconds from one request of a connecting link to the next.
    static double request_period(const DatagramLink* link);
    void send_request(DatagramLink* link);
    void handle_request(const NetAddress* source, NetStreamIn* reader, int32_t bits);
    // A new server-side link for source with a socket when its request may
    // have one (carried when tagged); null when none can be made.
    DatagramLink* make_server_link(const NetAddress* source, bool with_socket, bool tagged, int32_t request_length);
    // Removes a server-side record to make way for a proven request of its
    // address; one whose socket was handed out is unindexed and its socket lost.
    void displace(DatagramLink* link);
    // Hands the plain-form links whose address answered over to accept.
    void prove_links();
    void handle_challenge(DatagramSocket* socket, const NetAddress* source, NetStreamIn* reader, int32_t bits);
    // Takes an accept's address into the link's socket: false when it is not for this attempt.
    bool take_accept(DatagramLink* link, NetAddress* server);
    // Keys the tags of an extended link's connected socket from the handshake's values.
    void start_tags(DatagramLink* link, bool client_end);
    // The connecting link of socket when source is its peer, else null (after the message that fits).
    DatagramLink* waiting_link(DatagramSocket* socket, const NetAddress* source, const char* not_linked,
                               DatagramLine unexpected_source, const char* unexpected_text);
    void handle_accept(DatagramSocket* socket, const NetAddress* source, NetStreamIn* reader, int32_t bits);
    void handle_reject(DatagramSocket* socket, const NetAddress* source, NetStreamIn* reader);
    // Whether an answer without the echo (a plain accept or reject) may be the server's.
    static bool plain_answer_believed(const DatagramLink* link);
    // Whether a reject (its reason read) can be the server's: as with an accept, a server that
    // challenged echoes the request value, and no other is believed but as a plain answer.
    static bool take_reject(const DatagramLink* link, NetStreamIn* reader);
    int answer(int type, const void* payload, int32_t bytes);
    // echo: the request value of an extended request, written after the reason.
    int answer_reject(const char* reason, const uint32_t* echo = nullptr);

    DatagramSocket* listening = nullptr;
    DatagramLink* links = nullptr; // newest first
    std::vector<DatagramLink*> client_links_;
    std::unordered_map<NetAddress, DatagramLink*, DatagramAddressHash, DatagramAddressSame> by_address_;
    std::unordered_map<const NetSocket*, DatagramLink*> by_socket_;
    DatagramLinkQueue half_open_; // requested, not yet taken by accept
    DatagramLinkQueue refused_;   // rejected, dropped, bad version, no address
    DatagramLinkQueue unproven_;  // plain-form requests whose address has not answered yet
    int32_t plain_held_ = 0;
    int64_t routed_ = 0; // datagrams the listening socket handed to connections it carries
    DatagramCookie cookie_;
    TokenBucket stranger_answers_{DGLINK_STRANGER_ANSWERS, DGLINK_STRANGER_BURST};
    TokenBucket retry_answers_{DGLINK_RETRY_ANSWERS, DGLINK_RETRY_BURST};
    DatagramRetries retries_{datagram_random32};
    // Half-open links of each host, so that one machine cannot fill the table.
    std::unordered_map<NetAddress, int32_t, DatagramAddressHash, DatagramAddressSame> half_open_hosts_;
    LineLimit lines_[DGLINE_COUNT] = {
        {"Datagram", "Unknown message type", P_ERROR},
        {"Datagram", "Message in a control datagram", P_ERROR},
        {"Datagram", "Damaged datagram received", P_ERROR},
        {"Datagram", "Damaged reliable datagram", P_ERROR},
        {"Datagram", "Unexpected source address", P_WARNING},
        {"Datagram", "Connection request arrived to a regular socket", P_ERROR},
        {"Datagram", "Unexpected accept source", P_WARNING},
        {"Datagram", "Unexpected reject source", P_WARNING},
        {"Datagram", "Unconfirmed accept", P_DEBUG},
        {"Datagram", "Unconfirmed challenge", P_DEBUG},
        {"Datagram", "Unconfirmed reject", P_DEBUG},
        {"Datagram", "Rejected", P_MESSAGE},
    };
};
