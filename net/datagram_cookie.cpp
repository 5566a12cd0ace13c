#include "net/datagram_cookie.h"

#include "core/byte_order.h"
#include "host/host_random.h"

#include <algorithm>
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

// Public keys that turn the handshake's values into the tag keys (the two
// halves of prf, then nh): the secret is in the values.
constexpr uint64_t TAG_DERIVATION[3][2] = {{0x4F5354524C544147u, 0x204B455920484931u},
                                           {0x4F5354524C544147u, 0x204B455920484932u},
                                           {0x4F5354524C544147u, 0x204E48204B455933u}};

// NH of one block under key: the sum of the products of its 32-bit word
// pairs, each word added to its key word first (a short block is padded with zeros).
uint64_t nh_block(const uint32_t* key, const uint8_t* bytes, size_t length)
{
    // Four sums side by side: the products do not wait for each other.
    uint64_t sums[4] = {};
    const size_t quads = length & ~static_cast<size_t>(31);
    for (size_t i = 0; i < quads; i += 32) {
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = i + 8 * k;
            const uint32_t a = read_le32(bytes + at) + key[at / 4];
            const uint32_t b = read_le32(bytes + at + 4) + key[at / 4 + 1];
            sums[k] += static_cast<uint64_t>(a) * b;
        }
    }
    uint64_t sum = sums[0] + sums[1] + sums[2] + sums[3];
    const size_t whole = length & ~static_cast<size_t>(7);
    for (size_t i = quads; i < whole; i += 8) {
        const uint32_t a = read_le32(bytes + i) + key[i / 4];
        const uint32_t b = read_le32(bytes + i + 4) + key[i / 4 + 1];
        sum += static_cast<uint64_t>(a) * b;
    }
    if (whole < length) {
        uint8_t last[8] = {};
        std::memcpy(last, bytes + whole, length - whole);
        const uint32_t a = read_le32(last) + key[whole / 4];
        const uint32_t b = read_le32(last + 4) + key[whole / 4 + 1];
        sum += static_cast<uint64_t>(a) * b;
    }
    return sum;
}

// SipHash-c-d: c rounds a word, d at the end.
template <int C, int D>
uint64_t siphash(const uint64_t key[2], const uint8_t* bytes, size_t length)
{
    uint64_t v0 = 0x736f6d6570736575u ^ key[0];
    uint64_t v1 = 0x646f72616e646f6du ^ key[1];
    uint64_t v2 = 0x6c7967656e657261u ^ key[0];
    uint64_t v3 = 0x7465646279746573u ^ key[1];
    const size_t whole = length & ~static_cast<size_t>(7);
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m;
        std::memcpy(&m, bytes + i, 8);
        v3 ^= m;
        for (int r = 0; r < C; ++r) {
            sip_round(v0, v1, v2, v3);
        }
        v0 ^= m;
    }
    uint64_t last = static_cast<uint64_t>(length) << 56;
    for (size_t i = whole; i < length; ++i) {
        last |= static_cast<uint64_t>(bytes[i]) << (8 * (i - whole));
    }
    v3 ^= last;
    for (int r = 0; r < C; ++r) {
        sip_round(v0, v1, v2, v3);
    }
    v0 ^= last;
    v2 ^= 0xFF;
    for (int r = 0; r < D; ++r) {
        sip_round(v0, v1, v2, v3);
    }
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

uint64_t datagram_siphash(const uint64_t key[2], const uint8_t* bytes, size_t length)
{
    return siphash<2, 4>(key, bytes, length);
}

DatagramTagKeys datagram_tag_keys(const DatagramHandshakeValues& values, bool client_end)
{
    // u32 direction (0 from the client, 1 from the server), the values, then
    // for nh a u32 counter.
    uint8_t bytes[28] = {};
    write_le32(bytes + 4, values.nonce);
    write_le32(bytes + 8, values.client_sequence);
    write_le32(bytes + 12, values.client_reliable);
    write_le32(bytes + 16, values.server_sequence);
    write_le32(bytes + 20, values.server_reliable);
    DatagramTagKeys keys{};
    for (const uint32_t direction : {0u, 1u}) {
        DatagramTagKey& key = (direction == 0) == client_end ? keys.send : keys.receive;
        write_le32(bytes, direction);
        for (int half = 0; half < 2; ++half) {
            key.prf[half] = datagram_siphash(TAG_DERIVATION[half], bytes, 24);
        }
        for (uint32_t k = 0; k < DATAGRAM_TAG_BLOCK / 8; ++k) {
            write_le32(bytes + 24, k);
            const uint64_t v = datagram_siphash(TAG_DERIVATION[2], bytes, sizeof bytes);
            key.nh[2 * k] = static_cast<uint32_t>(v);
            key.nh[2 * k + 1] = static_cast<uint32_t>(v >> 32);
        }
    }
    return keys;
}

uint64_t datagram_tag(const DatagramTagKey& key, const uint8_t* bytes, size_t length)
{
    // Room for the largest UDP datagram; anything longer is hashed whole.
    constexpr size_t BLOCKS_MAX = 64;
    if (length > BLOCKS_MAX * DATAGRAM_TAG_BLOCK) {
        return datagram_siphash(key.prf, bytes, length);
    }
    // u64 length, then the NH of each block.
    uint64_t summary[1 + BLOCKS_MAX];
    summary[0] = length;
    size_t count = 1;
    for (size_t at = 0; at < length; at += DATAGRAM_TAG_BLOCK) {
        summary[count++] = nh_block(key.nh, bytes + at, std::min(length - at, static_cast<size_t>(DATAGRAM_TAG_BLOCK)));
    }
    return datagram_siphash(key.prf, reinterpret_cast<const uint8_t*>(summary), count * sizeof(uint64_t));
}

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
    const uint64_t parity = static_cast<uint64_t>(bucket) & 1u;
    // SipHash-1-3: a blind sender never sees a value but its own address's,
    // and each request of a flood costs one of these.
    const uint64_t v = (siphash<1, 3>(secret_, reinterpret_cast<const uint8_t*>(words), sizeof words) & ~1ull) | parity;
    // 0 stands for "no value yet" in a request.
    return v != 0 ? v : 2;
}

uint64_t DatagramCookie::make(const NetAddress& key, double now) const
{
    return value(key, static_cast<int64_t>(std::floor(now / DATAGRAM_COOKIE_PERIOD)));
}

bool DatagramCookie::check(const NetAddress& key, uint64_t v, double now, uint64_t* fresh) const
{
    const auto bucket = static_cast<int64_t>(std::floor(now / DATAGRAM_COOKIE_PERIOD));
    const bool before = v != 0 && (v & 1u) != (static_cast<uint64_t>(bucket) & 1u);
    const uint64_t expected = value(key, before ? bucket - 1 : bucket);
    if (v != 0 && v == expected) {
        return true;
    }
    if (fresh != nullptr) {
        *fresh = before ? value(key, bucket) : expected;
    }
    return false;
}
