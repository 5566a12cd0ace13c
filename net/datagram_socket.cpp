/*
 * Runs one datagram connection on top of NetSocket. Unreliable records are packed into one buffer
 * and sent as a sequenced datagram. Reliable records are spread over a ring of numbered buffers,
 * which are sent again on a timer until acknowledged. Incoming datagrams are checked for source
 * and tag, then go to the sequenced path (records straight into the read buffer) or the reliable
 * path (payloads into a second ring, reassembled in id order for read). init_buffers comes first
 * and reset then connects. message_begin and message_end bracket each write, message_send flushes,
 * and receive, read and keepalive judge timeouts.
 */
#include "net/datagram_socket.h"

#include "core/byte_order.h"
#include "core/kassert.h"
#include "core/print.h"
#include "core/timer.h"
#include "net/datagram_protocol.h"
#include "net/datagram_wire.h"
#include "net/hive.h"
#include "net/net_stream_in.h"
#include "net/net_stream_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Datagrams read by one receive, so that a flood cannot hold the frame.
constexpr int RECEIVE_BATCH = 4096;
// Sequence numbers and reliable ids are kept within this mask.
constexpr uint32_t NUMBER_MASK = NET_DGNUMBER_MASK;
// Distances of half the number space and more count backwards.
constexpr uint32_t NUMBER_HALF = 0x40000000u;

} // namespace

// owner_ is the same protocol object, kept with its datagram type for routing, control records and
// address helpers.
DatagramSocket::DatagramSocket(DatagramProtocol* protocol) : NetSocket(protocol), owner_(protocol) {}

DatagramSocket::~DatagramSocket()
{
    // The transport has flushed already; its operations are gone by now.
    free_buffers();
}

bool DatagramSocket::peer_host(NetAddress* host) const
{
    // A zero protocol field marks a socket with no peer.
    if (peer_.protocol == 0) {
        return false;
    }
    *host = owner_->host_key(&peer_);
    return true;
}

bool DatagramSocket::peer_info(NetPeerInfo* info) const
{
    if (peer_.protocol == 0) {
        return false;
    }
    *info = NetPeerInfo{};
    // address_ipv4 fills the address and port and tells whether the peer is IPv4.
    info->ipv4 = owner_->address_ipv4(peer_, &info->address, &info->port);
    info->round_trip = round_trip_;
    info->reliable_sends = reliable_sends_;
    info->reliable_resends = resent;
    return true;
}

int DatagramSocket::init_buffers(int32_t size)
{
    // release_buffers runs first, so a second call flushes and frees the old state before
    // allocating anew. Any failed allocation frees everything taken so far.
    K_ASSERT(size >= NET_DATAGRAM_SIZE);
    release_buffers();
    datagram_size_ = size;
    write_buffer_ = new (std::nothrow) uint8_t[NET_DGWRITE_SIZE];
    if (write_buffer_ == nullptr) {
        print_string(P_ERROR, "Datagram: Can't allocate writing buffer");
        return NET_NO_RESOURCE;
    }
    if (unreliable_.allocate(size, false) != NET_OK) {
        print_string(P_ERROR, "Datagram: Can't init outgoing buffer");
        free_buffers();
        return NET_NO_RESOURCE;
    }
    // sequence_ is 0 here, because release_buffers has just restarted the numbers. Number 0 marks
    // a control datagram.
    unreliable_.prepare(NET_DGSEQUENCED | sequence_);
    read_buffer_ = new (std::nothrow) uint8_t[NET_DGREAD_SIZE];
    if (read_buffer_ == nullptr) {
        print_string(P_ERROR, "Datagram: Can't allocate reading buffer");
        free_buffers();
        return NET_NO_RESOURCE;
    }
    if (incoming_.allocate(size, true) != NET_OK) {
        print_string(P_ERROR, "Datagram: Can't allocate incoming buffer");
        free_buffers();
        return NET_NO_RESOURCE;
    }
    // Its bytes only when a datagram far ahead comes: most connections never see one.
    far_.reserve(size, true);
    // The clocks start now, but silence is only judged after arm_timeouts.
    last_send_ = sys_time();
    last_receive_ = last_send_;
    state = NET_SOCKET_USABLE;
    return NET_OK;
}

void DatagramSocket::release_buffers()
{
    // Only a socket that still has buffers flushes pending records and says goodbye.
    if (unreliable_.allocated()) {
        message_send();
        say_goodbye();
    }
    free_buffers();
}

void DatagramSocket::say_goodbye()
{
    // A plain peer knows no goodbye; a lost one hears none.
    if (!tagged_ || connect_state_ != NET_DGCONS_CONNECTED || state != NET_SOCKET_USABLE || open_writer_ != nullptr) {
        return;
    }
    // Each copy goes out in its own datagram, since any one of them may be lost.
    for (int i = 0; i < NET_DGGOODBYE_COPIES; ++i) {
        uint8_t record[NET_DGRECORD_HEADER];
        NetStreamOut writer;
        datagram_record_begin(&writer, record, sizeof record, NET_DGM_GOODBYE, 0);
        add_unreliable(record, writer.detach());
        send_unreliable();
    }
}

void DatagramSocket::free_buffers()
{
    // Every field goes back to its starting value. restart_numbers runs before far_ is released,
    // because forget_far reads far_'s state.
    timeouts_armed_ = false;
    awaiting_answer_ = false;
    tagged_ = false;
    peer_left_ = false;
    tag_keys_ = DatagramTagKeys{};
    round_trip_ = 0.0;
    round_trip_spread_ = 0.0;
    reliable_sends_ = 0;
    resent = 0;
    peer_ = NetAddress{};
    delivered_.clear();
    lost = 0;
    restart_numbers(0);
    connect_state_ = NET_DGCONS_DISCONNECTED;
    delete[] out_ring_;
    out_ring_ = nullptr;
    delete[] in_ring_;
    in_ring_ = nullptr;
    incoming_.release();
    far_.release();
    delete[] read_buffer_;
    read_buffer_ = nullptr;
    read_position_ = 0;
    write_position_ = 0;
    delete[] write_buffer_;
    write_buffer_ = nullptr;
    unreliable_.release();
    // The writer is detached last, because it wrote into write_buffer_, which has just been
    // deleted.
    if (open_writer_ != nullptr) {
        open_writer_->detach();
        open_writer_ = nullptr;
    }
}

