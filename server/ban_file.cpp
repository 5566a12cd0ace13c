#include "server/ban_file.h"

#include "fsys/stdio2.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace ban_file {
namespace {

const char* const BAN_ONLY_NOW = "this ban holds only for this run";
// The lines added while a rewrite ran are copied in blocks of this size.
constexpr size_t ADDED_BLOCK = 64u << 10;

std::string file_failure(const char* what, const std::string& path, const char* reason)
{
    return std::string("Server: ") + what + " '" + path + "' (" + reason + ")";
}

} // namespace

std::string append(const std::string& path, const BanEntry& entry)
{
    std::error_code error;
    const bool existed = std::filesystem::exists(path, error);
    std::FILE* const f = std::fopen(path.c_str(), "a+b");
    if (f == nullptr) {
        return file_failure("Can't write", path, std::strerror(errno)) + ": " + BAN_ONLY_NOW;
    }
    const long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (size < 0) {
        const int why = errno;
        std::fclose(f);
        return file_failure("Can't write", path, std::strerror(why)) + ": " + BAN_ONLY_NOW;
    }
    std::string bytes = BanList::text(entry) + "\n";
    if (size > 0 && static_cast<uintmax_t>(size) + bytes.size() + 1 > BAN_FILE_MAX) {
        std::fclose(f);
        return file_failure("Can't write", path, "it would grow past 64 MB") + ": " + BAN_ONLY_NOW;
    }
    // A last line without its '\n' stays a line of its own.
    if (size > 0) {
        const int last = std::fseek(f, size - 1, SEEK_SET) == 0 ? std::fgetc(f) : EOF;
        if (last == EOF || std::fseek(f, 0, SEEK_END) != 0) {
            const int why = errno;
            std::fclose(f);
            return file_failure("Can't read", path, std::strerror(why)) + ": " + BAN_ONLY_NOW;
        }
        if (last != '\n') {
            bytes.insert(bytes.begin(), '\n');
        }
    }
    // One write of a few bytes: it reaches the file whole, or is cut short
    // only by a full disk or a size limit.
    const bool put = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int put_error = put ? 0 : errno;
    const bool closed = std::fclose(f) == 0;
    if (put && closed) {
        return {};
    }
    std::string why = file_failure("Can't write", path, std::strerror(put ? errno : put_error)) + ": " + BAN_ONLY_NOW;
    // What was written of the line goes: "10.0.0.0/1" of "10.0.0.0/16" would
    // keep half of all addresses out at the next start.
    if (existed) {
        std::filesystem::resize_file(path, static_cast<uintmax_t>(size), error);
    } else {
        // The file made here, where a link to none points too: the link stays.
        const std::filesystem::path made = std::filesystem::canonical(path, error);
        if (!error) {
            std::filesystem::remove(made, error);
        }
    }
    if (error) {
        why += "; and what was written of its line could not be taken back (" + error.message() +
               "): see the file's last line";
    }
    return why;
}

std::string drop(const std::string& path, const std::vector<BanEntry>& drops)
{
    Rewrite rewrite(path, drops);
    rewrite.end();
    return rewrite.failure();
}

std::string remove_leftover(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) {
        return {};
    }
    const std::filesystem::path part = target.string() + ".new";
    if (std::filesystem::symlink_status(part, error).type() != std::filesystem::file_type::regular) {
        return {};
    }
    if (!std::filesystem::remove(part, error)) {
        return file_failure("Can't remove", part.string(), error.message().c_str()) +
               ", left by a rewrite that did not end";
    }
    return "Server: Removed '" + part.string() + "', left by a rewrite that did not end (the file is as it was)";
}

Rewrite::Rewrite(const std::string& path, std::vector<BanEntry> drops) : drops_(std::move(drops))
{
    std::sort(drops_.begin(), drops_.end());
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) {
        nothing_ = true; // no file, or a link to none: nothing to take away
        return;
    }
    target_ = target.string();
    part_ = target_ + ".new";
    in_ = std::fopen(target_.c_str(), "rb");
    const long size = in_ != nullptr && std::fseek(in_, 0, SEEK_END) == 0 ? std::ftell(in_) : -1;
    if (size < 0 || std::fseek(in_, 0, SEEK_SET) != 0) {
        fail("Can't read", target_, errno);
        return;
    }
    start_size_ = static_cast<uintmax_t>(size);
    // Made anew, never written through what lies there (a leftover, a link).
    std::filesystem::remove(part_, error);
    out_ = std::fopen(part_.c_str(), "wbx");
    if (out_ == nullptr) {
        fail("Can't write", part_, errno);
        return;
    }
    made_part_ = true;
    lines_.emplace(in_, start_size_);
}

