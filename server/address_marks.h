#pragma once
// Addresses that have shown they take places without entering the game: a
// connection of theirs ended before it entered, or they asked for a place
// when none was to be had. Each is remembered for ADDRESS_MARK_SECONDS from
// its last such sign, plain connections apart from the others, as nothing
// proves a plain one's address. Entering the game clears no mark: a client
// that enters and leaves at once would otherwise buy a fresh address. The memory is
// bounded: ADDRESS_MARK_WAYS entries in each of ADDRESS_MARK_SETS sets, an
// address's set chosen by a hash; a full set forgets its oldest mark.
#include "net/net_protocol.h"

#include <cstdint>
#include <memory>

constexpr double ADDRESS_MARK_SECONDS = 600.0;
constexpr int ADDRESS_MARK_SETS = 1024;
constexpr int ADDRESS_MARK_WAYS = 4;

class AddressMarks {
public:
    AddressMarks();

    void mark(const NetAddress& host, bool plain, double now);
    bool marked(const NetAddress& host, bool plain, double now) const;

private:
    struct Entry {
        NetAddress host{};
        double time = 0.0;
        bool plain = false;
        bool used = false;
    };
    Entry* set_of(const NetAddress& host, bool plain) const;
    static bool same(const Entry& e, const NetAddress& host, bool plain);

    std::unique_ptr<Entry[]> entries_;
};
