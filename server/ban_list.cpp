#include "server/ban_list.h"

#include "core/print.h"
#include "server/ban_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr size_t BAN_LINE_MAX = 256;
// Lines not taken that are told one by one; the rest are counted.
constexpr int BAN_LINES_TOLD = 10;
// Lists of this many bytes of keys or more are read into large pages.
constexpr size_t LARGE_PAGES_FROM = 4u << 20;

bool is_digit(const char* p, const char* end) { return p != end && *p >= '0' && *p <= '9'; }

// A number of 1 to digits decimal digits at p (before end), at most limit: false when there is none.
bool read_number(const char*& p, const char* end, int digits, uint32_t limit, uint32_t* value)
{
    uint32_t v = 0;
    int n = 0;
    for (; n < digits && is_digit(p, end); ++n, ++p) {
        v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    *value = v;
    return n > 0 && !is_digit(p, end) && v <= limit;
}

uint32_t prefix_mask(int prefix) { return prefix == 0 ? 0 : ~0u << (32 - prefix); }

enum class Read { OK, NO_ADDRESS, NO_PREFIX };

// An address or prefix at p (before end), p left after it; entry is set only
// when it reads.
Read read_address(const char*& p, const char* end, BanEntry* entry)
{
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        uint32_t byte = 0;
        if ((part > 0 && (p == end || *p++ != '.')) || !read_number(p, end, 3, 255, &byte)) {
            return Read::NO_ADDRESS;
        }
        address = address << 8 | byte;
    }
    uint32_t prefix = 32;
    if (p != end && *p == '/') {
        ++p;
        if (!read_number(p, end, 2, 32, &prefix)) {
            return Read::NO_PREFIX;
        }
    }
    entry->prefix = static_cast<int>(prefix);
    entry->address = address & prefix_mask(entry->prefix);
    return Read::OK;
}

// The whole of text as an address or prefix: false with the reason in why.
bool parse_text(std::string_view text, BanEntry* entry, std::string* why)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    BanEntry read_entry;
    Read read = read_address(p, end, &read_entry);
    if (read == Read::OK && p != end) {
        read = Read::NO_ADDRESS;
    }
    if (read == Read::NO_PREFIX) {
        *why = "'" + std::string(text) + "' has no prefix length of 0 to 32 after its '/'";
    } else if (read == Read::NO_ADDRESS) {
        *why = "'" + std::string(text) + "' is no IPv4 address or prefix (a.b.c.d or a.b.c.d/n)";
    } else {
        *entry = read_entry;
    }
    return read == Read::OK;
}

// The words of a line without its comment and the blanks around them.
std::string_view content(std::string_view line)
{
    const std::string_view text = line.substr(0, line.find('#'));
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

constexpr int KEY_BYTES = 5; // address and prefix

size_t key_byte(uint64_t k, int b) { return static_cast<size_t>(k >> (8 * b) & 0xFF); }

// Moves count keys from `from` to `to` in the order of their byte b, keys of
// one value in the order they were; counts: how many have each value (used up).
void scatter(const uint64_t* from, uint64_t* to, size_t count, int b, size_t* counts)
{
    size_t start = 0;
    for (size_t v = 0; v < 256; ++v) {
        const size_t n = counts[v];
        counts[v] = start;
        start += n;
    }
    for (size_t i = 0; i < count; ++i) {
        to[counts[key_byte(from[i], b)]++] = from[i];
    }
}

// Keys of 40 bits (address and prefix) in order, where they are: false when
// there is no memory for the work. A pass a byte, a few times quicker than a
// comparison sort over millions of them; a byte that all keys share (the
// prefix, in most files) costs no pass. The highest byte that differs puts
// each key into its run by swaps, with no second copy of the keys; each run
// is then sorted by the lower bytes apart, through room for the largest run
// only (in the cache when the bans are spread over many networks).
bool sort_keys(uint64_t* keys, size_t count)
{
    size_t counts[KEY_BYTES][256] = {};
    for (size_t i = 0; i < count; ++i) {
        for (int b = 0; b < KEY_BYTES; ++b) {
            ++counts[b][key_byte(keys[i], b)];
        }
    }
    int differ[KEY_BYTES]; // the bytes that differ, lowest first
    int n = 0;
    for (int b = 0; b < KEY_BYTES; ++b) {
        if (count > 0 && counts[b][key_byte(keys[0], b)] != count) {
            differ[n++] = b;
        }
    }
    if (n == 0) {
        return true;
    }
    const int top = differ[n - 1];
    size_t next[256];
    size_t ends[256];
    size_t largest = 0;
    for (size_t v = 0, start = 0; v < 256; ++v) {
        next[v] = start;
        start += counts[top][v];
        ends[v] = start;
        largest = std::max(largest, counts[top][v]);
    }
    for (size_t v = 0; v < 256; ++v) {
        while (next[v] < ends[v]) {
            uint64_t k = keys[next[v]];
            for (size_t kv = key_byte(k, top); kv != v; kv = key_byte(k, top)) {
                std::swap(k, keys[next[kv]++]);
            }
            keys[next[v]++] = k;
        }
    }
    if (n == 1) {
        return true;
    }
    ReservedBlock room(largest * sizeof(uint64_t), largest * sizeof(uint64_t) >= LARGE_PAGES_FROM);
    if (room.data() == nullptr) {
        return false;
    }
    for (size_t v = 0, first = 0; v < 256; first += counts[top][v], ++v) {
        const size_t size = counts[top][v];
        uint64_t* from = keys + first;
        uint64_t* to = static_cast<uint64_t*>(room.data());
        size_t run_counts[KEY_BYTES - 1][256] = {};
        for (size_t i = 0; i < size; ++i) {
            for (int d = 0; d + 1 < n; ++d) {
                ++run_counts[d][key_byte(from[i], differ[d])];
            }
        }
        for (int d = 0; d + 1 < n; ++d) {
            scatter(from, to, size, differ[d], run_counts[d]);
            std::swap(from, to);
        }
        if (from != keys + first) {
            std::memcpy(keys + first, from, size * sizeof(uint64_t));
        }
    }
    return true;
}

} // namespace