void DatagramSocket::restart_numbers(uint32_t first_sequence)
{
    restart_sequence(first_sequence);
    next_reliable_ = 0;
    current_ = 0;
    expected_reliable_ = 0;
    slot_position_ = 0;
    ack_count_ = 0;
    copy_acks_ = 0;
    // acked_at_ starts at -NET_DGREACK_TIME. With a non-negative clock, the first copy of any id
    // is therefore acknowledged again at once.
    std::fill(std::begin(acked_at_), std::end(acked_at_), -NET_DGREACK_TIME);
}

void DatagramSocket::restart_sequence(uint32_t first_sequence)
{
    sequence_ = first_sequence;
    expected_sequence_ = first_sequence;
    forget_far();
}

void DatagramSocket::forget_far()
{
    // Only a held datagram is emptied; otherwise far_ is left as it is.
    if (far_.state == NET_DGBIS_READY) {
        far_.empty();
    }
}

void DatagramSocket::start_numbers(uint32_t own_sequence, uint32_t own_reliable, uint32_t peer_sequence,
                                   uint32_t peer_reliable)
{
    K_ASSERT(connect_state_ == NET_DGCONS_CONNECTED);
    K_ASSERT(ack_count_ == 0 && unacknowledged() == 0);
    // Both sequence numbers avoid 0, which marks a control datagram; reliable ids may be 0. The
    // caller must be connected, with nothing unacknowledged and no acks queued.
    sequence_ = own_sequence & NUMBER_MASK;
    if (sequence_ == 0) {
        sequence_ = 1;
    }
    expected_sequence_ = peer_sequence & NUMBER_MASK;
    if (expected_sequence_ == 0) {
        expected_sequence_ = 1;
    }
    next_reliable_ = own_reliable & NUMBER_MASK;
    expected_reliable_ = peer_reliable & NUMBER_MASK;
    // A held far datagram belongs to the old numbering, so it is forgotten. The header is then
    // prepared again with the new number.
    forget_far();
    unreliable_.prepare(NET_DGSEQUENCED | sequence_);
}

void DatagramSocket::start_tags(const DatagramTagKeys& keys)
{
    K_ASSERT(connect_state_ == NET_DGCONS_CONNECTED && !tagged_);
    // The unreliable buffer must hold only its header before keep_tail reserves the tag's room
    // behind it.
    K_ASSERT(unacknowledged() == 0 && unreliable_.fill == NET_DATAGRAM_HEADER);
    tagged_ = true;
    tag_keys_ = keys;
    // Nothing before the peer's first number is its own.
    newest_ = (expected_sequence_ - 1) & NUMBER_MASK;
    seen_.set();
    // The tag goes behind each datagram within the size the transport carries.
    unreliable_.keep_tail(NET_DGTAG_SIZE);
    for (int i = 0; i < NET_DGREL_BUFFERS; ++i) {
        out_ring_[i].keep_tail(NET_DGTAG_SIZE);
    }
}

int32_t DatagramSocket::payload_room() const
{
    // The room is the datagram size less the header and, once tagged, the tag, capped by the write
    // buffer.
    return std::min(datagram_size_ - NET_DATAGRAM_HEADER - (tagged_ ? NET_DGTAG_SIZE : 0), NET_DGWRITE_SIZE);
}

int DatagramSocket::send_buffer(DatagramBuffer& b)
{
    if (!tagged_) {
        return send_datagram(b.data, b.fill);
    }
    // The tag covers all fill bytes, header included. It is written little-endian, low half first,
    // into the tail that keep_tail reserved.
    const uint64_t tag = datagram_tag(tag_keys_.send, b.data, static_cast<size_t>(b.fill));
    write_le32(b.data + b.fill, static_cast<uint32_t>(tag));
    write_le32(b.data + b.fill + 4, static_cast<uint32_t>(tag >> 32));
    return send_datagram(b.data, b.fill + NET_DGTAG_SIZE);
}

bool DatagramSocket::verify_tag(int32_t* length) const
{
    const int32_t body = *length - NET_DGTAG_SIZE;
    // A body shorter than a header is refused before any tag bytes are read.
    if (body < NET_DATAGRAM_HEADER) {
        return false;
    }
    const uint8_t* const data = incoming_.data;
    const uint64_t tag = static_cast<uint64_t>(read_le32(data + body + 4)) << 32 | read_le32(data + body);
    if (tag != datagram_tag(tag_keys_.receive, data, static_cast<size_t>(body))) {
        return false;
    }
    *length = body;
    return true;
}

void DatagramSocket::arm_timeouts()
{
    timeouts_armed_ = true;
    // All three clocks start at the same moment, so silence, keepalives and the far-datagram quiet
    // time are measured from arming.
    last_send_ = sys_time();
    last_receive_ = last_send_;
    last_in_order_ = last_send_;
}

int DatagramSocket::reset(const NetAddress* address, bool connecting)
{
    if (!unreliable_.allocated()) {
        return NET_NOT_CONNECTED;
    }
    // A null address abandons a socket that is not yet connected: pending data is flushed, the
    // peer is forgotten, and numbering goes back to 0.
    if (address == nullptr) {
        if (connect_state_ == NET_DGCONS_CONNECTED) {
            print_string(P_ERROR, "Datagram: Reconnected not supported");
            return NET_NOT_MINE;
        }
        message_send();
        peer_ = NetAddress{};
        connect_state_ = NET_DGCONS_DISCONNECTED;
        restart_sequence(0);
        unreliable_.prepare(NET_DGSEQUENCED | sequence_);
        return NET_OK;
    }
    if (connect_state_ != NET_DGCONS_DISCONNECTED) {
        return NET_BUSY;
    }
    if (address->protocol != owner_->id) {
        return NET_MISMATCH;
    }
    // A connecting socket keeps sequence 0 for control datagrams and gets no rings yet. Otherwise
    // the socket becomes connected with both rings and numbers starting at 1.
    if (connecting) {
        restart_sequence(0);
        connect_state_ = NET_DGCONS_CONNECTING;
    } else {
        // Rings left over from an earlier connection make this busy; only free_buffers deletes
        // them.
        if (out_ring_ != nullptr || in_ring_ != nullptr) {
            return NET_BUSY;
        }
        // Only the records: a connection that is refused at once never uses their bytes.
        out_ring_ = new (std::nothrow) DatagramBuffer[NET_DGREL_BUFFERS];
        in_ring_ = new (std::nothrow) DatagramBuffer[NET_DGREL_BUFFERS];
        // Either nothrow new[] may fail. Both rings are deleted then (deleting a null pointer does
        // nothing), so neither is kept alone.
        const bool made = out_ring_ != nullptr && in_ring_ != nullptr;
        for (int i = 0; made && i < NET_DGREL_BUFFERS; ++i) {
            out_ring_[i].reserve(datagram_size_, false);
            in_ring_[i].reserve(datagram_size_, true);
        }
        if (!made) {
            delete[] out_ring_;
            out_ring_ = nullptr;
            delete[] in_ring_;
            in_ring_ = nullptr;
            return NET_NO_RESOURCE;
        }
        restart_numbers(1);
        // A new stream is live: nothing far ahead is followed at once.
        last_in_order_ = sys_time();
        connect_state_ = NET_DGCONS_CONNECTED;
    }
    peer_ = *address;
    // Whichever branch ran, the header now carries the new sequence_.
    unreliable_.prepare(NET_DGSEQUENCED | sequence_);
    return NET_OK;
}

