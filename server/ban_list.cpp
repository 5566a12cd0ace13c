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

// A number of 1 to digits decimal digits at *p, at most limit: false when there is none.
bool read_number(const char*& p, int digits, uint32_t limit, uint32_t* value)
{
    uint32_t v = 0;
    int n = 0;
    for (; n < digits && *p >= '0' && *p <= '9'; ++n, ++p) {
        v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    *value = v;
    return n > 0 && !(*p >= '0' && *p <= '9') && v <= limit;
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

uint32_t prefix_mask(int prefix) { return prefix == 0 ? 0 : ~0u << (32 - prefix); }

// Keys of 40 bits (address and prefix) in order: five passes of a byte each,
// a few times quicker than a comparison sort over millions of them.
void sort_keys(std::vector<uint64_t>* keys)
{
    std::vector<uint64_t> other(keys->size());
    for (int shift = 0; shift < 40; shift += 8) {
        size_t starts[257] = {};
        for (const uint64_t k : *keys) {
            ++starts[(k >> shift & 0xFF) + 1];
        }
        for (size_t b = 1; b < 257; ++b) {
            starts[b] += starts[b - 1];
        }
        for (const uint64_t k : *keys) {
            other[starts[k >> shift & 0xFF]++] = k;
        }
        keys->swap(other);
    }
}

} // namespace

bool BanList::parse(const char* text, BanEntry* entry, std::string* why)
{
    const char* p = text;
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        uint32_t byte = 0;
        if ((part > 0 && *p++ != '.') || !read_number(p, 3, 255, &byte)) {
            *why = "'" + std::string(text) + "' is no IPv4 address or prefix (a.b.c.d or a.b.c.d/n)";
            return false;
        }
        address = address << 8 | byte;
    }
    uint32_t prefix = 32;
    if (*p == '/') {
        ++p;
        if (!read_number(p, 2, 32, &prefix)) {
            *why = "'" + std::string(text) + "' has no prefix length of 0 to 32 after its '/'";
            return false;
        }
    }
    if (*p != '\0') {
        *why = "'" + std::string(text) + "' is no IPv4 address or prefix (a.b.c.d or a.b.c.d/n)";
        return false;
    }
    entry->prefix = static_cast<int>(prefix);
    entry->address = address & prefix_mask(entry->prefix);
    return true;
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
    char text[BAN_LINE_MAX + 1];
    std::memcpy(text, words.data(), words.size());
    text[words.size()] = '\0';
    if (!parse(text, entry, why)) {
        *why = ": " + *why;
        return BanLine::REFUSED;
    }
    return BanLine::BAN;
}

size_t BanList::chunk_of(uint64_t k) const
{
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), k,
                                        [](uint64_t key, const std::vector<uint64_t>& c) { return key < c.front(); });
    return after == chunks_.begin() ? 0 : static_cast<size_t>(after - chunks_.begin()) - 1;
}

bool BanList::contains(uint64_t k) const
{
    if (chunks_.empty()) {
        return false;
    }
    const std::vector<uint64_t>& c = chunks_[chunk_of(k)];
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
    const uint64_t k = chunks_[c][i];
    return {static_cast<uint32_t>(k >> 8), static_cast<int>(k & 0xFF)};
}

bool BanList::add(const BanEntry& entry)
{
    const uint64_t k = key(entry);
    if (chunks_.empty()) {
        chunks_.push_back({k});
        ++size_;
        ++prefix_counts_[entry.prefix];
        return true;
    }
    const size_t n = chunk_of(k);
    std::vector<uint64_t>& c = chunks_[n];
    const auto at = std::lower_bound(c.begin(), c.end(), k);
    if (at != c.end() && *at == k) {
        return false;
    }
    c.insert(at, k);
    if (c.size() > CHUNK_MAX) {
        std::vector<uint64_t> upper(c.begin() + static_cast<ptrdiff_t>(c.size() / 2), c.end());
        c.resize(c.size() / 2);
        chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(n) + 1, std::move(upper));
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
    std::vector<uint64_t>& c = chunks_[n];
    const auto at = std::lower_bound(c.begin(), c.end(), k);
    if (at == c.end() || *at != k) {
        return false;
    }
    c.erase(at);
    if (c.empty()) {
        chunks_.erase(chunks_.begin() + static_cast<ptrdiff_t>(n));
    }
    --size_;
    --prefix_counts_[entry.prefix];
    return true;
}

void BanList::clear()
{
    std::vector<std::vector<uint64_t>>().swap(chunks_);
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
    std::vector<uint64_t> keys;
    int number = 0;
    int untaken = 0;
    for (std::string_view line; lines.next(&line);) {
        ++number;
        if (line.empty()) {
            continue;
        }
        BanEntry entry;
        std::string why;
        const BanLine kind = read_line(line, &entry, &why);
        if (kind == BanLine::BAN) {
            keys.push_back(key(entry));
        } else if (kind == BanLine::REFUSED && ++untaken <= BAN_LINES_TOLD) {
            // Lines not taken are told, the first few of them; they stay in the file.
            print_shown(P_ERROR, "Server: %s line %d%s", path.c_str(), number, why.c_str());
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
    sort_keys(&keys);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    size_ = keys.size();
    chunks_.reserve((keys.size() + CHUNK_MAX - 1) / CHUNK_MAX);
    for (size_t first = 0; first < keys.size(); first += CHUNK_MAX) {
        const auto begin = keys.begin() + static_cast<ptrdiff_t>(first);
        chunks_.emplace_back(begin, begin + static_cast<ptrdiff_t>(std::min(CHUNK_MAX, keys.size() - first)));
    }
    for (const uint64_t k : keys) {
        ++prefix_counts_[k & 0xFF];
    }
    writable_ = true;
    return true;
}
