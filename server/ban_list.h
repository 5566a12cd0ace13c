#pragma once
// The addresses a host keeps out: IPv4 addresses and prefixes, read from a
// text file of the base, one a line, with '#' comments. Only the bans are
// kept in memory, 8 bytes each, in address order; the file's other lines
// stay in the file (ban_file writes it).
#include "core/reserved_memory.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Far beyond any list kept by hand: a larger file is left as it is, and no
// ban makes the file grow past it.
constexpr uintmax_t BAN_FILE_MAX = 64u << 20;

struct BanEntry {
    uint32_t address = 0; // a.b.c.d as (a << 24) | ... | d, the bits past the prefix cleared
    int prefix = 32;      // bits that must match, 0-32

    bool operator==(const BanEntry&) const = default;
    auto operator<=>(const BanEntry&) const = default; // by address, then prefix
};

// Keys of bans in order: in the block the file was read into until the
// chunk first changes, then in memory of its own, so that a list read from a
// file is not copied again.
class BanChunk {
public:
    BanChunk(const uint64_t* loaded, size_t size) : loaded_(loaded), size_(size) {}
    explicit BanChunk(std::vector<uint64_t> keys) : own_(std::move(keys)) {}

    const uint64_t* begin() const { return loaded_ != nullptr ? loaded_ : own_.data(); }
    const uint64_t* end() const { return begin() + size(); }
    size_t size() const { return loaded_ != nullptr ? size_ : own_.size(); }
    uint64_t front() const { return *begin(); }
    // The keys to change, taken out of the block first.
    std::vector<uint64_t>& own();

private:
    const uint64_t* loaded_ = nullptr;
    size_t size_ = 0;
    std::vector<uint64_t> own_;
};

// What one line of the file says.
enum class BanLine { BLANK, BAN, REFUSED };

class BanList {
public:
    // "a.b.c.d" or "a.b.c.d/n": false with the reason in why.
    static bool parse(const char* text, BanEntry* entry, std::string* why);
    // "a.b.c.d", or "a.b.c.d/n" for a prefix shorter than 32 bits.
    static std::string text(const BanEntry& entry);
    // One line of the file, without its '\n': a blank or comment line, a ban
    // in entry, or a line refused with why's text to follow its number.
    static BanLine read_line(std::string_view line, BanEntry* entry, std::string* why);

    bool matches(uint32_t address) const;
    size_t size() const { return size_; }
    // The i-th ban in address order (a prefix after the address alone); i
    // below size(). Costs a walk over the chunks, a few thousand at most.
    BanEntry entry(size_t i) const;
    // false when the entry is there already.
    bool add(const BanEntry& entry);
    // false when it was not there.
    bool remove(const BanEntry& entry);

    // Reads the whole file: a missing file is an empty list. Lines that are
    // no address are told by file and line and kept out of the list (their
    // text stays in the file). false when the file cannot be read: it must
    // then never be written, and bans made from now on hold for this run only.
    bool load(const std::string& path);
    // Whether the file may be written: false after a load that failed.
    bool writable() const { return writable_; }

private:
    static uint64_t key(const BanEntry& entry) { return uint64_t(entry.address) << 8 | uint64_t(entry.prefix); }
    void clear();

    // The chunk that holds key, or would: the last whose first key is not above it.
    size_t chunk_of(uint64_t k) const;
    bool contains(uint64_t k) const;

    // The keys in order, in chunks of at most CHUNK_MAX: a ban or unban moves
    // at most a chunk and the list of chunks, however long the list. A match
    // looks up each prefix length in use once.
    static constexpr size_t CHUNK_MAX = 2048;
    std::vector<BanChunk> chunks_;
    ReservedBlock loaded_; // the keys read from the file, where chunks not changed since lie
    size_t size_ = 0;
    int32_t prefix_counts_[33] = {}; // bans of each prefix length
    bool writable_ = true;
};