int DatagramSocket::message_begin(NetStreamOut* writer, int id, int type)
{
    K_ASSERT(writer);
    K_ASSERT(id >= 0 && id < NET_MSGID_MAX);
    K_ASSERT(type == NET_STREAM_RELIABLE || type == NET_STREAM_UNRELIABLE);
    if (connect_state_ != NET_DGCONS_CONNECTED) {
        print_string(P_ERROR, "Datagram: Tried to write to an unconnected socket");
        return NET_NOT_CONNECTED;
    }
    if (open_writer_ != nullptr) {
        print_string(P_ERROR, "Datagram: message_begin() without message_end()");
        return NET_BUSY;
    }
    // A reliable record may spread over several buffers, so it gets the whole write buffer. An
    // unreliable record must fit one datagram's payload.
    const int32_t capacity = type == NET_STREAM_RELIABLE ? NET_DGWRITE_SIZE : payload_room();
    const int r = datagram_record_begin(writer, write_buffer_, capacity, type, id);
    if (r != 0) {
        print_string(P_ERROR, "Datagram: Can't write");
        return r;
    }
    // Only one writer may be open at a time. open_type_ tells message_end which path the record
    // takes.
    open_writer_ = writer;
    open_type_ = type;
    return NET_OK;
}

int DatagramSocket::message_end(NetStreamOut* writer)
{
    K_ASSERT(writer);
    // A different writer is refused, and the open one stays open.
    if (writer != open_writer_) {
        print_string(P_ERROR, "Datagram: NetStreamOut mismatch in message_end()");
        return NET_MISMATCH;
    }
    open_writer_ = nullptr;
    const int32_t bits = writer->detach();
    return open_type_ == NET_STREAM_RELIABLE ? add_reliable(write_buffer_, bits) : add_unreliable(write_buffer_, bits);
}

int DatagramSocket::add_unreliable(uint8_t* record, int32_t total_bits)
{
    // A connecting socket may still send unreliable records, so its control datagrams get out;
    // only a disconnected one is refused.
    if (connect_state_ == NET_DGCONS_DISCONNECTED || !unreliable_.allocated()) {
        return NET_NOT_CONNECTED;
    }
    // A negative bit count reports that the writer failed.
    if (total_bits < 0) {
        return NET_WRITE_FAILED;
    }
    if (total_bits < NET_DGRECORD_HEADER * 8 || total_bits > payload_room() * 8) {
        print_format(P_ERROR, "Datagram: Bad unreliable message length %d", total_bits);
        return NET_DAMAGED;
    }
    datagram_record_close(record, total_bits);
    // Bits round up to whole bytes: 13 bits take 2.
    const int32_t size = (total_bits + 7) / 8;
    if (size > unreliable_.free_bytes()) {
        // If the record does not fit, the current datagram goes out first. payload_room bounds the
        // record, so it fits the fresh buffer.
        send_unreliable();
    }
    unreliable_.append(record, size);
    return NET_OK;
}

int DatagramSocket::add_reliable(uint8_t* record, int32_t total_bits)
{
    if (connect_state_ != NET_DGCONS_CONNECTED) {
        return NET_NOT_CONNECTED;
    }
    if (total_bits < 0) {
        return NET_WRITE_FAILED;
    }
    if (total_bits < NET_DGRECORD_HEADER * 8 || total_bits >= NET_DGRELIABLE_MAXBITS) {
        print_format(P_ERROR, "Datagram: Bad reliable message length %d", total_bits);
        return NET_DAMAGED;
    }
    datagram_record_close(record, total_bits);
    const int32_t size = (total_bits + 7) / 8;
    // Room is counted from current_ up to the first buffer still awaiting acknowledgement. A
    // prepared buffer offers its free bytes; an acknowledged one offers a whole payload. If the
    // room is short, nothing is written, so a record is never queued in part.
    int64_t room = 0;
    for (int k = 0; k < NET_DGREL_BUFFERS; ++k) {
        const DatagramBuffer& b = out_ring_[(current_ + k) % NET_DGREL_BUFFERS];
        if (b.state == NET_DGBOS_FINISHED) {
            break;
        }
        room += b.state == NET_DGBOS_PREPARED ? b.free_bytes() : b.capacity - NET_DATAGRAM_HEADER;
    }
    if (room < size) {
        if (net_debug()) {
            print_string(P_DEBUG, "Datagram: Not enough reliable buffers free");
        }
        return NET_BUSY;
    }
    // Every buffer the record reaches gets its bytes before any is written.
    for (int k = 0, reached = 0; reached < size; ++k) {
        DatagramBuffer& b = out_ring_[(current_ + k) % NET_DGREL_BUFFERS];
        if (b.ensure_data() != NET_OK) {
            return NET_NO_RESOURCE;
        }
        reached += b.state == NET_DGBOS_PREPARED ? b.free_bytes() : b.capacity - NET_DATAGRAM_HEADER;
    }
    int32_t done = 0;
    // For example, a 1,000-byte record, with 300 bytes free in the current buffer and a free
    // buffer next: the first 300 bytes finish the current buffer and the other 700 open the next,
    // which stays prepared for more records.
    while (done < size) {
        DatagramBuffer& b = out_ring_[current_];
        K_ASSERT(b.state != NET_DGBOS_FINISHED);
        if (b.state == NET_DGBOS_ACKED) {
            // A free buffer takes the next reliable id only when it is first written.
            b.prepare(next_reliable_);
            next_reliable_ = (next_reliable_ + 1) & NUMBER_MASK;
        }
        const int32_t n = std::min(b.free_bytes(), size - done);
        b.append(record + done, n);
        done += n;
        if (b.free_bytes() == 0) {
            b.finish();
            current_ = (current_ + 1) % NET_DGREL_BUFFERS;
        }
    }
    return NET_OK;
}

