/*
 * Caches values, either zero-terminated texts or binary blocks of block_length bytes, so that each
 * client is sent a block's data only until it has confirmed it. Blocks form a singly linked list
 * from head, most recently used first. Each block keeps one mark per client with its last send
 * ticks and a known flag. write finds the block through match, then writes a 1-bit flag, the block
 * index in ibits bits and, when the flag is set, the data. Once every block is in use, a new value
 * takes the last block, and every client's mark on it is forgotten.
 */
#include "net/net_scache.h"

#include "core/compare_nocase.h"
#include "core/kassert.h"
#include "core/print.h"
#include "net/net_cache_widths.h"
#include "net/net_defs.h"
#include "net/net_stream_out.h"

#include <cstring>
#include <new>

NetSCache::~NetSCache()
{
    clear();
}

void NetSCache::clear()
{
    delete[] block;
    delete[] data_area;
    delete[] mark_area;
    block = nullptr;
    data_area = nullptr;
    mark_area = nullptr;
    blocks = 0;
    block_length = 0;
    clients = 0;
    head = -1;
}

int NetSCache::create(int32_t n, int32_t c, int32_t len, int is_binary)
{
    K_ASSERT(n > 0);
    K_ASSERT(c > 0);
    K_ASSERT(len > 0);
    clear();
    const int64_t data_bytes = static_cast<int64_t>(n) * len;
    const int64_t marks = static_cast<int64_t>(n) * c;
    // The sizes are multiplied in 64 bits and refused past INT32_MAX, so no allocation size wraps.
    if (data_bytes > INT32_MAX || marks > INT32_MAX / static_cast<int64_t>(sizeof(ClientMark))) {
        return NET_NO_RESOURCE;
    }
    block = new (std::nothrow) Block[static_cast<size_t>(n)];
    data_area = new (std::nothrow) uint8_t[static_cast<size_t>(data_bytes)];
    mark_area = new (std::nothrow) ClientMark[static_cast<size_t>(marks)];
    if (block == nullptr || data_area == nullptr || mark_area == nullptr) {
        clear();
        return NET_NO_RESOURCE;
    }
    blocks = n;
    clients = c;
    block_length = len;
    binary = is_binary;
    for (int64_t i = 0; i < marks; ++i) {
        forget(mark_area[i]);
    }
    // Blocks start chained 0 to n-1 with no data; a null data pointer marks a free block.
    for (int32_t i = 0; i < n; ++i) {
        block[i].next = i + 1 < n ? i + 1 : -1;
        block[i].data = nullptr;
        block[i].mark = mark_area + static_cast<int64_t>(i) * c;
    }
    head = 0;
    return NET_OK;
}

int NetSCache::reset_client(int32_t client)
{
    if (blocks == 0) {
        return NET_NOT_CONNECTED;
    }
    K_ASSERT(client >= 0 && client < clients);
    for (int32_t i = 0; i < blocks; ++i) {
        forget(block[i].mark[client]);
    }
    return NET_OK;
}

void NetSCache::forget(ClientMark& m)
{
    for (int32_t& t : m.sent) {
        t = -1;
    }
    m.known = 0;
}

void NetSCache::confirm(ClientMark& m, int32_t tick)
{
    // known stays set until forget; a negative tick never matches, since forgotten send slots hold
    // -1.
    if (m.known || tick < 0) {
        return;
    }
    for (const int32_t t : m.sent) {
        if (t == tick) {
            m.known = 1;
            return;
        }
    }
}

// Keeps the newest ticks: an acknowledgement comes about a round trip later.
void NetSCache::note_sent(ClientMark& m, int32_t tick)
{
    // A second send on the same tick is not noted twice, so it does not push out an older tick.
    if (m.sent[0] == tick) {
        return;
    }
    for (int k = SENT_TICKS - 1; k > 0; --k) {
        m.sent[k] = m.sent[k - 1];
    }
    m.sent[0] = tick;
}

void NetSCache::acknowledge(int32_t client, int32_t tick)
{
    if (blocks == 0) {
        return;
    }
    K_ASSERT(client >= 0 && client < clients);
    for (int32_t i = 0; i < blocks; ++i) {
        if (block[i].data != nullptr) {
            confirm(block[i].mark[client], tick);
        }
    }
}

