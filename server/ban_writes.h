#pragma once
// The changes of Ban and Unban on their way to bans.txt, written by the
// server's background work so that no frame waits for the disk. They never
// pile up: a ban is a line added at the end, written at once even while a
// rewrite runs (between its blocks); the unbans that wait are taken out of
// the file together, in one rewrite; an unban of a ban whose line was never
// written costs no write at all. A write that fails is told, and the change
// then holds for this run only.
#include "core/background_work.h"
#include "server/ban_list.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

class BanWrites {
public:
    // work: where the writes run (the owner's, which it may change).
    explicit BanWrites(BackgroundWork* const& work);
    ~BanWrites(); // call finish() first
    BanWrites(const BanWrites&) = delete;
    BanWrites& operator=(const BanWrites&) = delete;

    // The file from now on ("" for none); what is still to write to an
    // earlier file must have been finished.
    void start(const std::string& path);
    // A ban or unban the list has just taken, to be kept in the file at
    // path (the one the base names now).
    void ban(const std::string& path, const BanEntry& entry);
    void unban(const std::string& path, const BanEntry& entry);

    // The lines to tell of the writes that failed since the last call.
    std::vector<std::string> take_reports();
    // What is still to write, as a line to tell ("Server: Writing ..."), or
    // "" when nothing is.
    std::string still_to_write();
    // Writes everything that waits, the unbans in a single rewrite, and
    // returns when it is in the file (or told as failed).
    void finish();

    // For a signal that ends the program at once (on another thread): the
    // bans that wait are written first; the unbans that are not in the file
    // yet are given up, and told in the lines returned. Nothing is written
    // after it. Waits at most a moment for a write that runs.
    static std::vector<std::string> end_at_once();

private:
    using Entries = std::set<BanEntry>;

    // The background job: runs until nothing waits.
    void run();
    // Writes the bans that wait, with file_mutex_ and lock held (lock is
    // let go while the file is written).
    void write_waiting_bans(std::unique_lock<std::mutex>& lock);
    // Between the blocks of a rewrite: the bans that wait are written; false
    // when the rewrite is to give way.
    bool between_blocks();
    void report_unbans(const std::string& why, const Entries& unbans);
    // end_at_once's work on the writes that live.
    std::vector<std::string> stop();
    void post_locked(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_; // over everything below but the file
    // Held while the file itself changes: an append, the end of a rewrite.
    std::timed_mutex file_mutex_;
    std::string path_;
    BackgroundWork* const& work_;
    std::vector<BanEntry> appends_; // bans to add, in the order given
    Entries drops_;                 // unbans waiting for a rewrite
    Entries rewriting_;             // unbans the rewrite that runs takes out
    Entries unwritten_;             // bans whose line never reached the file
    std::vector<std::string> reports_;
    bool posted_ = false;  // the job is given or runs
    bool fold_ = false;    // the rewrite that runs gives way to one that takes every unban
    bool stopped_ = false; // the program ends: nothing more is written
};
