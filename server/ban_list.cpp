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
constexpr int BAN_LINES_MAX = 10000; // a file of bans is short; a longer one is no such file
constexpr uintmax_t BAN_FILE_MAX = 4u << 20;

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
    return std::any_of(entries_.begin(), entries_.end(), [address](const BanEntry& e) {
        return (address & prefix_mask(e.prefix)) == e.address;
    });
}

bool BanList::add(const BanEntry& entry)
{
    if (std::find(entries_.begin(), entries_.end(), entry) != entries_.end()) {
        return false;
    }
    entries_.push_back(entry);
    lines_.push_back(text(entry));
    return true;
}

bool BanList::remove(const BanEntry& entry)
{
    const auto e = std::find(entries_.begin(), entries_.end(), entry);
    if (e == entries_.end()) {
        return false;
    }
    entries_.erase(e);
    // Every line that says it goes: one written by hand as 10.1.2.3/24 as well.
    std::erase_if(lines_, [&entry](const std::string& line) {
        BanEntry other;
        std::string why;
        const std::string words = content(line);
        return !words.empty() && parse(words.c_str(), &other, &why) && other == entry;
    });
    return true;
}

bool BanList::load(const std::string& path)
{
    entries_.clear();
    lines_.clear();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return true;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        print_format(P_ERROR, "Server: '%s' is not a file: no bans read", path.c_str());
        return false;
    }
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error || bytes > BAN_FILE_MAX) {
        print_format(P_ERROR, "Server: '%s' is larger than %d bytes: no bans read", path.c_str(),
                     static_cast<int>(BAN_FILE_MAX));
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        print_format(P_ERROR, "Server: Can't read '%s' (%s)", path.c_str(), std::strerror(errno));
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (number > BAN_LINES_MAX) {
            print_format(P_ERROR, "Server: '%s' holds more than %d lines: the rest is left out", path.c_str(),
                         BAN_LINES_MAX);
            break;
        }
        if (line.size() > BAN_LINE_MAX) {
            print_format(P_ERROR, "Server: %s line %d is longer than %d characters: left out", path.c_str(), number,
                         static_cast<int>(BAN_LINE_MAX));
            continue;
        }
        const std::string words = content(line);
        BanEntry entry;
        std::string why;
        if (words.find('\0') != std::string::npos) {
            print_format(P_ERROR, "Server: %s line %d holds a zero byte: left out of the bans", path.c_str(), number);
        } else if (!words.empty() && !parse(words.c_str(), &entry, &why)) {
            print_shown(P_ERROR, "Server: %s line %d: %s", path.c_str(), number, why.c_str());
        } else if (!words.empty() && std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) {
            entries_.push_back(entry);
        }
        lines_.push_back(std::move(line));
    }
    return true;
}

bool BanList::save(const std::string& path) const
{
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
