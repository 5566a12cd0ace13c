/*
 * Writes print lines to a log file with a dated header and a closing rule, and keeps the global
 * log_file pointer. One mutex guards opening, closing and log_write_line_at_once, so a line
 * written from another thread never meets a file that is closing.
 */
#include "core/log_file.h"

#include "core/kassert.h"

#include <ctime>
#include <mutex>

LogFile* log_file = nullptr;

namespace {
constexpr const char* CLOSING_RULE = "-------------------------------------------------------\n\n";
char date_text[64];
// Keeps a file from closing under log_write_line_at_once.
std::mutex closing;
} // namespace

// The global pointer is cleared under the lock when it names this object, so
// log_write_line_at_once stops using it.
LogFile::~LogFile()
{
    close();
    const std::lock_guard<std::mutex> lock(closing);
    if (log_file == this) {
        log_file = nullptr;
    }
}

int LogFile::open(int mode, const char* file_name, const char* header_format)
{
    // close takes the same mutex itself, and std::mutex is not recursive, so close runs before the
    // lock is taken here.
    close();
    const std::lock_guard<std::mutex> lock(closing);
    if (mode == 0) {
        return 1;
    }
    K_ASSERT(file_name);
    file_ = std::fopen(file_name, mode == 2 ? "a" : "w");
    if (file_ == nullptr) {
        return 0;
    }
    if (header_format != nullptr) {
        const std::time_t now = std::time(nullptr);
        const std::tm* const local = std::localtime(&now);
        // When the date cannot be made, the header gets an empty date.
        if (local == nullptr || std::strftime(date_text, sizeof date_text, "%A %B %d %T, %Y", local) == 0) {
            date_text[0] = '\0';
        }
        std::fprintf(file_, header_format, date_text);
    }
    return 1;
}

void LogFile::close()
{
    const std::lock_guard<std::mutex> lock(closing);
    if (file_ == nullptr) {
        return;
    }
    std::fputs(CLOSING_RULE, file_);
    std::fclose(file_);
    file_ = nullptr;
}

void LogFile::flush()
{
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

void LogFile::write_line(const char* text, unsigned flags)
{
    if (file_ == nullptr) {
        return;
    }
    std::fprintf(file_, "%s\n", text);
    if ((flags & LOG_FLUSH) != 0) {
        std::fflush(file_);
    }
}

void log_write_line_at_once(const char* text)
{
    // The lock spans both the check and the write, so the file cannot close between them.
    const std::lock_guard<std::mutex> lock(closing);
    if (log_file != nullptr && log_file->is_open()) {
        log_file->write_line(text, LOG_FLUSH);
    }
}
