#pragma once
// Unpredictable values of the handshake: starting numbers, the value a
// client's request carries, the keyed value by which the listening socket
// knows, without keeping anything, that an address received its challenge,
// and the tags by which each end of a connection knows the other's datagrams.
#include "net/net_protocol.h"

#include <cstddef>
#include <cstdint>

// SipHash-2-4 of length bytes under a 128-bit key: a keyed value that does
// not give its key away.
uint64_t datagram_siphash(const uint64_t key[2], const uint8_t* bytes, size_t length);

// The values both ends drew in a handshake of the extended form: the
// client's request value and starting numbers from the request's trailer,
// the server's starting numbers from its accept. A stranger who does not
// see the handshake knows none of them.
struct DatagramHandshakeValues {
    uint32_t nonce;
    uint32_t client_sequence;
    uint32_t client_reliable;
    uint32_t server_sequence;
    uint32_t server_reliable;
};

// The key of the tags of one direction. A tag is SipHash, under prf, of the
// datagram's length and of an NH hash, under nh, of each block of
// DATAGRAM_TAG_BLOCK bytes of the datagram: NH takes a few tenths of a cycle
// a byte where SipHash takes two, and SipHash over its results keeps every
// bit of the tag out of reach of anyone who does not hold the key.
constexpr int32_t DATAGRAM_TAG_BLOCK = 1024;
struct DatagramTagKey {
    uint64_t prf[2];
    uint32_t nh[DATAGRAM_TAG_BLOCK / 4];
};

// The keys of such a connection, one for each direction, as one end sees them.
struct DatagramTagKeys {
    DatagramTagKey send;
    DatagramTagKey receive;
};
DatagramTagKeys datagram_tag_keys(const DatagramHandshakeValues& values, bool client_end);

// The tag of length bytes.
uint64_t datagram_tag(const DatagramTagKey& key, const uint8_t* bytes, size_t length);

// 32 bits from the system's random source (a fixed clock-mixed value only
// where the system has none).
uint32_t datagram_random32();

class DatagramCookie {
public:
    // A secret from the system's random source.
    DatagramCookie();

    // The value for an address in the time bucket of now (seconds).
    uint64_t make(const NetAddress& key, double now) const;
    // Whether value was made for the address in this bucket or the one
    // before; its low bit tells which, so one hash answers. When it was not,
    // fresh (if given) gets make's value, the answer's, at no second hash
    // unless the value named the bucket before.
    bool check(const NetAddress& key, uint64_t value, double now, uint64_t* fresh = nullptr) const;

private:
    // Its low bit is the bucket's.
    uint64_t value(const NetAddress& key, int64_t bucket) const;

    uint64_t secret_[2] = {};
};

// Seconds of one bucket: a challenge stays good for one to two of them.
constexpr double DATAGRAM_COOKIE_PERIOD = 20.0;
