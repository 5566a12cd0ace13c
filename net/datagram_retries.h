#pragma once
// The addresses whose connection requests were dropped unanswered lately.
// A real client asks again within a second or two from the same address;
// a flood of forged requests comes from ever other addresses, which seldom
// come back while they are remembered. So a request that comes again may be
// answered beyond the budget of strangers' answers. The memory is a table of
// fixed size, taken at the first drop: under a flood, newer drops take the
// places of older ones: a table of 2^20 places keeps four drops in five for
// a second at 250,000 a second. It lies in large pages, so that a look-up
// costs one miss of the cache and none of the address translation.
#include "core/reserved_memory.h"
#include "net/net_protocol.h"

#include <cstdint>

// Seconds for which a dropped request is remembered: a client asks again
// after one, and a request or two of it may be lost.
constexpr double DGLINK_RETRY_WINDOW = 3.0;
constexpr int DGLINK_RETRY_BITS = 20;

class DatagramRetries {
public:
    // keys: the hash's, from the system's random source (tests give fixed ones).
    explicit DatagramRetries(uint32_t (*random_source)());

    // The hash of key; its place in the table is fetched into the cache
    // meanwhile, so that the work before came_again hides the fetch.
    uint64_t look_up(const NetAddress& key) const;
    // Whether a request of the address whose look_up gave hash was dropped
    // within DGLINK_RETRY_WINDOW before engine time now: it is forgotten then.
    // When not, this request is remembered as dropped at now.
    bool came_again(uint64_t hash, double now);
    // Remembers a dropped request of the address whose look_up gave hash at engine time now.
    void dropped(uint64_t hash, double now);

private:
    uint64_t hash(const NetAddress& key) const;

    uint64_t keys_[5] = {};
    ReservedBlock block_;
    uint32_t* slots_ = nullptr; // fingerprint << 12 | eighths of a second, modulo 4,096; 0 empty
};