// Texts that differ only in the case of A-Z share a block.
bool NetSCache::holds(const Block& b, const void* value) const
{
    if (binary) {
        return std::memcmp(b.data, value, static_cast<size_t>(block_length)) == 0;
    }
    return compare_nocase(reinterpret_cast<const char*>(b.data), static_cast<const char*>(value)) == 0;
}

void NetSCache::move_to_head(int32_t index, int32_t previous)
{
    // previous is -1 only when index is already the head.
    if (previous < 0) {
        return;
    }
    block[previous].next = block[index].next;
    block[index].next = head;
    head = index;
}

int NetSCache::match(int32_t client, int32_t tick, int32_t ctick, const void* value, int* data_needed,
                     int32_t* index)
{
    K_ASSERT(value);
    K_ASSERT(tick >= ctick);
    if (blocks == 0) {
        return NET_NOT_CONNECTED;
    }
    K_ASSERT(client >= 0 && client < clients);
    const char* const text = static_cast<const char*>(value);
    // A text needs room for its terminator: "abc" needs a block_length of at least 4.
    if (!binary && std::strlen(text) >= static_cast<size_t>(block_length)) {
        return NET_MISMATCH;
    }
    int32_t previous = -1;
    int32_t i = head;
    for (;;) {
        Block& b = block[i];
        // Used blocks are always moved to the head, so free ones lie behind them; reaching a free
        // block or the tail ends the search.
        if (b.data == nullptr || b.next < 0) {
            const bool fresh = b.data == nullptr;
            if (!fresh) {
                if (holds(b, value)) {
                    break;
                }
                print_string(P_DEBUG, "NetSCache: killing last block");
                for (int32_t c = 0; c < clients; ++c) {
                    forget(b.mark[c]);
                }
            } else {
                b.data = data_area + static_cast<int64_t>(i) * block_length;
            }
            if (binary) {
                std::memcpy(b.data, value, static_cast<size_t>(block_length));
            } else {
                std::memset(b.data, 0, static_cast<size_t>(block_length));
                std::memcpy(b.data, text, std::strlen(text));
            }
            // Only this client's send is noted; the other clients have no tick for the fresh data
            // yet.
            note_sent(b.mark[client], tick);
            move_to_head(i, previous);
            *data_needed = 1;
            *index = i;
            return NET_OK;
        }
        if (holds(b, value)) {
            break;
        }
        previous = i;
        i = b.next;
    }
    // A block that holds the value already.
    Block& b = block[i];
    move_to_head(i, previous);
    ClientMark& m = b.mark[client];
    confirm(m, ctick);
    // While the client has not confirmed the block, each send is noted, so an acknowledgement of
    // any of the last SENT_TICKS sends confirms it.
    if (!m.known) {
        note_sent(m, tick);
    }
    *data_needed = m.known ? 0 : 1;
    *index = i;
    return NET_OK;
}

int NetSCache::write(int32_t client, int32_t tick, int32_t ctick, const void* value, NetStreamOut* stream, int ibits,
                     int dbits)
{
    K_ASSERT(value);
    K_ASSERT(stream);
    // The widths are checked before match, so a refused call leaves the list order and the marks
    // unchanged.
    const int widths = net_cache_check_widths("NetSCache", binary, blocks, block_length, ibits, dbits);
    if (widths != NET_OK) {
        return widths;
    }
    int needed = 0;
    int32_t index = 0;
    const int r = match(client, tick, ctick, value, &needed, &index);
    if (r != NET_OK) {
        print_string(P_ERROR, "NetSCache: Can't match - not initialized?");
        return r;
    }
    K_ASSERT(index < blocks);
    int w = stream->write_bits(needed ? 1 : 0, 1);
    if (w == 0) {
        w = stream->write_bits(static_cast<uint32_t>(index), ibits);
    }
    if (w == 0 && needed) {
        const uint8_t* const data = block[index].data;
        w = binary ? stream->write_data(data, dbits) : stream->write_string(reinterpret_cast<const char*>(data));
    }
    if (w != 0) {
        print_string(P_ERROR, "NetSCache: Can't write");
        return NET_WRITE_FAILED;
    }
    return NET_OK;
}
