#pragma once
// A connection over a transport that moves whole datagrams without
// guarantees. Unreliable messages go once in sequenced datagrams; reliable
// ones form a byte stream cut into reliable datagrams, resent every second
// until acknowledged and delivered once, in order. A transport derives from
// it and supplies the four datagram operations.
#include "net/datagram_buffer.h"
#include "net/datagram_cookie.h"
#include "net/datagram_wire.h"
#include "net/net_protocol.h"
#include "net/net_socket.h"

#include <bitset>
#include <cstdint>
#include <deque>
#include <vector>

class DatagramProtocol;

// Connect states.
constexpr int NET_DGCONS_DISCONNECTED = 0;
constexpr int NET_DGCONS_CONNECTING = 1; // only control datagrams are exchanged
constexpr int NET_DGCONS_CONNECTED = 2;

constexpr int NET_DGREL_BUFFERS = 16;    // reliable ring and receive window
constexpr int32_t NET_DGREAD_SIZE = 16384;
constexpr double NET_DGRESEND_TIME = 1.0;      // seconds between sends of an unacknowledged datagram
// Between two ends of this engine (tagged connections) a datagram is sent
// again after the round trip measured so far and its spread, at least this
// long, doubling with each try up to NET_DGRESEND_TIME: a lost command then
// waits a fraction of a second, not a whole one.
constexpr double NET_DGRESEND_MIN = 0.2;
constexpr double NET_DGKEEPALIVE_TIME = 0.5;   // silence on the line before a keepalive
constexpr double NET_DGSEND_TIMEOUT = 2.0;     // without a successful send
constexpr double NET_DGRECEIVE_TIMEOUT = 30.0; // without an accepted datagram, or without the acknowledgement of a reliable one
// A connection handed out by accept whose peer acknowledges none of its
// first reliable datagram's sends (a client that gave up before the accept)
// is lost once that datagram went this many times and waited its resend
// delay once more: about 4 s at one send a second, not the 30 s above.
constexpr int32_t NET_DGANSWER_SENDS = 4;
// Sequence numbers and reliable ids are 31-bit and compared modulo 2^31:
// a connection may start anywhere and run through the wrap.
constexpr uint32_t NET_DGNUMBER_MASK = 0x7FFFFFFFu;
// A sequence number further ahead of the expected one than this is damaged:
// anyone who can send with the peer's address may send it, and taking it
// would make every later datagram of the peer stale. The narrower the
// window, the fewer of a blind sender's guesses land in it.
constexpr uint32_t NET_DGSEQUENCE_WINDOW = 1000;
// A far stream is the peer's own after a long loss burst only when the
// stream at the expected numbers has gone quiet, the far datagram lies no
// more than NET_DGFOLLOW_RANGE ahead (what a peer sending 150 datagrams a
// second loses before its connection times out), and the next one follows it
// closely. A blind pair then lands with a chance of 4,000 in 2^31.
constexpr uint32_t NET_DGFOLLOW_RANGE = 5000;
constexpr uint32_t NET_DGFOLLOW_GAP = 64;
// A far datagram held for following is not replaced by another for this
// long, so that a flood tries few far numbers a second, not thousands.
constexpr double NET_DGFOLLOW_HOLD = 0.5;
// Silence of the peer's own stream before a far one is followed: longer
// than the gap between an idle peer's keepalives (0.5 s, polled every 0.5 s).
constexpr double NET_DGQUIET_TIME = 1.5;
// Between two ends of this engine, the sequence numbers taken lately: a
// datagram that comes again (a duplicate of the network, or a copy sent by
// anyone who reads the traffic) is dropped before it counts in any rate,
// number or time. Older ones are stale. 1,024 numbers hold 14 s of a peer's
// datagrams at 70 a second.
constexpr uint32_t NET_DGREPLAY_WINDOW = 1024;
// A reliable datagram that comes again (its acknowledgement was lost, or
// someone sends copies) is acknowledged again at most this often: a peer
// sends a datagram again no sooner than NET_DGRESEND_MIN after the last time.
constexpr double NET_DGREACK_TIME = NET_DGRESEND_MIN / 2.0;
// Copies of the goodbye a tagged connection sends as it closes, against loss.
constexpr int NET_DGGOODBYE_COPIES = 3;
// Datagrams that the listening socket holds for a connection it carries
// until the connection reads them, as a socket's own buffer would.
constexpr size_t NET_DGCARRIED_MAX = 256;

