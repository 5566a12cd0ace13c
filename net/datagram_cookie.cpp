#include "net/datagram_cookie.h"

#include "host/host_random.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return x << b | x >> (64 - b); }

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3)
{
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// SipHash-2-4 of whole 8-byte words: a keyed value that does not give its key away.
uint64_t keyed_hash(const uint64_t key[2], const uint64_t* words, int count)
{
    uint64_t v0 = 0x736f6d6570736575u ^ key[0];
    uint64_t v1 = 0x646f72616e646f6du ^ key[1];
    uint64_t v2 = 0x6c7967656e657261u ^ key[0];
    uint64_t v3 = 0x7465646279746573u ^ key[1];
    for (int i = 0; i < count; ++i) {
        v3 ^= words[i];
        sip_round(v0, v1, v2, v3);
        sip_round(v0, v1, v2, v3);
        v0 ^= words[i];
    }
    const uint64_t last = static_cast<uint64_t>(count * 8) << 56;
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) {
        sip_round(v0, v1, v2, v3);
    }
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

uint32_t datagram_random32()
{
    uint32_t v = 0;
    if (!host::random_bytes(&v, sizeof v)) {
        static uint64_t state = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        state = state * 6364136223846793005u + 1442695040888963407u;
        v = static_cast<uint32_t>(state >> 32);
    }
    return v;
}

DatagramCookie::DatagramCookie()
{
    if (!host::random_bytes(secret_, sizeof secret_)) {
        for (uint64_t& s : secret_) {
            s = static_cast<uint64_t>(datagram_random32()) << 32 | datagram_random32();
        }
    }
}

uint64_t DatagramCookie::value(const NetAddress& key, int64_t bucket) const
{
    uint64_t words[sizeof(NetAddress) / 8 + 1];
    std::memcpy(words, &key, sizeof(NetAddress));
    words[sizeof(NetAddress) / 8] = static_cast<uint64_t>(bucket);
    const uint64_t v = keyed_hash(secret_, words, static_cast<int>(sizeof words / 8));
    // 0 stands for "no value yet" in a request.
    return v != 0 ? v : 1;
}

uint64_t DatagramCookie::make(const NetAddress& key, double now) const
{
    return value(key, static_cast<int64_t>(std::floor(now / DATAGRAM_COOKIE_PERIOD)));
}

bool DatagramCookie::check(const NetAddress& key, uint64_t v, double now) const
{
    const auto bucket = static_cast<int64_t>(std::floor(now / DATAGRAM_COOKIE_PERIOD));
    return v != 0 && (v == value(key, bucket) || v == value(key, bucket - 1));
}
