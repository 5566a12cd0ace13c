/*
 * Remembers addresses whose connection requests were dropped, in a table of 2^DGLINK_RETRY_BITS
 * 32-bit slots. The table is reserved at the first drop and indexed by the low bits of a keyed
 * hash. Each slot packs a 20-bit fingerprint from the hash's high bits over a 12-bit stamp of
 * eighths of a second. look_up hashes the address and prefetches its slot; came_again or dropped
 * then take that same hash.
 */
#include "net/datagram_retries.h"

#include <cstring>

namespace {

constexpr uint32_t STAMP_BITS = 12;
constexpr uint32_t STAMP_MASK = (1u << STAMP_BITS) - 1;
constexpr double STAMPS_PER_SECOND = 8.0;
constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;

uint32_t stamp_of(double now)
{
    // Wraps every 4,096 stamps, that is every 512 seconds: now = 10.3 gives 82.
    return static_cast<uint32_t>(static_cast<int64_t>(now * STAMPS_PER_SECOND)) & STAMP_MASK;
}

} // namespace

DatagramRetries::DatagramRetries(uint32_t (*random_source)())
{
    for (uint64_t& k : keys_) {
        k = static_cast<uint64_t>(random_source()) << 32 | random_source();
    }
}

// A multiply-shift hash under random keys: what it spreads is not secret,
// a collision only favours or forgets one request.
uint64_t DatagramRetries::hash(const NetAddress& key) const
{
    uint64_t words[4];
    static_assert(sizeof words == sizeof key);
    std::memcpy(words, &key, sizeof words);
    uint64_t h = keys_[4];
    for (int i = 0; i < 4; ++i) {
        h ^= (words[i] + keys_[i]) * 0x9E3779B97F4A7C15ull;
        h = (h << 29 | h >> 35) * 0xBF58476D1CE4E5B9ull;
    }
    return h ^ (h >> 31);
}

uint64_t DatagramRetries::look_up(const NetAddress& key) const
{
    const uint64_t h = hash(key);
    if (slots_ != nullptr) {
        __builtin_prefetch(&slots_[h & ((1u << DGLINK_RETRY_BITS) - 1)], 1);
    }
    return h;
}

bool DatagramRetries::came_again(uint64_t h, double now)
{
    if (slots_ == nullptr) {
        dropped(h, now);
        return false;
    }
    uint32_t& slot = slots_[h & ((1u << DGLINK_RETRY_BITS) - 1)];
    // Shifted above the stamp, it fills the slot's top 20 bits; being nonzero, it never matches an
    // empty slot.
    const uint32_t fingerprint = static_cast<uint32_t>(h >> 44) | 1u; // 20 bits, never 0
    const uint32_t stamp = stamp_of(now);
    // Age in stamps, modulo 4,096: a stamp of 2 against a stored 4,094 is 4 old. The window is 3.0
    // × 8 = 24 stamps.
    const uint32_t age = (stamp - (slot & STAMP_MASK)) & STAMP_MASK;
    if (slot >> STAMP_BITS == fingerprint && age <= static_cast<uint32_t>(DGLINK_RETRY_WINDOW * STAMPS_PER_SECOND)) {
        // Cleared, so one remembered drop favours only one request that comes again.
        slot = 0;
        return true;
    }
    slot = fingerprint << STAMP_BITS | stamp;
    return false;
}

void DatagramRetries::dropped(uint64_t h, double now)
{
    if (slots_ == nullptr) {
        // Room to start the table on a large page's boundary.
        block_ = ReservedBlock((sizeof(uint32_t) << DGLINK_RETRY_BITS) + LARGE_PAGE, true);
        if (block_.data() == nullptr) {
            return;
        }
        const uintptr_t base = reinterpret_cast<uintptr_t>(block_.data());
        // Rounded up to the next large-page boundary. The extra LARGE_PAGE in the reservation
        // keeps the whole table inside the block.
        slots_ = reinterpret_cast<uint32_t*>((base + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1));
    }
    const uint32_t fingerprint = static_cast<uint32_t>(h >> 44) | 1u;
    slots_[h & ((1u << DGLINK_RETRY_BITS) - 1)] = fingerprint << STAMP_BITS | stamp_of(now);
}