void DatagramSocket::send_unreliable()
{
    // A datagram is sent only when connecting or connected and when it holds more than its header.
    // Either way, the buffer is prepared again.
    unreliable_.finish();
    if (connect_state_ != NET_DGCONS_DISCONNECTED && unreliable_.fill > NET_DATAGRAM_HEADER) {
        if (send_buffer(unreliable_) == NET_OK) {
            // The wire size counts the tag; the message size counts only the payload.
            count_message(NET_TRAFFIC_UNRELIABLE_OUT, unreliable_.fill + unreliable_.tail,
                          unreliable_.fill - NET_DATAGRAM_HEADER);
            // A datagram of nothing else costs the rate nothing at all.
            discount_rate(uncounted_ == unreliable_.fill - NET_DATAGRAM_HEADER ? unreliable_.fill + unreliable_.tail
                                                                              : uncounted_);
            last_send_ = sys_time();
        } else {
            print_string(P_DEBUG, "Datagram: Can't send unreliable message");
        }
        // Control datagrams keep number 0. Otherwise the number advances even when the send
        // failed.
        if (sequence_ != 0) {
            sequence_ = datagram_next_sequence(sequence_);
        }
    }
    unreliable_.prepare(NET_DGSEQUENCED | sequence_);
    uncounted_ = 0;
}

void DatagramSocket::send_due_reliable()
{
    const double now = sys_time();
    for (int i = 0; i < NET_DGREL_BUFFERS; ++i) {
        DatagramBuffer& b = out_ring_[i];
        // Only finished buffers whose time has come are sent.
        if (b.state != NET_DGBOS_FINISHED || b.time > now) {
            continue;
        }
        if (b.sends > 0) {
            ++resent;
        } else {
            // The first send is stamped, for round-trip timing and for the timeout in
            // check_silence.
            b.first_send = now;
        }
        ++b.sends;
        ++reliable_sends_;
        // The next send is timed by resend_delay, which grows with the count of sends.
        b.time = now + resend_delay(b.sends);
        if (net_debug()) {
            print_format(P_DEBUG2, "Datagram: Sending reliable %d", static_cast<int>(b.id));
        }
        if (send_buffer(b) == NET_OK) {
            count_message(NET_TRAFFIC_RELIABLE_OUT, b.fill + b.tail, b.fill - NET_DATAGRAM_HEADER);
            last_send_ = now;
        } else {
            print_string(P_DEBUG, "Datagram: Can't send reliable message");
        }
    }
}

int DatagramSocket::message_send()
{
    // With a writer open, nothing is flushed, so the open record stays whole.
    if (open_writer_ != nullptr || !unreliable_.allocated()) {
        return open_writer_ != nullptr ? NET_BUSY : NET_OK;
    }
    const bool connected = connect_state_ == NET_DGCONS_CONNECTED;
    if (connected && ack_count_ > 0) {
        uint8_t record[NET_DGRECORD_HEADER + 4 * NET_DGACK_MAX];
        NetStreamOut writer;
        datagram_record_begin(&writer, record, sizeof record, NET_DGM_ACK, ack_count_);
        // Acks are written newest first.
        for (int i = ack_count_ - 1; i >= 0; --i) {
            writer.write32(acks_[i]);
        }
        // Acknowledging copies again costs the peer's rate nothing: not even
        // the record's header when that is all the record holds.
        const int32_t uncounted = 4 * copy_acks_ + (copy_acks_ == ack_count_ ? NET_DGRECORD_HEADER : 0);
        if (add_unreliable(record, writer.detach()) == NET_OK) {
            uncounted_ += uncounted;
        }
        // The queued ids are cleared whether or not the record was added.
        ack_count_ = 0;
        copy_acks_ = 0;
    }
    send_unreliable();
    if (connected) {
        DatagramBuffer& b = out_ring_[current_];
        const int next = (current_ + 1) % NET_DGREL_BUFFERS;
        // A partly filled buffer is finished only when the next one is free. current_ thus moves
        // only onto a buffer that can take records; otherwise the partial buffer keeps collecting.
        if (b.state == NET_DGBOS_PREPARED && out_ring_[next].state == NET_DGBOS_ACKED) {
            b.finish();
            current_ = next;
        }
        send_due_reliable();
    }
    return NET_OK;
}

void DatagramSocket::receive()
{
    if (open_writer_ != nullptr) {
        print_string(P_WARNING, "Datagram: Writing while receiving");
    }
    receiving_ = true;
    // At most RECEIVE_BATCH datagrams are read per call. A carried socket reads from the
    // delivered_ queue instead of the system.
    for (int n = 0; n < RECEIVE_BATCH && state == NET_SOCKET_USABLE && incoming_.allocated(); ++n) {
        int32_t length = incoming_.capacity;
        NetAddress source{};
        const int r = carried_ ? take_delivered(incoming_.data, &length, &source)
                               : receive_datagram(incoming_.data, &length, &source);
        if (r == NET_NOTHING) {
            break;
        }
        if (r != NET_OK) {
            print_string(P_ERROR, "Datagram: Receive error");
            break;
        }
        // A length outside the buffer is dropped before anything looks at the bytes.
        if (length < 0 || length > incoming_.capacity) {
            ++dropped;
            continue;
        }
        // The owner may claim the datagram, for example as a connection request; it is then not
        // this socket's.
        if (owner_->route(this, source, incoming_.data, length)) {
            continue;
        }
        // Once connected, only the peer's address is accepted.
        if (connect_state_ == NET_DGCONS_CONNECTED && !owner_->address_equal(&source, &peer_)) {
            owner_->lines(DGLINE_SOURCE).print("Datagram: Unexpected source address %s",
                                               owner_->address_to_text(&source));
            ++dropped;
            continue;
        }
        // Before anything else: a datagram that is not the peer's touches no number, window, rate or time.
        if (tagged_ && !verify_tag(&length)) {
            ++unverified;
            ++dropped;
            continue;
        }
        // Unread unreliable bytes move to the front, so new records append behind them.
        if (open_writer_ == nullptr && read_position_ > 0) {
            compact_read_buffer();
        }
        uint32_t word = 0;
        if (!datagram_check(incoming_.data, length, &word)) {
            ++dropped;
            continue;
        }
        const uint8_t* const payload = incoming_.data + NET_DATAGRAM_HEADER;
        const int32_t payload_length = length - NET_DATAGRAM_HEADER;
        // The header word's NET_DGSEQUENCED bit picks the path; a reliable header passes its whole
        // word as the id.
        const bool accepted = (word & NET_DGSEQUENCED) != 0
                                  ? sequenced_path(word & NUMBER_MASK, payload, payload_length, source)
                                  : reliable_path(word, payload, payload_length);
        // Only accepted datagrams reset the silence clock, so copies and stale datagrams do not
        // keep a connection alive.
        if (accepted) {
            last_receive_ = sys_time();
        }
    }
    // Answers to what was read go out together.
    receiving_ = false;
    flush_datagrams();
    // A carried connection's read makes no system call; the listening
    // socket's receive, once a frame, reports the held lines for all of them.
    if (!carried_) {
        LineLimit::report_all_held();
    }
    // Silence is judged after this batch has been read, so just-received datagrams count.
    check_silence(sys_time());
}

