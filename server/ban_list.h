#pragma once
// The addresses a host keeps out: IPv4 addresses and prefixes, kept in a
// text file of the base, one a line, with '#' comments. The file's lines are
// kept as they are; a ban adds a line, an unban takes its lines away.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

struct BanEntry {
    uint32_t address = 0; // a.b.c.d as (a << 24) | ... | d, the bits past the prefix cleared
    int prefix = 32;      // bits that must match, 0-32

    bool operator==(const BanEntry&) const = default;
};

class BanList {
public:
    // "a.b.c.d" or "a.b.c.d/n": false with the reason in why.
    static bool parse(const char* text, BanEntry* entry, std::string* why);
    // "a.b.c.d", or "a.b.c.d/n" for a prefix shorter than 32 bits.
    static std::string text(const BanEntry& entry);

    bool matches(uint32_t address) const;
    const std::vector<BanEntry>& entries() const { return entries_; }
    // false when the entry is there already.
    bool add(const BanEntry& entry);
    // false when it was not there.
    bool remove(const BanEntry& entry);

    // Reads the whole file: a missing file is an empty list. Lines that are
    // no address are told by file and line and kept out of the list (their
    // text stays in the file). false when the file cannot be read: it is then
    // never written over, and bans made from now on hold for this run only.
    bool load(const std::string& path);
    // Writes the lines beside the file and puts them in its place: false when
    // that fails, or when the file could not be read.
    bool save(const std::string& path) const;
    // Whether save may write the file: false after a load that failed.
    bool writable() const { return writable_; }

private:
    static uint64_t key(const BanEntry& entry) { return uint64_t(entry.prefix) << 32 | entry.address; }
    void clear();

    std::vector<BanEntry> entries_;
    // The entries by key, and which prefix lengths occur: a match looks up
    // each length once, however long the list.
    std::unordered_set<uint64_t> keys_;
    uint64_t prefixes_ = 0; // bit n: some entry has prefix n
    std::vector<std::string> lines_;
    bool writable_ = true;
};
