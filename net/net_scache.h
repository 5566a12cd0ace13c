#pragma once
// Server side of a block cache: sends a small value (a text or a fixed
// number of bits) to each client once, and afterwards only its index.
#include <cstdint>

class NetStreamOut;

class NetSCache {
public:
    // Updates travel unreliably and a client acknowledges only the newest it
    // got, so an acknowledged tick proves nothing about the updates before
    // it. A client knows a block only once it acknowledged the very tick of
    // an update that carried the block's data.
    static constexpr int SENT_TICKS = 4;
    struct ClientMark {
        int32_t sent[SENT_TICKS]; // ticks of the latest updates that carried the data, -1 where none
        int32_t known;            // 1 once one of them was acknowledged
    };
    struct Block {
        int32_t next = -1;            // next block in recency order, -1 after the last
        uint8_t* data = nullptr;      // null until the block is first used
        ClientMark* mark = nullptr;   // one a client
    };

    NetSCache() = default;
    ~NetSCache();
    NetSCache(const NetSCache&) = delete;
    NetSCache& operator=(const NetSCache&) = delete;

    // 0, or 3 when memory runs out.
    int create(int32_t blocks, int32_t clients, int32_t block_length, int binary);
    void clear();
    // Forgets what one client was sent: 0, or 4 when not created.
    int reset_client(int32_t client);
    // Finds or assigns the block of a value: 0, 4 when not created, 5 for
    // a text too long for a block.
    int match(int32_t client, int32_t tick, int32_t ctick, const void* value, int* data_needed, int32_t* index);
    // Writes one reference: 0, 5 when the widths are wrong, the result of
    // match when it fails, 1 when the stream fails.
    int write(int32_t client, int32_t tick, int32_t ctick, const void* value, NetStreamOut* stream, int ibits,
              int dbits);
    // The client acknowledged the update of this tick: it holds every block
    // whose data that update carried.
    void acknowledge(int32_t client, int32_t tick);

    int32_t block_count() const { return blocks; }

private:
    bool holds(const Block& b, const void* value) const;
    void move_to_head(int32_t index, int32_t previous);
    static void forget(ClientMark& m);
    static void confirm(ClientMark& m, int32_t tick);
    static void note_sent(ClientMark& m, int32_t tick);

    Block* block = nullptr;
    uint8_t* data_area = nullptr;
    ClientMark* mark_area = nullptr;
    int32_t blocks = 0;
    int32_t block_length = 0;
    int32_t clients = 0;
    int binary = 0;
    int32_t head = -1;
};