void DatagramSocket::check_silence(double now)
{
    // The connection is lost in one of three ways: nothing accepted for NET_DGRECEIVE_TIMEOUT; an
    // expected answer missing after NET_DGANSWER_SENDS sends; or one reliable buffer
    // unacknowledged that long after its first send.
    if (!timeouts_armed_ || connect_state_ != NET_DGCONS_CONNECTED || state != NET_SOCKET_USABLE) {
        return;
    }
    if (now - last_receive_ > NET_DGRECEIVE_TIMEOUT) {
        print_string(P_WARNING, "Datagram: Connection timed out");
        state = NET_SOCKET_LOST;
        return;
    }
    for (int i = 0; i < NET_DGREL_BUFFERS; ++i) {
        const DatagramBuffer& b = out_ring_[i];
        if (b.state != NET_DGBOS_FINISHED || b.sends == 0) {
            continue;
        }
        if (awaiting_answer_ && b.sends >= NET_DGANSWER_SENDS && b.time <= now) {
            print_string(P_WARNING, "Datagram: The peer never answered - connection dropped");
            state = NET_SOCKET_LOST;
            return;
        }
        // A peer that keeps the line alive with keepalives but never takes
        // what is sent to it would have the datagram sent again for ever.
        if (now - b.first_send > NET_DGRECEIVE_TIMEOUT) {
            print_string(P_WARNING, "Datagram: Connection timed out (nothing acknowledged)");
            state = NET_SOCKET_LOST;
            return;
        }
    }
}

bool DatagramSocket::deliver(const uint8_t* data, int32_t length)
{
    // The queue is bounded by NET_DGCARRIED_MAX.
    if (delivered_.size() >= NET_DGCARRIED_MAX) {
        // So many wait only under a flood of copies of the peer's datagrams:
        // they are taken now (the copies dropped), so that the peer's own
        // still find room; its messages wait for the read at the tick.
        receive();
    }
    // If receive could not make room, or the length is negative, the datagram counts as dropped.
    if (delivered_.size() >= NET_DGCARRIED_MAX || length < 0) {
        ++dropped;
        return false;
    }
    delivered_.emplace_back(data, data + length);
    return true;
}

int DatagramSocket::take_delivered(uint8_t* buffer, int32_t* length, NetAddress* source)
{
    if (delivered_.empty()) {
        return NET_NOTHING;
    }
    const std::vector<uint8_t>& d = delivered_.front();
    // The datagram is cut to the buffer's length. The source is always the peer, since only the
    // peer's datagrams are carried here.
    const int32_t n = std::min(*length, static_cast<int32_t>(d.size()));
    std::copy_n(d.begin(), n, buffer);
    *length = n;
    *source = peer_;
    delivered_.pop_front();
    return NET_OK;
}

void DatagramSocket::compact_read_buffer()
{
    // For example, read at 40 and write at 100: 60 bytes move to the front, write becomes 60 and
    // read 0.
    const int32_t unread = write_position_ - read_position_;
    if (unread > 0) {
        std::memmove(read_buffer_, read_buffer_ + read_position_, static_cast<size_t>(unread));
    }
    write_position_ = unread;
    read_position_ = 0;
}

bool DatagramSocket::sequenced_path(uint32_t number, const uint8_t* payload, int32_t length,
                                    const NetAddress& source)
{
    // A tagged, connected socket takes the replay-window path for every numbered datagram.
    if (tagged_ && number != 0 && connect_state_ == NET_DGCONS_CONNECTED) {
        return tagged_sequenced_path(number, payload, length, source);
    }
    count_message(NET_TRAFFIC_UNRELIABLE_IN, length + NET_DATAGRAM_HEADER, length, false);
    if (number != 0 && connect_state_ == NET_DGCONS_CONNECTED) {
        const uint32_t ahead = datagram_ahead(number, expected_sequence_);
        // A number half the space or more ahead is behind. It counts as dropped only when it is
        // beyond the window behind, not when it is a late copy.
        if (ahead >= NUMBER_HALF) {
            print_string(P_DEBUG, "Datagram: Got a stale datagram");
            // A late duplicate lies just behind; one far behind is no datagram of the peer's.
            if (datagram_ahead(expected_sequence_, number) > NET_DGSEQUENCE_WINDOW) {
                ++dropped;
            }
            return false;
        }
        // Beyond the window ahead, the datagram is held as far. It opens the stream only if a
        // later one follows closely after a quiet spell.
        if (ahead > NET_DGSEQUENCE_WINDOW) {
            if (!follows_far(number)) {
                print_format(P_DEBUG, "Datagram: Too new sequenced datagram (%d)", static_cast<int>(ahead));
                ++dropped;
                hold_far(number, payload, length);
                return false;
            }
            // The peer's stream goes on past a long loss burst: the datagram
            // that opened it was the peer's after all, and goes first.
            --dropped;
            take_sequence(far_.id);
            count_taken(far_.fill + NET_DATAGRAM_HEADER);
            ++taken_;
            take_records(far_.id, far_.data, far_.fill, source);
        }
        // Taken now, or else not the peer's: its own stream goes on.
        forget_far();
        take_sequence(number);
        last_in_order_ = sys_time();
    }
    // A control datagram at a connected socket is not accepted. Its records are still parsed, but
    // take_records ignores them at a connected socket.
    const bool accepted = number != 0 || connect_state_ != NET_DGCONS_CONNECTED;
    if (accepted) {
        count_taken(length + NET_DATAGRAM_HEADER);
        ++taken_;
    }
    take_records(number, payload, length, source);
    // A control datagram at a connected socket carries nothing it takes.
    return accepted;
}

