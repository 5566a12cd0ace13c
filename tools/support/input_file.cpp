/*
 * Checks a path before a tool reads it, and reads it within a size bound. input_fault looks at the
 * file's type through type_of, then at its size, and returns either an empty string or the words
 * for what is wrong. read_bounded runs that check again, then opens the file and reads at most a
 * block past max_bytes, so a file that grew after the check is still refused. folder_fault makes
 * the same type check for a folder, and size_words gives the bound the words these messages use.
 */
#include "tools/support/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tools {

namespace {

namespace fs = std::filesystem;

// The words for a file that is no regular one.
const char* kind_of(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::fifo:
        return "a pipe (FIFO)";
    case fs::file_type::socket:
        return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
        return "a device";
    default:
        break;
    }
    return "no regular file";
}

std::string opening_fault(int error)
{
    return "can't be opened: " + std::generic_category().message(error);
}

// What `path` is, or why it can't be looked at (in `fault`).
fs::file_type type_of(const std::string& path, std::string& fault)
{
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    // A missing path gives the no-such-file words whether or not a code came back; any other
    // failure uses its own code.
    if (status.type() == fs::file_type::not_found) {
        fault = opening_fault(ENOENT);
    } else if (failed) {
        fault = opening_fault(failed.value());
    }
    return status.type();
}

std::string too_large(const InputKind& kind)
{
    return "is larger than " + std::string(kind.what) + " may be (" + size_words(kind.max_bytes) + ")";
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The read stops a block past the bound, so that a file grown or swapped
// since its check is still caught by its size, never read without end.
template <typename Bytes>
bool read_bounded(const std::string& path, const InputKind& kind, Bytes& bytes, std::string& fault)
{
    bytes.clear();
    fault = input_fault(path, kind);
    if (!fault.empty()) {
        return false;
    }
    errno = 0;
    const File file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (file == nullptr) {
        // When fopen leaves errno unset, EIO supplies the reason.
        fault = opening_fault(errno != 0 ? errno : EIO);
        return false;
    }
    std::error_code failed;
    const uint64_t expected = fs::file_size(path, failed);
    const uint64_t most = kind.max_bytes;
    // The buffer starts at the size the file reports, capped at the bound; when no size can be had
    // it starts empty and the loop reads the whole file in blocks.
    bytes.resize(static_cast<size_t>(failed ? 0 : std::min(expected, most)));
    size_t have = std::fread(bytes.data(), 1, bytes.size(), file.get());
    char block[65536];
    // Reading goes on only while the last read filled what it asked for and the bound isn't passed
    // yet. E.g. bound 100 and a file now 200 bytes: 100 are read, one block brings the total to
    // 200, and that is refused below.
    while (have == bytes.size() && bytes.size() <= most) {
        const size_t got = std::fread(block, 1, sizeof block, file.get());
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
        have = bytes.size();
    }
    if (std::ferror(file.get()) != 0) {
        bytes.clear();
        fault = "can't be read";
        return false;
    }
    // Trims a first read that came up short because the file shrank after its size was taken.
    bytes.resize(have);
    if (bytes.size() > most) {
        bytes.clear();
        bytes.shrink_to_fit();
        fault = too_large(kind);
        return false;
    }
    return true;
}

} // namespace

std::string input_fault(const std::string& path, const InputKind& kind)
{
    std::string fault;
    const fs::file_type type = type_of(path, fault);
    if (!fault.empty()) {
        return fault;
    }
    if (type != fs::file_type::regular) {
        return "is " + std::string(kind_of(type)) + ", not " + kind.what;
    }
    std::error_code failed;
    const uint64_t size = fs::file_size(path, failed);
    // A size that can't be read passes here; read_bounded still holds the bound while reading.
    return !failed && size > kind.max_bytes ? too_large(kind) : std::string();
}

std::string folder_fault(const std::string& path)
{
    std::string fault;
    const fs::file_type type = type_of(path, fault);
    // A folder gives the empty string, and a failed lookup gives its fault.
    if (!fault.empty() || type == fs::file_type::directory) {
        return fault;
    }
    return "is " + std::string(type == fs::file_type::regular ? "a file" : kind_of(type)) + ", not a folder";
}

bool read_input(const std::string& path, const InputKind& kind, std::string& bytes, std::string& fault)
{
    return read_bounded(path, kind, bytes, fault);
}

bool read_input(const std::string& path, const InputKind& kind, std::vector<uint8_t>& bytes, std::string& fault)
{
    return read_bounded(path, kind, bytes, fault);
}

std::string quoted(const std::string& path, const std::string& fault) { return "'" + path + "' " + fault; }

// E.g. 4294967295 reads as "4 GiB", 512 * MB as "512 MB", 1000 as "1000 bytes"; the one-below
// rounding applies only to the GiB case.
std::string size_words(uint64_t bytes)
{
    constexpr uint64_t GIB = uint64_t{1} << 30;
    // A bound one below a power of two, as the largest a 32-bit size holds, reads as that power.
    const uint64_t round = bytes % GIB == GIB - 1 ? bytes + 1 : bytes;
    if (round >= GIB && round % GIB == 0) {
        return std::to_string(round / GIB) + " GiB";
    }
    if (bytes >= MB && bytes % MB == 0) {
        return std::to_string(bytes / MB) + " MB";
    }
    return std::to_string(bytes) + " bytes";
}

} // namespace tools