bool BanList::parse(const char* text, BanEntry* entry, std::string* why)
{
    return parse_text(text, entry, why);
}

std::string BanList::text(const BanEntry& entry)
{
    char out[24];
    const uint32_t a = entry.address;
    int n = std::snprintf(out, sizeof out, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    if (entry.prefix < 32) {
        std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "/%d", entry.prefix);
    }
    return out;
}

BanLine BanList::read_line(std::string_view line, BanEntry* entry, std::string* why)
{
    if (line.size() > BAN_LINE_MAX) {
        *why = " is longer than " + std::to_string(BAN_LINE_MAX) + " characters";
        return BanLine::REFUSED;
    }
    const std::string_view words = content(line);
    if (words.empty()) {
        return BanLine::BLANK;
    }
    if (words.find('\0') != std::string_view::npos) {
        *why = " holds a zero byte";
        return BanLine::REFUSED;
    }
    if (!parse_text(words, entry, why)) {
        *why = ": " + *why;
        return BanLine::REFUSED;
    }
    return BanLine::BAN;
}

std::vector<uint64_t>& BanChunk::own()
{
    if (loaded_ != nullptr) {
        own_.assign(loaded_, loaded_ + size_);
        loaded_ = nullptr;
    }
    return own_;
}

size_t BanList::chunk_of(uint64_t k) const
{
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), k,
                                        [](uint64_t key, const BanChunk& c) { return key < c.front(); });
    return after == chunks_.begin() ? 0 : static_cast<size_t>(after - chunks_.begin()) - 1;
}

bool BanList::contains(uint64_t k) const
{
    if (chunks_.empty()) {
        return false;
    }
    const BanChunk& c = chunks_[chunk_of(k)];
    return std::binary_search(c.begin(), c.end(), k);
}

bool BanList::matches(uint32_t address) const
{
    for (int prefix = 0; prefix <= 32; ++prefix) {
        if (prefix_counts_[prefix] > 0 && contains(key({address & prefix_mask(prefix), prefix}))) {
            return true;
        }
    }
    return false;
}

BanEntry BanList::entry(size_t i) const
{
    size_t c = 0;
    while (i >= chunks_[c].size()) {
        i -= chunks_[c].size();
        ++c;
    }
    const uint64_t k = chunks_[c].begin()[i];
    return {static_cast<uint32_t>(k >> 8), static_cast<int>(k & 0xFF)};
}

bool BanList::add(const BanEntry& entry)
{
    const uint64_t k = key(entry);
    if (chunks_.empty()) {
        chunks_.emplace_back(std::vector<uint64_t>{k});
        ++size_;
        ++prefix_counts_[entry.prefix];
        return true;
    }
    const size_t n = chunk_of(k);
    const uint64_t* const at = std::lower_bound(chunks_[n].begin(), chunks_[n].end(), k);
    if (at != chunks_[n].end() && *at == k) {
        return false;
    }
    const ptrdiff_t position = at - chunks_[n].begin();
    std::vector<uint64_t>& c = chunks_[n].own();
    c.insert(c.begin() + position, k);
    if (c.size() > CHUNK_MAX) {
        std::vector<uint64_t> upper(c.begin() + static_cast<ptrdiff_t>(c.size() / 2), c.end());
        c.resize(c.size() / 2);
        chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(n) + 1, BanChunk(std::move(upper)));
    }
    ++size_;
    ++prefix_counts_[entry.prefix];
    return true;
}

bool BanList::remove(const BanEntry& entry)
{
    const uint64_t k = key(entry);
    if (chunks_.empty()) {
        return false;
    }
    const size_t n = chunk_of(k);
    const uint64_t* const at = std::lower_bound(chunks_[n].begin(), chunks_[n].end(), k);
    if (at == chunks_[n].end() || *at != k) {
        return false;
    }
    const ptrdiff_t position = at - chunks_[n].begin();
    std::vector<uint64_t>& c = chunks_[n].own();
    c.erase(c.begin() + position);
    if (c.empty()) {
        chunks_.erase(chunks_.begin() + static_cast<ptrdiff_t>(n));
    }
    --size_;
    --prefix_counts_[entry.prefix];
    return true;
}