bool DatagramSocket::tagged_sequenced_path(uint32_t number, const uint8_t* payload, int32_t length,
                                           const NetAddress& source)
{
    // With tags every datagram is the peer's: a long loss burst is followed at once.
    const uint32_t ahead = datagram_ahead(number, newest_);
    // Bit i of seen_ marks newest_ minus i. With newest_ 100, number 103 shifts seen_ by 3 and
    // becomes newest_. Then 101 is 2 behind with its bit clear: it is taken late and the bit is
    // set. A copy of 101, or of 103 (0 behind), finds its bit set.
    const bool in_order = ahead != 0 && ahead < NUMBER_HALF;
    if (in_order) {
        // A jump of a whole window or more forgets every bit.
        seen_ = ahead < NET_DGREPLAY_WINDOW ? seen_ << ahead : std::bitset<NET_DGREPLAY_WINDOW>{};
        seen_.set(0);
        newest_ = number;
    } else {
        const uint32_t behind = datagram_ahead(newest_, number);
        if (behind >= NET_DGREPLAY_WINDOW) {
            print_string(P_DEBUG, "Datagram: Got a stale datagram");
            ++dropped;
            return false;
        }
        if (seen_.test(behind)) {
            ++replayed;
            return false;
        }
        seen_.set(behind);
    }
    count_message(NET_TRAFFIC_UNRELIABLE_IN, length + NET_DATAGRAM_HEADER, length, false);
    count_taken(length + NET_DATAGRAM_HEADER);
    ++taken_;
    if (in_order) {
        take_sequence(number);
        last_in_order_ = sys_time();
    } else {
        // The peer's own, only late: what it acknowledges still holds.
        ++late;
        // take_sequence counted this number lost when the gap opened, so the count goes back by
        // one, never below zero.
        lost = lost > 0 ? lost - 1 : 0;
    }
    // Late records still deliver acks and control, but their unreliable messages are skipped.
    take_records(number, payload, length, source, !in_order);
    return true;
}

bool DatagramSocket::follows_far(uint32_t number) const
{
    // A far datagram is followed only while one is held and after NET_DGQUIET_TIME with nothing in
    // order.
    if (far_.state != NET_DGBIS_READY || sys_time() - last_in_order_ < NET_DGQUIET_TIME) {
        return false;
    }
    const uint32_t after = datagram_ahead(number, far_.id);
    // The new number must come 1 to NET_DGFOLLOW_GAP after the held one, and the held one must lie
    // within NET_DGFOLLOW_RANGE of the expected number.
    return after > 0 && after <= NET_DGFOLLOW_GAP && datagram_ahead(far_.id, expected_sequence_) <= NET_DGFOLLOW_RANGE;
}

void DatagramSocket::hold_far(uint32_t number, const uint8_t* payload, int32_t length)
{
    const double now = sys_time();
    // A held datagram younger than NET_DGFOLLOW_HOLD is kept and the new one is forgotten; an
    // older one is replaced.
    if (far_.state == NET_DGBIS_READY && now - far_time_ < NET_DGFOLLOW_HOLD) {
        return;
    }
    if (far_.ensure_data() == NET_OK) {
        far_.empty();
        (void)far_.store(number, payload, length);
        far_time_ = now;
    }
}

void DatagramSocket::take_sequence(uint32_t number)
{
    // For example, expected 10 and number 13 count 3 lost, and 14 becomes expected. A number
    // behind counts nothing lost.
    const uint32_t missing = datagram_ahead(number, expected_sequence_);
    if (missing > 0 && missing < NUMBER_HALF) {
        print_format(P_DEBUG, "Datagram: %d datagram(s) lost", static_cast<int>(missing));
        lost = static_cast<int32_t>((static_cast<uint32_t>(lost) + missing) & NUMBER_MASK);
    }
    expected_sequence_ = datagram_next_sequence(number);
}

void DatagramSocket::take_records(uint32_t number, const uint8_t* payload, int32_t length,
                                  const NetAddress& source, bool late)
{
    int32_t offset = 0;
    DatagramRecord record{};
    int r;
    // datagram_next_record returns a positive value while records remain and a negative one on
    // damage, which is counted after the loop.
    while ((r = datagram_next_record(payload, length, &offset, &record)) > 0) {
        const bool connected = connect_state_ == NET_DGCONS_CONNECTED;
        switch (record.type) {
        case NET_STREAM_UNRELIABLE:
            // An unreliable message in a control datagram makes the whole rest of the datagram
            // dropped.
            if (number == 0) {
                owner_->lines(DGLINE_CONTROL_MESSAGE).print("Datagram: Message in a control datagram");
                ++dropped;
                return;
            }
            if (!connected || late) {
                break;
            }
            // Whole records, header included, are appended. One that would overflow is skipped
            // alone.
            if (write_position_ + record.size > NET_DGREAD_SIZE) {
                print_string(P_DEBUG, "Datagram: Read buffer overflow");
                break;
            }
            std::memcpy(read_buffer_ + write_position_, record.record, static_cast<size_t>(record.size));
            write_position_ += record.size;
            break;
        case NET_DGM_ACK:
            if (number == 0 || !connected) {
                print_string(P_DEBUG, "Datagram: Ack at disconnected");
                break;
            }
            // An ack record must carry exactly 32 bits per id.
            if (record.bits != 32 * record.parameter) {
                print_string(P_DEBUG, "Datagram: Damaged ack");
                ++dropped;
                break;
            }
            for (int i = 0; i < record.parameter; ++i) {
                acknowledge(read_le32(record.payload + 4 * i));
            }
            break;
        case NET_DGM_KEEPALIVE:
            break;
        case NET_DGM_GOODBYE:
            // Ours alone: to a plain connection it is a record of no known type.
            if (!tagged_ || number == 0 || !connected) {
                owner_->unknown_record(record.type);
                ++dropped;
                break;
            }
            peer_left_ = true;
            break;
        case NET_DGM_CONTROL:
            // Connection control is taken only in a control datagram at a socket not yet
            // connected.
            if (number != 0 || connected) {
                print_string(P_DEBUG, "Datagram: Connect at connected");
                break;
            }
            {
                NetStreamIn reader;
                // The reader is attached just for the owner's handler and detached after it.
                reader.attach(record.payload, record.bits);
                owner_->control(record.parameter, this, &source, &reader, record.bits);
                reader.detach();
            }
            break;
        default:
            owner_->unknown_record(record.type);
            ++dropped;
            break;
        }
    }
    if (r < 0) {
        owner_->lines(DGLINE_DAMAGED).print("Datagram: Damaged datagram received");
        ++dropped;
    }
}

