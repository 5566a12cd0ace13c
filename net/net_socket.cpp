/*
 * Implements what every connection shares: per-class traffic counters, the byte count a peer's
 * data rate is measured by, and recording of received messages into a file. A recording runs
 * record_start, then one record_message per message, then record_stop, which the destructor calls.
 * record_start writes a 24-byte head whose last word, the data length, stays 0 until record_stop
 * rewrites it. The peer queries answer false here, as for a socket with no remote peer.
 */
#include "net/net_socket.h"

#include "core/byte_order.h"
#include "core/kassert.h"
#include "core/numerics.h"
#include "core/print.h"
#include "fsys/stdio2.h"
#include "net/net_protocol.h"

NetSocket::NetSocket(NetProtocol* owner) : protocol(owner)
{
    clear_stats();
}

NetSocket::~NetSocket()
{
    // The protocol must have detached the socket first; UDPSocket's destructor clears protocol
    // before this runs.
    K_ASSERT(!protocol);
    // Finishes an open recording, so a socket destroyed while recording still gets its end mark
    // and data length.
    record_stop();
}

void NetSocket::clear_stats(NetTraffic* counters)
{
    for (int i = 0; i < NET_TRAFFIC_COUNTERS; ++i) {
        counters[i] = NetTraffic{};
    }
}

int64_t NetSocket::take_rate_bytes()
{
    const int64_t n = rate_bytes_;
    rate_bytes_ = 0;
    return n;
}

void NetSocket::count_message(int counter, int32_t bytes, int32_t payload_bytes, bool counted)
{
    // A sent message always counts for the rate; a received one only when counted is true, and
    // count_taken adds it later otherwise.
    const bool received = counter == NET_TRAFFIC_RELIABLE_IN || counter == NET_TRAFFIC_UNRELIABLE_IN;
    if (counted || !received) {
        rate_bytes_ += bytes;
    }
    NetTraffic& t = traffic[counter];
    t.messages = wrap_add(t.messages, 1);
    t.bytes = wrap_add(t.bytes, bytes);
    // largest follows payload bytes, not the datagram bytes counted above.
    if (payload_bytes > t.largest) {
        t.largest = payload_bytes;
    }
}

int NetSocket::record_start(const char* name)
{
    K_ASSERT(name);
    // One recording at a time: a second start leaves the open file untouched.
    if (record_file != nullptr) {
        return NET_BUSY;
    }
    std::FILE* const f = open_for_write(name, STDIO2_BINARY);
    if (f == nullptr) {
        return NET_NO_RESOURCE;
    }
    // Six little-endian words: two tags, a chunk length of 4, the version, the DATA tag, and a
    // data length of 0 that record_stop rewrites at byte 20.
    uint8_t head[24];
    write_le32(head + 0, make_tag("SVCR"));
    write_le32(head + 4, make_tag("HEAD"));
    write_le32(head + 8, 4);
    write_le32(head + 12, VCR_VERSION);
    write_le32(head + 16, make_tag("DATA"));
    write_le32(head + 20, 0);
    // On a short write the file is closed and the socket stays not recording.
    if (std::fwrite(head, 1, sizeof head, f) != sizeof head) {
        std::fclose(f);
        return NET_NO_RESOURCE;
    }
    record_file = f;
    recorded = 0;
    return NET_OK;
}

int NetSocket::record_message(const uint8_t* payload, int id, int32_t length)
{
    if (record_file == nullptr) {
        return NET_OK;
    }
    K_ASSERT(payload);
    K_ASSERT(id >= 0 && id < NET_MSGID_MAX);
    K_ASSERT(length >= 0 && length < 65536);
    uint8_t head[VCR_RECORD_HEAD_BYTES];
    head[0] = static_cast<uint8_t>(id);
    write_le16(head + 1, static_cast<uint16_t>(length));
    // length is in bits and the payload is stored in whole bytes: 13 bits take 2 bytes, 0 bits
    // none, so that record adds 3 + 2 = 5 to recorded.
    const size_t bytes = (static_cast<size_t>(length) + 7) / 8;
    std::fwrite(head, 1, sizeof head, record_file);
    const size_t written = bytes == 0 ? 0 : std::fwrite(payload, 1, bytes, record_file);
    recorded += static_cast<uint32_t>(VCR_RECORD_HEAD_BYTES + bytes);
    return written < bytes ? NET_WRITE_FAILED : NET_OK;
}

void NetSocket::record_stop()
{
    if (record_file == nullptr) {
        return;
    }
    uint8_t mark[VCR_END_MARK_BYTES + 3] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    recorded += VCR_END_MARK_BYTES;
    // Pads the file to a multiple of 4 without counting the padding: with recorded 13 after the
    // mark, padding is 3 and 7 + 3 bytes of mark are written, which the three extra zeros allow.
    const size_t padding = (4 - (recorded & 3)) & 3;
    std::fwrite(mark, 1, VCR_END_MARK_BYTES + padding, record_file);
    uint8_t length[4];
    write_le32(length, recorded);
    // When the seek fails the head keeps a data length of 0.
    if (std::fseek(record_file, VCR_DATA_LENGTH_OFFSET, SEEK_SET) == 0) {
        std::fwrite(length, 1, sizeof length, record_file);
    }
    std::fclose(record_file);
    record_file = nullptr;
}

bool NetSocket::plain_form() const
{
    return protocol != nullptr && protocol->plain_form(this);
}

bool NetSocket::peer_host(NetAddress*) const
{
    return false;
}

bool NetSocket::peer_info(NetPeerInfo*) const
{
    return false;
}
