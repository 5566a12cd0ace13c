#include "server/ban_file.h"

#include "server/ban_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ban_file {
namespace {

const char* const ONLY_NOW = "this ban holds only for this run";

std::string failure(const char* what, const std::string& path, const char* reason, const char* consequence)
{
    return std::string("Server: ") + what + " '" + path + "' (" + reason + "): " + consequence;
}

} // namespace

std::string append(const std::string& path, const BanEntry& entry)
{
    std::FILE* const f = std::fopen(path.c_str(), "a+b");
    if (f == nullptr) {
        return failure("Can't write", path, std::strerror(errno), ONLY_NOW);
    }
    const std::string line = BanList::text(entry) + "\n";
    bool written = std::fseek(f, 0, SEEK_END) == 0;
    const long size = std::ftell(f);
    if (written && size > 0 && static_cast<uintmax_t>(size) + line.size() + 1 > BAN_FILE_MAX) {
        std::fclose(f);
        return failure("Can't write", path, "it would grow past 64 MB", ONLY_NOW);
    }
    // A last line without its '\n' stays a line of its own.
    if (written && size > 0) {
        written = std::fseek(f, size - 1, SEEK_SET) == 0;
        const int last = written ? std::fgetc(f) : EOF;
        written = written && last != EOF && std::fseek(f, 0, SEEK_END) == 0 && (last == '\n' || std::fputc('\n', f) != EOF);
    }
    written = size >= 0 && written && std::fwrite(line.data(), 1, line.size(), f) == line.size();
    written = std::fclose(f) == 0 && written;
    return written ? std::string() : failure("Can't write", path, std::strerror(errno), ONLY_NOW);
}

std::string drop(const std::string& path, const BanEntry& entry)
{
    const char* const unban_only_now = "the unban holds only for this run";
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) {
        return std::string(); // no file, or a link to none: nothing to take away
    }
    std::FILE* const in = std::fopen(target.c_str(), "rb");
    if (in == nullptr) {
        return failure("Can't read", target.string(), std::strerror(errno), unban_only_now);
    }
    const std::string part = target.string() + ".new";
    std::FILE* const out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) {
        const std::string why = failure("Can't write", part, std::strerror(errno), unban_only_now);
        std::fclose(in);
        return why;
    }
    std::filesystem::permissions(part, std::filesystem::status(target, error).permissions(), error);
    BanLines lines(in);
    bool written = true;
    for (std::string_view line; written && lines.next(&line);) {
        BanEntry other;
        std::string why;
        if (BanList::read_line(line, &other, &why) == BanLine::BAN && other == entry) {
            continue; // one written by hand as 10.1.2.3/24 goes as well
        }
        written = std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fputc('\n', out) != EOF;
    }
    const bool read = !lines.failed();
    std::fclose(in);
    written = std::fclose(out) == 0 && written;
    if (!read || !written || std::rename(part.c_str(), target.c_str()) != 0) {
        const std::string why = failure(read ? "Can't write" : "Can't read", target.string(),
                                        std::strerror(errno), unban_only_now);
        std::remove(part.c_str());
        return why;
    }
    return {};
}

} // namespace ban_file
