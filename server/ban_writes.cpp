/*
 * Queues the server's ban and unban writes to the ban file and runs them in one background job at
 * a time. ban and unban record entries under mutex_ and post run when none is posted. run appends
 * waiting bans, then gathers the waiting unbans into one ban_file::Rewrite and steps it with the
 * file lock released, appending bans that arrive between blocks. Failures become lines in
 * reports_, and stop turns what is still queued into lines to tell at the end.
 */
#include "server/ban_writes.h"

#include "server/ban_file.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// The writes a signal that ends the program at once can reach.
std::mutex live_mutex;
// Only the first BanWrites made is registered here; its destructor clears it, and end_at_once
// reaches it under live_mutex.
BanWrites* live_writes = nullptr;

// How long such a signal waits for a write that runs (a disk that hangs
// must not keep the program from ending).
constexpr std::chrono::milliseconds END_WAIT{1000};
// Addresses told on one line, where a change to many is told.
constexpr size_t ADDRESSES_A_LINE = 10;

// head followed by the entries: on the same line when they are few, else
// on lines of their own after it.
std::vector<std::string> entry_lines(const std::string& head, const std::set<BanEntry>& entries)
{
    std::vector<std::string> lines;
    size_t on_line = 0;
    for (const BanEntry& e : entries) {
        if (on_line == 0) {
            lines.emplace_back();
        } else {
            lines.back() += ", ";
        }
        lines.back() += BanList::text(e);
        on_line = (on_line + 1) % ADDRESSES_A_LINE;
    }
    // on_line wraps at ADDRESSES_A_LINE: 12 entries give a line of 10 and one of 2, returned after
    // a head ending in ':'. 7 entries give the head alone with " (a, b, ...)".
    if (lines.size() <= 1) {
        return {head + (lines.empty() ? "" : " (" + lines.front() + ")")};
    }
    for (std::string& line : lines) {
        line = "Server:   " + line;
    }
    lines.insert(lines.begin(), head + ":");
    return lines;
}

std::string counted(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

BanWrites::BanWrites(BackgroundWork* const& work) : work_(work)
{
    const std::lock_guard<std::mutex> lock(live_mutex);
    if (live_writes == nullptr) {
        live_writes = this;
    }
}

BanWrites::~BanWrites()
{
    const std::lock_guard<std::mutex> lock(live_mutex);
    if (live_writes == this) {
        live_writes = nullptr;
    }
}

// Clears every queue for the new path; posted_, stopped_ and reports_ are kept.
void BanWrites::start(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    appends_.clear();
    drops_.clear();
    rewriting_.clear();
    unwritten_.clear();
    fold_ = false;
}

void BanWrites::ban(const std::string& path, const BanEntry& entry)
{
    std::unique_lock<std::mutex> lock(mutex_);
    path_ = path;
    if (stopped_ || drops_.erase(entry) > 0) {
        return; // an unban that waits: its line is still in the file
    }
    // An entry whose line a rewrite is taking out is appended again: the new line lies past the
    // rewrite's start length, and Rewrite keeps such lines.
    appends_.push_back(entry);
    post_locked(lock);
}

void BanWrites::unban(const std::string& path, const BanEntry& entry)
{
    std::unique_lock<std::mutex> lock(mutex_);
    path_ = path;
    if (stopped_) {
        return;
    }
    const auto waiting = std::find(appends_.begin(), appends_.end(), entry);
    if (waiting != appends_.end()) {
        appends_.erase(waiting);
        return; // its line was never written
    }
    // A ban whose append failed has no line to take out.
    if (unwritten_.erase(entry) > 0) {
        return;
    }
    drops_.insert(entry);
    post_locked(lock);
}

void BanWrites::post_locked(std::unique_lock<std::mutex>& lock)
{
    // At most one run is posted: posted_ stays set until run finds nothing to do, and that run's
    // loop picks up whatever is queued before then.
    if (posted_) {
        return;
    }
    posted_ = true;
    BackgroundWork* const work = work_;
    lock.unlock();
    // The job answers "": its failures reach reports_ instead.
    work->post([this] {
        run();
        return std::string();
    });
}

std::vector<std::string> BanWrites::take_reports()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(reports_, {});
}

std::string BanWrites::still_to_write()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Two waiting bans and one unban give "...before the end: 2 bans and 1 unban (the file written
    // again once)".
    const size_t unbans = drops_.size() + rewriting_.size();
    if (appends_.empty() && unbans == 0) {
        return {};
    }
    std::string what;
    if (!appends_.empty()) {
        what = counted(appends_.size(), "ban", "bans");
    }
    if (unbans > 0) {
        what += (what.empty() ? "" : " and ") + counted(unbans, "unban", "unbans") + " (the file written again once)";
    }
    return "Server: Writing '" + path_ + "' before the end: " + what;
}

void BanWrites::finish()
{
    BackgroundWork* work = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // While fold_ is set, between_blocks stops a running rewrite as soon as more unbans wait,
        // so that run folds them all into one rewrite.
        fold_ = true;
        work = work_;
    }
    if (work != nullptr) {
        work->finish();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    fold_ = false;
}