void BanList::clear()
{
    std::vector<BanChunk>().swap(chunks_);
    loaded_ = ReservedBlock();
    size_ = 0;
    std::fill(std::begin(prefix_counts_), std::end(prefix_counts_), 0);
    writable_ = true;
}

bool BanList::load(const std::string& path)
{
    clear();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        // A link to a list on storage that is not there (not mounted, moved):
        // the server starts with no bans, and says so.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            const std::string target = std::filesystem::read_symlink(path, error).string();
            print_shown(P_WARNING, "Server: '%s' links to '%s', which does not exist: no bans read (a Ban makes it)",
                        path.c_str(), target.c_str());
        }
        return true;
    }
    writable_ = false;
    const char* const only_now = "no bans read, and new bans hold only for this run";
    if (status.type() != std::filesystem::file_type::regular) {
        print_format(P_ERROR, "Server: '%s' is not a file: %s", path.c_str(), only_now);
        return false;
    }
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error || bytes > BAN_FILE_MAX) {
        print_format(P_ERROR, "Server: '%s' is larger than %d MB: %s", path.c_str(),
                     static_cast<int>(BAN_FILE_MAX >> 20), only_now);
        return false;
    }
    std::FILE* const file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        print_format(P_ERROR, "Server: Can't read '%s' (%s): %s", path.c_str(), std::strerror(errno), only_now);
        return false;
    }
    BanLines lines(file);
    // Room for as many bans as the file can hold ("1.2.3.4\n" a ban): pages
    // never written take no memory.
    size_t room = static_cast<size_t>(bytes / 8) + 1;
    const bool large = room * sizeof(uint64_t) >= LARGE_PAGES_FROM;
    ReservedBlock block(room * sizeof(uint64_t), large);
    uint64_t* keys = static_cast<uint64_t*>(block.data());
    size_t count = 0;
    bool short_of_memory = keys == nullptr;
    const auto take = [&](const BanEntry& entry) {
        if (count == room) { // the file grew while read
            ReservedBlock more(2 * room * sizeof(uint64_t), large);
            if (more.data() == nullptr) {
                short_of_memory = true;
                return;
            }
            std::memcpy(more.data(), keys, room * sizeof(uint64_t));
            block = std::move(more);
            keys = static_cast<uint64_t*>(block.data());
            room *= 2;
        }
        keys[count++] = key(entry);
    };
    int number = 0;
    int untaken = 0;
    for (std::string_view run; !short_of_memory && lines.next_run(&run);) {
        const char* p = run.data();
        const char* const end = p + run.size();
        while (p != end) {
            ++number;
            // A blank line, or an address alone on its line, as most are: no
            // need to look for comments, blanks or the line's end first.
            if (*p == '\n') {
                ++p;
                continue;
            }
            BanEntry entry;
            const char* after = p;
            if (read_address(after, end, &entry) == Read::OK && after != end) {
                const char* const next = *after == '\r' && end - after > 1 ? after + 1 : after;
                if (*next == '\n') {
                    take(entry);
                    p = next + 1;
                    continue;
                }
            }
            const void* const found = std::memchr(p, '\n', static_cast<size_t>(end - p));
            const char* const stop = found != nullptr ? static_cast<const char*>(found) : end;
            const std::string_view line(p, static_cast<size_t>(stop - p));
            p = stop == end ? end : stop + 1;
            std::string why;
            const BanLine kind = read_line(line, &entry, &why);
            if (kind == BanLine::BAN) {
                take(entry);
            } else if (kind == BanLine::REFUSED && ++untaken <= BAN_LINES_TOLD) {
                // Lines not taken are told, the first few of them; they stay in the file.
                print_shown(P_ERROR, "Server: %s line %d%s", path.c_str(), number, why.c_str());
            }
        }
    }
    const bool failed = lines.failed();
    std::fclose(file);
    if (failed) {
        print_format(P_ERROR, "Server: Can't read '%s' to its end: %s", path.c_str(), only_now);
        return false;
    }
    if (untaken > BAN_LINES_TOLD) {
        print_format(P_ERROR, "Server: %s: %d more lines not taken (kept in the file)", path.c_str(),
                     untaken - BAN_LINES_TOLD);
    }
    if (short_of_memory || !sort_keys(keys, count)) {
        print_format(P_ERROR, "Server: No memory for the bans of '%s': %s", path.c_str(), only_now);
        return false;
    }
    // The chunks lie where the keys were read, until each first changes.
    loaded_ = std::move(block);
    size_ = static_cast<size_t>(std::unique(keys, keys + count) - keys);
    chunks_.reserve(size_ / CHUNK_MAX + 1);
    for (size_t first = 0; first < size_; first += CHUNK_MAX) {
        chunks_.emplace_back(keys + first, std::min(CHUNK_MAX, size_ - first));
    }
    for (size_t i = 0; i < size_; ++i) {
        ++prefix_counts_[keys[i] & 0xFF];
    }
    writable_ = true;
    return true;
}