// Modular distance from number back to base: how far number is ahead of it.
constexpr uint32_t datagram_ahead(uint32_t number, uint32_t base) { return (number - base) & NET_DGNUMBER_MASK; }
// The sequence number after number; 0 is left out, it marks a control datagram.
constexpr uint32_t datagram_next_sequence(uint32_t number)
{
    return ((number + 1) & NET_DGNUMBER_MASK) != 0 ? (number + 1) & NET_DGNUMBER_MASK : 1;
}

class DatagramSocket : public NetSocket {
public:
    explicit DatagramSocket(DatagramProtocol* owner);
    ~DatagramSocket() override;

    int message_begin(NetStreamOut* writer, int id, int type) override;
    int message_end(NetStreamOut* writer) override;
    int message_send() override;
    int read(NetStreamIn* reader, int* id, int32_t* length) override;

    // The transport's operations. connect: a peer (null to disconnect) in
    // connecting or connected mode, ending in reset. send_datagram: 0 when
    // sent. receive_datagram: 0 a datagram (length in: capacity, out: its
    // length), 2 none waiting, else an error. local_address: 0 when known.
    virtual int connect(const NetAddress* address, bool connecting) = 0;
    virtual int send_datagram(const uint8_t* data, int32_t length) = 0;
    virtual int receive_datagram(uint8_t* buffer, int32_t* length, NetAddress* source) = 0;
    virtual int local_address(NetAddress* address) = 0;
    // Sends what the transport held back to send together; after each receive.
    virtual void flush_datagrams() {}
    // While it reads: what it sends may wait for flush_datagrams at the end.
    bool receiving() const { return receiving_; }

    bool peer_host(NetAddress* host) const override;
    bool peer_info(NetPeerInfo* info) const override;

    // 0, or 3 when a buffer cannot be made (all are released then).
    int init_buffers(int32_t size);
    void release_buffers();
    // The one way to change the connect state; address null disconnects.
    int reset(const NetAddress* address, bool connecting);
    // Reads every waiting datagram.
    void receive();
    // Keepalive and the send time-out; run by the transport's poll.
    void keepalive();
    // Set when the socket is handed to the layer's user: both times become now.
    void arm_timeouts();
    // Set when accept hands the socket out: until the peer acknowledges a
    // reliable datagram, it is lost after NET_DGANSWER_SENDS unanswered sends.
    void await_answer() { awaiting_answer_ = true; }
    // After a connect in connected mode: the numbers this end sends from and
    // those it expects of the peer, as the handshake agreed them.
    void start_numbers(uint32_t own_sequence, uint32_t own_reliable, uint32_t peer_sequence, uint32_t peer_reliable);
    // After start_numbers, between two ends of this engine: from now on every
    // datagram sent carries a tag, and one received without a tag that
    // verifies is dropped before anything else looks at it.
    void start_tags(const DatagramTagKeys& keys);
    // A first measure of the round trip before any reliable datagram was
    // acknowledged (the handshake's request to its accept); ignored once measured.
    void seed_round_trip(double seconds);
    bool tagged() const { return tagged_; }
    // Datagrams the connection took from its peer (not stale, inside the window).
    int64_t taken() const { return taken_; }
    // A connection the listening socket carries: it sends from the listening
    // socket's port, and reads only what that socket handed it from its peer
    // when the protocol last received there (its accept, once a frame), with
    // no system call of its own.
    void carry() { carried_ = true; }
    bool carried() const { return carried_; }
    // Hands a carried connection a datagram of its peer; with too many
    // waiting, those are received first; dropped (false) when that frees no room.
    bool deliver(const uint8_t* data, int32_t length);