double DatagramSocket::resend_delay(int32_t sends) const
{
    // Untagged connections, or ones with no measured round trip, resend at the fixed
    // NET_DGRESEND_TIME.
    if (!tagged_ || round_trip_ <= 0.0) {
        return NET_DGRESEND_TIME;
    }
    const double first = std::clamp(round_trip_ + 4.0 * round_trip_spread_, NET_DGRESEND_MIN, NET_DGRESEND_TIME);
    // For example, a round trip of 0.1 with a spread of 0.02 gives 0.18 (within the clamp). The
    // third send waits 0.18 × 4 = 0.72, and doubling stops at 16 times, capped by
    // NET_DGRESEND_TIME.
    return std::min(first * static_cast<double>(1 << std::min(sends - 1, 4)), NET_DGRESEND_TIME);
}

void DatagramSocket::seed_round_trip(double seconds)
{
    // A seed only counts when nothing has been measured yet.
    if (round_trip_ <= 0.0) {
        measure_round_trip(seconds);
    }
}

void DatagramSocket::measure_round_trip(double seconds)
{
    if (round_trip_ <= 0.0) {
        round_trip_ = seconds;
        round_trip_spread_ = seconds / 2.0;
        return;
    }
    // The spread uses the old round trip, so it is updated first. For example, 0.2 with a spread
    // of 0.05 and a sample of 0.3 gives a spread of 0.0625 and a round trip of 0.2125.
    round_trip_spread_ = 0.75 * round_trip_spread_ + 0.25 * std::abs(round_trip_ - seconds);
    round_trip_ = 0.875 * round_trip_ + 0.125 * seconds;
}

int DatagramSocket::unacknowledged() const
{
    int count = 0;
    // Without a ring, the count is zero.
    for (int i = 0; out_ring_ != nullptr && i < NET_DGREL_BUFFERS; ++i) {
        count += out_ring_[i].state == NET_DGBOS_FINISHED ? 1 : 0;
    }
    return count;
}

void DatagramSocket::acknowledge(uint32_t id)
{
    for (int i = 0; i < NET_DGREL_BUFFERS; ++i) {
        DatagramBuffer& b = out_ring_[i];
        // Ids that are unknown or already acknowledged are ignored.
        if (b.state == NET_DGBOS_FINISHED && b.id == id) {
            if (b.sends == 1) {
                // Only a datagram sent once tells which send the acknowledgement answers.
                measure_round_trip(sys_time() - b.first_send);
            }
            b.acknowledge();
            // Any acknowledgement counts as the answer check_silence waits for.
            awaiting_answer_ = false;
            if (net_debug()) {
                print_format(P_DEBUG2, "Datagram: Acked reliable %d", static_cast<int>(id));
            }
            return;
        }
    }
}

bool DatagramSocket::reliable_path(uint32_t id, const uint8_t* payload, int32_t length)
{
    if (connect_state_ != NET_DGCONS_CONNECTED) {
        count_message(NET_TRAFFIC_RELIABLE_IN, length + NET_DATAGRAM_HEADER, length, false);
        print_string(P_DEBUG, "Datagram: Reliable at unconnected");
        ++dropped;
        return false;
    }
    if (taken_before(id, length)) {
        // The peer missed the acknowledgement, or someone sends copies: it
        // is acknowledged again (no more often than a peer sends again), and
        // counts for nothing else.
        ++replayed;
        // Re-acks are throttled per slot of twice the ring's length: one per NET_DGREACK_TIME for
        // each id.
        const int slot = static_cast<int>(id % (2 * NET_DGREL_BUFFERS));
        if (acked_id_[slot] != id || sys_time() - acked_at_[slot] >= NET_DGREACK_TIME) {
            queue_ack(id, true);
        }
        return false;
    }
    const uint32_t ahead = datagram_ahead(id, expected_reliable_);
    count_message(NET_TRAFFIC_RELIABLE_IN, length + NET_DATAGRAM_HEADER, length, false);
    // The peer sends again only what its ring still holds: at most a ring's
    // length behind the window. Anything further off is not the peer's.
    if (ahead >= NET_DGREL_BUFFERS && datagram_ahead(expected_reliable_, id) > NET_DGREL_BUFFERS) {
        print_format(P_DEBUG, "Datagram: Too new reliable datagram (%d)", static_cast<int>(ahead));
        ++dropped;
        return false;
    }
    // An id within a ring of the expected one is stored in the slot its id selects.
    if (ahead < NET_DGREL_BUFFERS) {
        DatagramBuffer& slot = in_ring_[id % NET_DGREL_BUFFERS];
        if (length > slot.capacity) {
            print_string(P_DEBUG, "Datagram: Received too-long datagram");
            ++dropped;
            return false;
        }
        // Without bytes for the slot, nothing is stored or acknowledged.
        if (slot.ensure_data() != NET_OK) {
            // Not acknowledged: the peer sends it again.
            return false;
        }
        if (slot.store(id, payload, length) != NET_OK) {
            owner_->lines(DGLINE_DAMAGED_RELIABLE).print("Datagram: Damaged reliable datagram");
            ++dropped;
            return false;
        }
    }
    count_taken(length + NET_DATAGRAM_HEADER);
    ++taken_;
    // The ack is queued only after the payload is stored, so an acknowledged datagram is never one
    // that was lost here.
    queue_ack(id);
    return true;
}

bool DatagramSocket::taken_before(uint32_t id, int32_t length) const
{
    const uint32_t ahead = datagram_ahead(id, expected_reliable_);
    // Within the window, it is a copy only if the slot already holds that id, and when untagged,
    // the same length.
    if (ahead < NET_DGREL_BUFFERS) {
        // Without tags, another length under a stored id is damage, not a copy.
        const DatagramBuffer& slot = in_ring_[id % NET_DGREL_BUFFERS];
        return slot.state == NET_DGBIS_READY && slot.id == id && (tagged_ || slot.fill == length);
    }
    // Up to a ring behind the expected id, it was consumed already.
    return datagram_ahead(expected_reliable_, id) <= NET_DGREL_BUFFERS;
}

