#include "server/ban_list.h"

#include "core/print.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr size_t BAN_LINE_MAX = 256;
// Far beyond any list kept by hand; a larger file is left as it is.
constexpr uintmax_t BAN_FILE_MAX = 64u << 20;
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
std::string content(const std::string& line)
{
    const std::string text = line.substr(0, line.find('#'));
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

uint32_t prefix_mask(int prefix) { return prefix == 0 ? 0 : ~0u << (32 - prefix); }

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

bool BanList::matches(uint32_t address) const
{
    for (int prefix = 0; prefix <= 32; ++prefix) {
        if ((prefixes_ >> prefix & 1) != 0 && keys_.count(key({address & prefix_mask(prefix), prefix})) != 0) {
            return true;
        }
    }
    return false;
}

bool BanList::add(const BanEntry& entry)
{
    if (!keys_.insert(key(entry)).second) {
        return false;
    }
    entries_.push_back(entry);
    prefixes_ |= uint64_t(1) << entry.prefix;
    lines_.push_back(text(entry));
    return true;
}

bool BanList::remove(const BanEntry& entry)
{
    if (keys_.erase(key(entry)) == 0) {
        return false;
    }
    entries_.erase(std::find(entries_.begin(), entries_.end(), entry));
    // Every line that says it goes: one written by hand as 10.1.2.3/24 as well.
    std::erase_if(lines_, [&entry](const std::string& line) {
        BanEntry other;
        std::string why;
        const std::string words = content(line);
        return !words.empty() && parse(words.c_str(), &other, &why) && other == entry;
    });
    return true;
}

void BanList::clear()
{
    entries_.clear();
    keys_.clear();
    prefixes_ = 0;
    lines_.clear();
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        print_format(P_ERROR, "Server: Can't read '%s' (%s): %s", path.c_str(), std::strerror(errno), only_now);
        return false;
    }
    int number = 0;
    int untaken = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string words = line.size() > BAN_LINE_MAX ? std::string() : content(line);
        BanEntry entry;
        std::string why;
        if (line.size() > BAN_LINE_MAX) {
            why = " is longer than " + std::to_string(BAN_LINE_MAX) + " characters";
        } else if (words.find('\0') != std::string::npos) {
            why = " holds a zero byte";
        } else if (!words.empty() && parse(words.c_str(), &entry, &why)) {
            if (keys_.insert(key(entry)).second) {
                entries_.push_back(entry);
                prefixes_ |= uint64_t(1) << entry.prefix;
            }
        } else if (!words.empty()) {
            why = ": " + why;
        }
        // Lines not taken are told, the first few of them, and kept as they are.
        if (!why.empty() && ++untaken <= BAN_LINES_TOLD) {
            print_shown(P_ERROR, "Server: %s line %d%s", path.c_str(), number, why.c_str());
        }
        lines_.push_back(std::move(line));
    }
    if (in.bad()) {
        print_format(P_ERROR, "Server: Can't read '%s' to its end: %s", path.c_str(), only_now);
        return false;
    }
    if (untaken > BAN_LINES_TOLD) {
        print_format(P_ERROR, "Server: %s: %d more lines not taken (kept in the file)", path.c_str(),
                     untaken - BAN_LINES_TOLD);
    }
    writable_ = true;
    return true;
}

bool BanList::save(const std::string& path) const
{
    if (!writable_) {
        print_format(P_WARNING, "Server: '%s' was not read, so it is not written: this ban holds only for this run",
                     path.c_str());
        return false;
    }
    const std::string part = path + ".new";
    std::FILE* const f = std::fopen(part.c_str(), "w");
    if (f == nullptr) {
        print_format(P_ERROR, "Server: Can't write '%s' (%s)", part.c_str(), std::strerror(errno));
        return false;
    }
    bool written = true;
    for (const std::string& line : lines_) {
        written = written && std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fputc('\n', f) != EOF;
    }
    written = std::fclose(f) == 0 && written;
    if (!written || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        print_format(P_ERROR, "Server: Can't write '%s'", path.c_str());
        return false;
    }
    return true;
}