    // Adds a record of the layer's own (or a user's unreliable message) to
    // the unreliable datagram: 0, 1 overflowed writer, 4 disconnected, 7 bad length.
    int add_unreliable(uint8_t* record, int32_t total_bits);

    int connect_state() const { return connect_state_; }
    const NetAddress& peer() const { return peer_; }
    bool timeouts_armed() const { return timeouts_armed_; }
    int32_t datagram_size() const { return datagram_size_; }
    uint32_t sequence() const { return sequence_; }
    uint32_t next_reliable_id() const { return next_reliable_; }
    uint32_t expected_reliable_id() const { return expected_reliable_; }
    int pending_acks() const { return ack_count_; }
    // Reliable datagrams sent and not yet acknowledged by the peer.
    int unacknowledged() const;
    const DatagramBuffer* out_ring() const { return out_ring_; }
    int32_t lost = 0;    // sequenced datagrams that never arrived
    int32_t dropped = 0; // received datagrams and records refused as malformed or out of place
    int32_t resent = 0;  // reliable datagrams sent again for want of an acknowledgement
    int32_t unverified = 0; // of dropped: datagrams of a tagged connection whose tag did not verify
    int32_t late = 0;       // sequenced datagrams of a tagged connection taken after a later one (not lost after all)
    // Datagrams taken before (reliable ones of either form, sequenced ones of
    // a tagged connection): dropped, or only acknowledged again.
    int32_t replayed = 0;
    // The peer of a tagged connection said goodbye: once what it sent before
    // is read, the socket is closed.
    bool peer_left() const { return peer_left_; }

protected:
    DatagramProtocol* owner() const { return owner_; }

private:
    int add_reliable(uint8_t* record, int32_t total_bits);
    void send_unreliable();
    // Sends a finished buffer, with its tag when the connection has tags: 0 when sent.
    int send_buffer(DatagramBuffer& b);
    // Whether a received datagram's tag verifies; its length then loses the tag.
    bool verify_tag(int32_t* length) const;
    // Payload bytes of one datagram: the datagram size less the header and any tag.
    int32_t payload_room() const;
    void send_due_reliable();
    // Seconds before a datagram sent for the sends-th time is sent again.
    double resend_delay(int32_t sends) const;
    // A round trip measured on a datagram that was sent once.
    void measure_round_trip(double seconds);
    void acknowledge(uint32_t id);
    // Both answer true when the datagram was accepted, which keeps the connection alive.
    bool sequenced_path(uint32_t number, const uint8_t* payload, int32_t length, const NetAddress& source);
    // The sequenced path of a tagged connection: every number is taken once.
    bool tagged_sequenced_path(uint32_t number, const uint8_t* payload, int32_t length, const NetAddress& source);
    // An id to acknowledge with the next send; a tagged connection lists each id once.
    // copy: the id was taken before, and its acknowledgement costs the peer's rate nothing.
    void queue_ack(uint32_t id, bool copy = false);
    // Whether a reliable datagram (its id, its payload's length) is a copy of one taken already.
    bool taken_before(uint32_t id, int32_t length) const;
    // Sends what is queued, then the goodbye's copies: a tagged connection that closes.
    void say_goodbye();
    // Counts the numbers skipped before number as lost; number + 1 is expected next.
    void take_sequence(uint32_t number);
    // late: the datagram came after a later one; its unreliable records are dropped.
    void take_records(uint32_t number, const uint8_t* payload, int32_t length, const NetAddress& source,
                      bool late = false);
    // Whether number follows the datagram held as far ahead closely while
    // the peer's own stream is quiet.
    bool follows_far(uint32_t number) const;
    // Holds a datagram too far ahead, unless one held a moment ago still waits.
    void hold_far(uint32_t number, const uint8_t* payload, int32_t length);
    bool reliable_path(uint32_t id, const uint8_t* payload, int32_t length);
    int take_reliable_record();
    int32_t copy_stream(uint8_t* out, int32_t count, bool consume);
    void compact_read_buffer();
    // The next datagram delivered to a carried connection, as receive_datagram gives one.
    int take_delivered(uint8_t* buffer, int32_t* length, NetAddress* source);
    void free_buffers();
    // Lost when the peer has left a handed-out connection unanswered (see
    // NET_DGANSWER_SENDS), been silent past NET_DGRECEIVE_TIMEOUT, or left a
    // reliable datagram unacknowledged that long since its first send.
    void check_silence(double now);
    // Sequence numbers from first_sequence, reliable ids from 0, nothing pending.
    void restart_numbers(uint32_t first_sequence);
    // Sequence numbers only; a datagram held as far ahead is forgotten.
    void restart_sequence(uint32_t first_sequence);
    void forget_far();