void DatagramSocket::queue_ack(uint32_t id, bool copy)
{
    // A tagged socket queues each id once per batch.
    if (tagged_ && std::find(acks_, acks_ + ack_count_, id) != acks_ + ack_count_) {
        return;
    }
    // Beyond NET_DGACK_MAX ids per batch, an id is not acknowledged and the peer sends it again.
    if (ack_count_ < NET_DGACK_MAX) {
        acks_[ack_count_++] = id;
        copy_acks_ += copy ? 1 : 0;
        const int slot = static_cast<int>(id % (2 * NET_DGREL_BUFFERS));
        acked_id_[slot] = id;
        acked_at_[slot] = sys_time();
    }
}

int32_t DatagramSocket::copy_stream(uint8_t* out, int32_t count, bool consume)
{
    int32_t done = 0;
    // The read starts at expected_reliable_ and slot_position_ and goes through slots with
    // consecutive ids, stopping at the first missing one. Without consume it only looks, and a
    // null out only counts the bytes.
    int32_t position = slot_position_;
    uint32_t id = expected_reliable_;
    for (int k = 0; k < NET_DGREL_BUFFERS && done < count; ++k, ++id) {
        DatagramBuffer& slot = in_ring_[id % NET_DGREL_BUFFERS];
        if (slot.state != NET_DGBIS_READY || slot.id != id) {
            break;
        }
        const int32_t n = std::min(slot.fill - position, count - done);
        if (out != nullptr && n > 0) {
            std::memcpy(out + done, slot.data + position, static_cast<size_t>(n));
        }
        done += n;
        position += n;
        if (position < slot.fill) {
            if (consume) {
                slot_position_ = position;
            }
            break;
        }
        // A fully read slot is emptied and the expected id moves on; a partly read one keeps its
        // position.
        if (consume) {
            slot.empty();
            expected_reliable_ = (id + 1) & NUMBER_MASK;
            slot_position_ = 0;
        }
        position = 0;
    }
    return done;
}

// -1 when the stream held a record that is not a reliable message (dropped).
int DatagramSocket::take_reliable_record()
{
    // Slots read to their end (or empty ones) make room first.
    for (int k = 0; k < NET_DGREL_BUFFERS; ++k) {
        DatagramBuffer& slot = in_ring_[expected_reliable_ % NET_DGREL_BUFFERS];
        // The loop stops at the first slot that is missing, holds another id, or still has unread
        // bytes.
        if (slot.state != NET_DGBIS_READY || slot.id != expected_reliable_ || slot_position_ < slot.fill) {
            break;
        }
        slot.empty();
        expected_reliable_ = (expected_reliable_ + 1) & NUMBER_MASK;
        slot_position_ = 0;
    }
    uint8_t head[NET_DGRECORD_HEADER];
    // The header is peeked at without consuming, so a record that has not fully arrived stays in
    // the ring.
    if (copy_stream(head, NET_DGRECORD_HEADER, false) < NET_DGRECORD_HEADER) {
        return 0;
    }
    // The record's bit count is the little-endian 16 bits after its type and id bytes.
    const int32_t size = datagram_record_size(read_le16(head + 2));
    if (copy_stream(nullptr, size, false) < size) {
        return 0;
    }
    // The record is consumed even when it is not reliable, so the stream moves past it.
    copy_stream(read_buffer_, size, true);
    if (head[0] != NET_STREAM_RELIABLE) {
        owner_->unknown_record(head[0]);
        ++dropped;
        return -1;
    }
    // The read buffer now holds just this record. read calls this only once the buffer is
    // exhausted.
    read_position_ = 0;
    write_position_ = size;
    return 1;
}

int DatagramSocket::read(NetStreamIn* reader, int* id, int32_t* length)
{
    K_ASSERT(reader);
    K_ASSERT(id);
    receive();
    if (connect_state_ != NET_DGCONS_CONNECTED) {
        print_string(P_ERROR, "Datagram: Tried to read from an unconnected socket");
        return NET_NOT_CONNECTED;
    }
    // Unreliable records already in the read buffer are read before the next reliable record is
    // fetched.
    if (read_position_ >= write_position_) {
        read_position_ = 0;
        write_position_ = 0;
        const int taken = take_reliable_record();
        if (taken == 0) {
            // A goodbye closes the socket only after every reliable record before it has been
            // read.
            if (peer_left_ && state == NET_SOCKET_USABLE) {
                state = NET_SOCKET_CLOSED;
            }
            return NET_NOTHING;
        }
        if (taken < 0) {
            return NET_DAMAGED;
        }
    }
    const uint8_t* const record = read_buffer_ + read_position_;
    const int32_t bits = read_le16(record + 2);
    // Byte 0 gives the stream type, byte 1 the id, and bytes 2 and 3 the bit count; the payload
    // follows.
    read_position_ += datagram_record_size(bits);
    *id = record[1];
    read_stream = record[0];
    if (length != nullptr) {
        *length = bits;
    }
    record_message(record + NET_DGRECORD_HEADER, record[1], bits);
    reader->attach(record + NET_DGRECORD_HEADER, bits);
    return NET_OK;
}

void DatagramSocket::keepalive()
{
    if (!timeouts_armed_ || connect_state_ != NET_DGCONS_CONNECTED) {
        return;
    }
    const double now = sys_time();
    // No keepalive goes out while a writer is open. send_unreliable also sends any records already
    // waiting.
    if (open_writer_ == nullptr && now - last_send_ > NET_DGKEEPALIVE_TIME) {
        uint8_t record[NET_DGRECORD_HEADER];
        NetStreamOut writer;
        datagram_record_begin(&writer, record, sizeof record, NET_DGM_KEEPALIVE, 0);
        add_unreliable(record, writer.detach());
        if (net_debug()) {
            print_string(P_DEBUG, "Datagram: Sending a keepalive");
        }
        send_unreliable();
    }
    // last_send_ moves only on a successful send, so this catches sends that keep failing.
    if (state == NET_SOCKET_USABLE && now - last_send_ > NET_DGSEND_TIMEOUT) {
        print_string(P_WARNING, "Datagram: Connection timed out (can't send)");
        state = NET_SOCKET_LOST;
    }
    check_silence(now);
}
