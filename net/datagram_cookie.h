#pragma once
// Unpredictable values of the handshake: starting numbers, the value a
// client's request carries, and the keyed value by which the listening
// socket knows, without keeping anything, that an address received its
// challenge.
#include "net/net_protocol.h"

#include <cstdint>

// 32 bits from the system's random source (a fixed clock-mixed value only
// where the system has none).
uint32_t datagram_random32();

class DatagramCookie {
public:
    // A secret from the system's random source.
    DatagramCookie();

    // The value for an address in the time bucket of now (seconds).
    uint64_t make(const NetAddress& key, double now) const;
    // Whether value was made for the address in this bucket or the one before.
    bool check(const NetAddress& key, uint64_t value, double now) const;

private:
    uint64_t value(const NetAddress& key, int64_t bucket) const;

    uint64_t secret_[2] = {};
};

// Seconds of one bucket: a challenge stays good for one to two of them.
constexpr double DATAGRAM_COOKIE_PERIOD = 20.0;
