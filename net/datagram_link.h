#pragma once
// The protocol's record of one client (server side) or of one connection
// attempt (client side), and the queues in which records wait to expire.
#include "net/net_protocol.h"

#include <cstddef>
#include <cstdint>

class DatagramSocket;

// Client side.
constexpr int DGLINK_CLOSED = 0x10;     // removed at once
constexpr int DGLINK_CONNECTING = 0x11; // request sent again until answered
constexpr int DGLINK_REJECTED = 0x12;
constexpr int DGLINK_ACCEPTED = 0x13;   // socket connected to the server's new socket
constexpr int DGLINK_CONNECTED = 0x14;  // socket handed to the caller of connect
// Server side; a new record starts at 0.
constexpr int DGLINK_DROPPED = 0x20;    // kept a while; its address is answered "try later"
constexpr int DGLINK_BAD_VERSION = 0x21;
constexpr int DGLINK_NO_ADDRESS = 0x22;
constexpr int DGLINK_REQUESTED = 0x23;  // half-open: waiting for accept
constexpr int DGLINK_TAKEN = 0x24;      // socket handed to the caller of accept

constexpr double DGLINK_REQUEST_PERIOD = 1.0; // seconds between requests
constexpr double DGLINK_KEEP_TIME = 10.0;     // seconds a refused or dropped record stays
// Half-open links each hold a socket with its buffers and a poll row; more
// requests than this from new addresses are told to try later.
constexpr int32_t DGLINK_HALF_OPEN_MAX = 32;
// Of them, the most that one host may hold: a flood from one machine leaves
// room for the requests of others.
constexpr int32_t DGLINK_HALF_OPEN_PER_HOST = 8;
// Seconds a half-open link waits for accept: by then a client that heard
// nothing from its new socket has timed out.
constexpr double DGLINK_HALF_OPEN_TIME = 30.0;
// Requests of the plain form (no trailer) cannot be challenged: each holds a
// link and a socket in a pool of its own until its first datagram reaches
// that socket, which shows that the address receives what is sent to it.
// The pool is small and short-lived; until then accept does not hand it out.
constexpr int32_t DGLINK_UNPROVEN_MAX = 8;
constexpr double DGLINK_UNPROVEN_TIME = 5.0;
// The proof of the plain form is weak: the new socket's port is all that a
// stranger must guess, and sending one datagram from each forged address to
// every port guesses it. So plain-form links, waiting or handed out, hold at
// most this many places at once; the rest stay for clients with the extension.
constexpr int32_t DGLINK_PLAIN_MAX = DGLINK_UNPROVEN_MAX;
// Refused and dropped records kept at most (the oldest go first): each
// answers its address's repetitions, and a flood of new addresses must not
// grow the table without end.
constexpr int32_t DGLINK_REFUSED_MAX = 1024;
// Answers a second at most to requests from addresses that have shown
// nothing yet (challenges, and plain requests of addresses without a
// record), and at once after a quiet spell: under a flood of forged
// requests, answering costs more than reading, and the rest are dropped
// unanswered (a real client asks again each second).
constexpr double DGLINK_STRANGER_ANSWERS = 20000.0;
constexpr double DGLINK_STRANGER_BURST = 1000.0;
// Beyond that budget, answers a second to a request that comes again from
// an address whose request was dropped a moment ago (see DatagramRetries):
// a real client's. Forged addresses seldom come again; one who sends each
// forged request twice gets no more than these.
constexpr double DGLINK_RETRY_ANSWERS = 5000.0;
constexpr double DGLINK_RETRY_BURST = 500.0;
// A client of the extended form asks again this soon after a request that
// brought no accept, for DGLINK_QUICK_TIME after its first (unless told to
// try later), then every DGLINK_REQUEST_PERIOD: under a flood a request may
// be dropped unanswered or lost before the server reads it, and one that
// comes again is answered. Within the time the server remembers a drop.
constexpr double DGLINK_QUICK_PERIOD = 0.25;
constexpr double DGLINK_QUICK_TIME = 2.0;
// The reject reason that asks a client to repeat its request later.
constexpr const char* DGLINK_TRY_LATER = "try later";

struct DatagramLink;

// Records in the order they entered, oldest first; a record is in one queue at most.
struct DatagramLinkQueue {
    DatagramLink* first = nullptr;
    DatagramLink* last = nullptr;
    int32_t count = 0;

    void push(DatagramLink* link);
    void remove(DatagramLink* link);
};

struct DatagramLink {
    DatagramLink* next = nullptr;     // every record, newest first
    DatagramLink* previous = nullptr;
    DatagramSocket* socket = nullptr;
    NetAddress address{}; // the client's (server side)
    double time = 0.0;    // engine seconds of the last change
    int state = 0;
    uint8_t* request = nullptr;
    int32_t request_length = 0;

    // The handshake's values. extended: the request carries the trailer (client
    // side, once accepted: and the server echoed it, so the connection has tags).
    // nonce: the client's request value, which an accept must echo.
    // own_*: the numbers this end starts from; peer_*: the other end's.
    bool extended = false;
    bool proven = false;     // server side: the address showed it receives our datagrams
    bool plain_held = false; // server side: a proven plain-form link counted against DGLINK_PLAIN_MAX
    bool challenged = false; // client side: a server answered with a challenge
    uint32_t nonce = 0;
    uint32_t own_sequence = 1;
    uint32_t own_reliable = 0;
    uint32_t peer_sequence = 1;
    uint32_t peer_reliable = 0;
    uint64_t cookie = 0;          // client side: the challenge value to echo
    double first_request = -1.0;  // client side: when the first request went out
    double cookie_sent = -1.0;    // client side: when the first request with this cookie went out
    bool told_later = false;      // client side: the server said "try later"

    // Server side: the address as the protocol's index holds it.
    bool keyed = false;
    NetAddress key{};
    NetAddress host{}; // the protocol's host key of the address
    DatagramLinkQueue* queue = nullptr;
    DatagramLink* queue_next = nullptr;
    DatagramLink* queue_previous = nullptr;

    bool client_side() const { return state >= DGLINK_CLOSED && state <= DGLINK_CONNECTED; }
};

// Hash and equality of addresses in their key form, for the index by address.
struct DatagramAddressHash {
    size_t operator()(const NetAddress& address) const;
};
struct DatagramAddressSame {
    bool operator()(const NetAddress& a, const NetAddress& b) const;
};
