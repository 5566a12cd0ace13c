/*
 * Keeps a bounded table of marked addresses: set_of hashes the address bytes together with the
 * plain flag to pick one set of ADDRESS_MARK_WAYS entries, mark refreshes or fills one entry of
 * that set, and marked looks only in that set for a match younger than ADDRESS_MARK_SECONDS.
 */
#include "server/address_marks.h"

#include <cstring>

AddressMarks::AddressMarks() : entries_(std::make_unique<Entry[]>(ADDRESS_MARK_SETS * ADDRESS_MARK_WAYS)) {}

AddressMarks::Entry* AddressMarks::set_of(const NetAddress& host, bool plain) const
{
    // FNV-1a over the key's bytes.
    uint32_t h = 2166136261u ^ (plain ? 1u : 0u);
    const auto* const bytes = reinterpret_cast<const uint8_t*>(&host);
    for (size_t i = 0; i < sizeof host; ++i) {
        h = (h ^ bytes[i]) * 16777619u;
    }
    return &entries_[static_cast<size_t>(h % ADDRESS_MARK_SETS) * ADDRESS_MARK_WAYS];
}

bool AddressMarks::same(const Entry& e, const NetAddress& host, bool plain)
{
    return e.used && e.plain == plain && std::memcmp(&e.host, &host, sizeof host) == 0;
}

void AddressMarks::mark(const NetAddress& host, bool plain, double now)
{
    Entry* const set = set_of(host, plain);
    Entry* chosen = nullptr;
    for (int w = 0; w < ADDRESS_MARK_WAYS; ++w) {
        Entry& e = set[w];
        if (same(e, host, plain)) {
            chosen = &e;
            break;
        }
        // An unused way beats any used one, and among used ways the smallest time wins, so a full
        // set loses its oldest mark; a match found later still overrides this choice through the
        // break above.
        if (chosen == nullptr || (chosen->used && (!e.used || e.time < chosen->time))) {
            chosen = &e;
        }
    }
    chosen->host = host;
    chosen->plain = plain;
    chosen->time = now;
    chosen->used = true;
}

bool AddressMarks::marked(const NetAddress& host, bool plain, double now) const
{
    const Entry* const set = set_of(host, plain);
    for (int w = 0; w < ADDRESS_MARK_WAYS; ++w) {
        // A clock that went back (a new run of the engine's time) keeps the mark.
        if (same(set[w], host, plain) && now - set[w].time < ADDRESS_MARK_SECONDS) {
            return true;
        }
    }
    return false;
}