void BanWrites::write_waiting_bans(std::unique_lock<std::mutex>& lock)
{
    // Each batch is taken whole and mutex_ is released while it is appended, so ban and unban go
    // on meanwhile. Every caller holds file_mutex_, so no append lands inside a rewrite's end.
    while (!appends_.empty() && !stopped_) {
        const std::vector<BanEntry> bans = std::exchange(appends_, {});
        const std::string path = path_;
        lock.unlock();
        std::vector<std::string> answers;
        for (const BanEntry& e : bans) {
            answers.push_back(ban_file::append(path, e));
        }
        lock.lock();
        for (size_t i = 0; i < bans.size(); ++i) {
            if (answers[i].empty()) {
                continue;
            }
            reports_.push_back(std::move(answers[i]));
            // A failed append whose ban was unbanned meanwhile cancels that unban. Otherwise
            // unwritten_ records the ban so that a later unban queues no rewrite.
            if (drops_.erase(bans[i]) == 0) {
                unwritten_.insert(bans[i]); // unbanned meanwhile: nothing to take out
            }
        }
    }
}

// Runs between two steps of a rewrite: bans that arrive meanwhile go to the end of the old file,
// past the length the rewrite copies, and its end carries them over. false stops the rewrite:
// after stop, or while finish folds and more unbans wait.
bool BanWrites::between_blocks()
{
    const std::lock_guard<std::timed_mutex> file(file_mutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_ || (fold_ && !drops_.empty())) {
        return false;
    }
    write_waiting_bans(lock);
    return true;
}

void BanWrites::report_unbans(const std::string& why, const Entries& unbans)
{
    const std::string head =
        why + (unbans.size() == 1 ? ": the unban holds only for this run"
                                  : ": the " + std::to_string(unbans.size()) + " unbans hold only for this run");
    for (std::string& line : entry_lines(head, unbans)) {
        reports_.push_back(std::move(line));
    }
}

void BanWrites::run()
{
    for (;;) {
        // The file's lock before the rest, everywhere.
        std::unique_lock<std::timed_mutex> file(file_mutex_);
        std::unique_lock<std::mutex> lock(mutex_);
        if (!appends_.empty() && !stopped_) {
            write_waiting_bans(lock);
            continue;
        }
        // posted_ is cleared under mutex_, so a ban or unban that comes after this finds it clear
        // and posts a new run.
        if (drops_.empty() || stopped_) {
            posted_ = false;
            return;
        }
        // rewriting_ keeps these unbans in view of still_to_write and stop. The Rewrite is made
        // under the file lock, which is then released so that bans can be appended between steps.
        rewriting_ = std::exchange(drops_, {});
        const std::string path = path_;
        std::vector<BanEntry> taken(rewriting_.begin(), rewriting_.end());
        lock.unlock();
        ban_file::Rewrite rewrite(path, std::move(taken));
        file.unlock();
        bool go_on = true;
        // step returns false both when the copy is done and on a failure; end then returns false
        // and failure() gives the reason.
        while (go_on && rewrite.step()) {
            go_on = between_blocks();
        }
        file.lock();
        lock.lock();
        // A signal that ended the program told these as not written.
        if (stopped_) {
            rewrite.give_up();
            rewriting_.clear();
            continue;
        }
        if (go_on) {
            write_waiting_bans(lock); // before the rewrite's last copy: they are carried over
            lock.unlock();
            // end runs with mutex_ released but the file lock held, so no append lands between its
            // last copy and the old file's replacement.
            const bool ended = rewrite.end();
            lock.lock();
            if (!ended) {
                report_unbans(rewrite.failure(), rewriting_);
            }
        } else {
            // At the end every unban goes in one rewrite, not one after another.
            rewrite.give_up();
            drops_.insert(rewriting_.begin(), rewriting_.end());
        }
        rewriting_.clear();
    }
}

std::vector<std::string> BanWrites::end_at_once()
{
    const std::lock_guard<std::mutex> live_lock(live_mutex);
    return live_writes != nullptr ? live_writes->stop() : std::vector<std::string>();
}

std::vector<std::string> BanWrites::stop()
{
    std::unique_lock<std::timed_mutex> file(file_mutex_, std::defer_lock);
    // A write that hangs holds up the end for END_WAIT at most; past that, stop goes on without
    // the file lock and appends none of the waiting bans.
    const bool file_held = file.try_lock_for(END_WAIT);
    std::unique_lock<std::mutex> lock(mutex_);
    // path_ stays empty until start, ban or unban sets it, and a second stop has nothing to tell.
    if (path_.empty() || stopped_) {
        return {};
    }
    // The bans told as done go first: a line each, quick.
    if (file_held) {
        write_waiting_bans(lock);
    }
    // From here ban and unban do nothing, run returns, and a rewrite still stepping gives up at
    // its next block.
    stopped_ = true;
    std::vector<std::string> lines = std::exchange(reports_, {});
    // Both the waiting unbans and those in a rewrite still have their lines in the file.
    Entries unbans = drops_;
    unbans.insert(rewriting_.begin(), rewriting_.end());
    if (!unbans.empty()) {
        for (std::string& line :
             entry_lines("Server: " + counted(unbans.size(), "unban", "unbans") + " not written to '" + path_ +
                             "': banned again at the next start",
                         unbans)) {
            lines.push_back(std::move(line));
        }
    }
    if (!appends_.empty()) {
        for (std::string& line :
             entry_lines("Server: " + counted(appends_.size(), "ban", "bans") + " not written to '" + path_ +
                             "' (a write of the file did not end): they held only for this run",
                         Entries(appends_.begin(), appends_.end()))) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}
