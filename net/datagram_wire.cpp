/*
 * Reads and writes the little-endian wire form of a datagram. A header's first word is the id and
 * its second the payload length. Records each open with type, parameter and a 16-bit bit count. A
 * trailer at the datagram's end holds nonce, sequence, reliable id, a 64-bit cookie and a closing
 * magic word. A record is opened by datagram_record_begin, filled through the writer, then sealed
 * by datagram_record_close; datagram_next_record walks records back.
 */
#include "net/datagram_wire.h"

#include "core/byte_order.h"
#include "core/print.h"
#include "net/net_stream_out.h"

bool datagram_check(const uint8_t* data, int32_t length, uint32_t* id)
{
    if (length < NET_DATAGRAM_HEADER) {
        print_format(P_DEBUG, "Datagram: Bad length (%d, expected %d", length, NET_DATAGRAM_HEADER);
        return false;
    }
    const uint32_t payload = read_le32(data + 4);
    // Widened to 64 bits so a payload field near 2^32 cannot wrap when the header is added; the
    // length must match exactly, so trailing bytes are refused as well as missing ones.
    if (static_cast<uint64_t>(length) != static_cast<uint64_t>(payload) + NET_DATAGRAM_HEADER) {
        const int64_t expected = static_cast<int64_t>(payload) + NET_DATAGRAM_HEADER;
        print_format(P_DEBUG, "Datagram: Bad length (%d, expected %lld", length, static_cast<long long>(expected));
        return false;
    }
    *id = read_le32(data);
    return true;
}

int datagram_next_record(const uint8_t* payload, int32_t length, int32_t* offset, DatagramRecord* record)
{
    const int32_t left = length - *offset;
    // 0 means the payload is used up; -1 means a record header or body is cut short, and offset is
    // then left where it was.
    if (left <= 0) {
        return 0;
    }
    if (left < NET_DGRECORD_HEADER) {
        return -1;
    }
    const uint8_t* const head = payload + *offset;
    record->type = head[0];
    record->parameter = head[1];
    record->bits = read_le16(head + 2);
    record->record = head;
    record->payload = head + NET_DGRECORD_HEADER;
    record->size = datagram_record_size(record->bits);
    if (record->size > left) {
        return -1;
    }
    *offset += record->size;
    return 1;
}

int datagram_record_begin(NetStreamOut* writer, uint8_t* bytes, int32_t capacity, int type, int parameter)
{
    writer->attach(bytes, capacity);
    int r = writer->write8(static_cast<uint32_t>(type));
    if (r == 0) {
        r = writer->write8(static_cast<uint32_t>(parameter));
    }
    if (r == 0) {
        // The bit count starts as zero and is filled in by datagram_record_close once the record's
        // length is known.
        r = writer->write16(0);
    }
    if (r != 0) {
        writer->detach();
    }
    return r;
}

void datagram_record_close(uint8_t* record, int32_t total_bits)
{
    // total_bits counts the record header too; only the bits after it are stored, cut to 16 bits.
    write_le16(record + 2, static_cast<uint16_t>(total_bits - NET_DGRECORD_HEADER * 8));
}

void datagram_trailer_write(uint8_t* out, const DatagramTrailer& trailer)
{
    write_le32(out, trailer.nonce);
    write_le32(out + 4, trailer.sequence);
    write_le32(out + 8, trailer.reliable);
    write_le32(out + 12, static_cast<uint32_t>(trailer.cookie));
    write_le32(out + 16, static_cast<uint32_t>(trailer.cookie >> 32));
    write_le32(out + 20, NET_DGTRAILER_MAGIC);
}

bool datagram_trailer_read(const uint8_t* bytes, int32_t length, DatagramTrailer* trailer)
{
    if (length < NET_DGTRAILER_SIZE) {
        return false;
    }
    // Without the magic word in the last four bytes, the datagram counts as having no trailer.
    const uint8_t* const t = bytes + length - NET_DGTRAILER_SIZE;
    if (read_le32(t + 20) != NET_DGTRAILER_MAGIC) {
        return false;
    }
    trailer->nonce = read_le32(t);
    trailer->sequence = read_le32(t + 4);
    trailer->reliable = read_le32(t + 8);
    trailer->cookie = static_cast<uint64_t>(read_le32(t + 16)) << 32 | read_le32(t + 12);
    return true;
}