    DatagramProtocol* owner_;
    int connect_state_ = NET_DGCONS_DISCONNECTED;
    bool timeouts_armed_ = false;
    bool awaiting_answer_ = false;
    NetAddress peer_{};
    uint8_t* write_buffer_ = nullptr;
    NetStreamOut* open_writer_ = nullptr;
    int open_type_ = 0;
    int32_t datagram_size_ = 0;
    DatagramBuffer unreliable_;
    uint32_t sequence_ = 0;
    DatagramBuffer* out_ring_ = nullptr;
    uint32_t next_reliable_ = 0;
    int current_ = 0;
    uint8_t* read_buffer_ = nullptr;
    int32_t read_position_ = 0;
    int32_t write_position_ = 0;
    DatagramBuffer incoming_;
    uint32_t expected_sequence_ = 0;
    // The last sequenced datagram refused as too far ahead (id: its number),
    // delivered after all if the next one follows it while the peer's own
    // stream is quiet; forgotten when that stream goes on.
    DatagramBuffer far_;
    double last_in_order_ = 0.0; // when a sequenced datagram within the window was last taken
    double far_time_ = 0.0;      // when the far datagram was held
    int64_t taken_ = 0;
    DatagramBuffer* in_ring_ = nullptr;
    uint32_t expected_reliable_ = 0;
    int32_t slot_position_ = 0; // read position inside the datagram of the expected id
    bool tagged_ = false;
    bool peer_left_ = false;
    bool carried_ = false;
    bool receiving_ = false;
    std::deque<std::vector<uint8_t>> delivered_;
    // Of a tagged connection: the newest sequence number taken, and which of
    // the NET_DGREPLAY_WINDOW numbers up to it were (bit i: newest_ - i).
    uint32_t newest_ = 0;
    std::bitset<NET_DGREPLAY_WINDOW> seen_;
    int64_t reliable_sends_ = 0;
    double round_trip_ = 0.0;        // smoothed, seconds; 0 before the first measure
    double round_trip_spread_ = 0.0; // smoothed deviation, seconds
    DatagramTagKeys tag_keys_{};
    uint32_t acks_[NET_DGACK_MAX] = {};
    int ack_count_ = 0;
    int copy_acks_ = 0; // of the queued ids: acknowledged again for a copy
    // Bytes of the unreliable datagram being filled that count in no rate.
    int32_t uncounted_ = 0;
    // When each reliable id of the window and the ring's length behind it
    // (slot: id modulo twice the ring) was last queued for acknowledgement.
    uint32_t acked_id_[2 * NET_DGREL_BUFFERS] = {};
    double acked_at_[2 * NET_DGREL_BUFFERS] = {};
    double last_send_ = 0.0;
    double last_receive_ = 0.0;
};
