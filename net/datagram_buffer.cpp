/*
 * Holds the bytes of one datagram and the state of its slot. allocate sets capacity and a free
 * state at once; reserve does the same without memory, which ensure_data allocates on first use.
 * Outgoing buffers go prepare, then append calls, then finish. Incoming buffers take one payload
 * through store until empty clears them. keep_tail moves bytes out of the capacity into tail, and
 * ensure_data allocates both.
 */
#include "net/datagram_buffer.h"

#include "core/byte_order.h"
#include "core/kassert.h"
#include "core/timer.h"
#include "net/datagram_wire.h"
#include "net/net_defs.h"

#include <cstring>
#include <new>

int DatagramBuffer::allocate(int32_t bytes, bool incoming)
{
    K_ASSERT(bytes >= NET_DATAGRAM_HEADER);
    // Frees any earlier block first; since release also zeroes tail, a buffer allocated here has
    // no tail room.
    release();
    data = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (data == nullptr) {
        return NET_NO_RESOURCE;
    }
    capacity = bytes;
    fill = 0;
    id = 0;
    time = 0.0;
    state = incoming ? NET_DGBIS_EMPTY : NET_DGBOS_ACKED;
    return NET_OK;
}

void DatagramBuffer::reserve(int32_t bytes, bool incoming)
{
    K_ASSERT(bytes >= NET_DATAGRAM_HEADER);
    release();
    capacity = bytes;
    id = 0;
    time = 0.0;
    state = incoming ? NET_DGBIS_EMPTY : NET_DGBOS_ACKED;
}

int DatagramBuffer::ensure_data()
{
    if (data == nullptr) {
        // The tail counts too: reserve(1408) followed by keep_tail(8) leaves capacity 1400 and
        // tail 8, so 1408 bytes are allocated.
        data = new (std::nothrow) uint8_t[static_cast<size_t>(capacity + tail)];
    }
    return data != nullptr ? NET_OK : NET_NO_RESOURCE;
}

void DatagramBuffer::release()
{
    delete[] data;
    data = nullptr;
    capacity = 0;
    tail = 0;
    fill = 0;
    state = 0;
}

void DatagramBuffer::keep_tail(int32_t bytes)
{
    K_ASSERT(bytes >= 0 && capacity - bytes >= fill && capacity - bytes >= NET_DATAGRAM_HEADER);
    capacity -= bytes;
    tail += bytes;
}

void DatagramBuffer::prepare(uint32_t header_id)
{
    K_ASSERT(data);
    id = header_id;
    write_le32(data, header_id);
    write_le32(data + 4, 0);
    fill = NET_DATAGRAM_HEADER;
    state = NET_DGBOS_PREPARED;
    time = sys_time();
    sends = 0;
}

void DatagramBuffer::append(const uint8_t* bytes, int32_t count)
{
    K_ASSERT(count >= 0 && count <= free_bytes());
    if (count > 0) {
        std::memcpy(data + fill, bytes, static_cast<size_t>(count));
        fill += count;
    }
}

void DatagramBuffer::finish()
{
    // The length field excludes the header: a fill of the header size plus 100 writes 100.
    write_le32(data + 4, static_cast<uint32_t>(fill - NET_DATAGRAM_HEADER));
    state = NET_DGBOS_FINISHED;
}

int DatagramBuffer::store(uint32_t header_id, const uint8_t* payload, int32_t count)
{
    K_ASSERT(count >= 0 && count <= capacity);
    // A ready buffer keeps its first copy, and a repeat is only compared by length.
    if (state == NET_DGBIS_READY) {
        if (fill != count) {
            // The caller says so: a peer can send such duplicates at will.
            return NET_DAMAGED;
        }
        return NET_OK;
    }
    id = header_id;
    if (count > 0) {
        std::memcpy(data, payload, static_cast<size_t>(count));
    }
    fill = count;
    state = NET_DGBIS_READY;
    return NET_OK;
}

void DatagramBuffer::empty()
{
    fill = 0;
    state = NET_DGBIS_EMPTY;
}