Rewrite::~Rewrite() { give_up(); }

bool Rewrite::put(const char* from, const char* to)
{
    if (from == to) {
        return true;
    }
    if (std::fwrite(from, 1, static_cast<size_t>(to - from), out_) != static_cast<size_t>(to - from)) {
        return fail("Can't write", target_, errno);
    }
    last_ended_ = to[-1] == '\n';
    return true;
}

bool Rewrite::step()
{
    if (!lines_ || ended_) {
        return false;
    }
    std::string_view run;
    if (!lines_->next_run(&run)) {
        return lines_->failed() ? fail("Can't read", target_, errno) : false;
    }
    old_ended_ = run.back() == '\n';
    const char* p = run.data();
    const char* const end = p + run.size();
    const char* kept = p; // the start of the lines not written yet
    while (p != end) {
        const void* const found = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char* const next = found != nullptr ? static_cast<const char*>(found) + 1 : end;
        BanEntry entry;
        std::string why;
        const std::string_view line(p, static_cast<size_t>((found != nullptr ? next - 1 : end) - p));
        // One written by hand as 10.1.2.3/24 goes as well.
        if (BanList::read_line(line, &entry, &why) == BanLine::BAN &&
            std::binary_search(drops_.begin(), drops_.end(), entry)) {
            if (!put(kept, p)) {
                return false;
            }
            kept = next;
        }
        p = next;
    }
    return put(kept, end);
}

bool Rewrite::end()
{
    if (nothing_ || ended_) {
        return true;
    }
    while (step()) {
    }
    if (!lines_) {
        return false; // failed, or given up
    }
    // The lines added at the end since the start follow as they are. An
    // append after a last line without its '\n' began with one: it ends
    // that line when it was kept, and is left out when it was not.
    std::vector<char> block(ADDED_BLOCK);
    bool first = true;
    for (size_t got; (got = std::fread(block.data(), 1, block.size(), in_)) > 0; first = false) {
        size_t from = 0;
        if (first && !old_ended_ && last_ended_ && block[0] == '\n') {
            from = 1;
        } else if (first && !last_ended_ && block[0] != '\n' && std::fputc('\n', out_) == EOF) {
            return fail("Can't write", target_, errno);
        }
        if (std::fwrite(block.data() + from, 1, got - from, out_) != got - from) {
            return fail("Can't write", target_, errno);
        }
        last_ended_ = block[got - 1] == '\n';
    }
    if (!last_ended_ && std::fputc('\n', out_) == EOF) {
        return fail("Can't write", target_, errno);
    }
    if (std::ferror(in_) != 0) {
        return fail("Can't read", target_, errno);
    }
    std::fclose(in_);
    in_ = nullptr;
    const bool closed = std::fclose(out_) == 0;
    out_ = nullptr;
    if (!closed) {
        return fail("Can't write", target_, errno);
    }
    // A file of the shared list's owner stays theirs, or is not replaced.
    if (!copy_file_owner(target_.c_str(), part_.c_str())) {
        return fail("Can't keep the owner and mode of", target_, errno);
    }
    if (std::rename(part_.c_str(), target_.c_str()) != 0) {
        return fail("Can't write", target_, errno);
    }
    ended_ = true;
    return true;
}

void Rewrite::give_up()
{
    if (in_ != nullptr) {
        std::fclose(in_);
        in_ = nullptr;
    }
    if (out_ != nullptr) {
        std::fclose(out_);
        out_ = nullptr;
    }
    if (made_part_ && !ended_) {
        std::remove(part_.c_str());
    }
    made_part_ = false;
    lines_.reset();
}

bool Rewrite::fail(const char* what, const std::string& path, int error)
{
    if (failure_.empty()) {
        failure_ = file_failure(what, path, std::strerror(error));
    }
    give_up();
    return false;
}

} // namespace ban_file
