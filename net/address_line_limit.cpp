/*
 * Limits the log lines that each address can cause, using a token bucket per remembered address
 * plus one overall bucket. admit looks up the address's entry through find, charges both buckets
 * through take, and either writes the pending held count first or adds the lines to that count.
 * Addresses that find no free place share shared_, which prints as "other addresses". report_held
 * writes the pending counts later as budgets refill, and end writes every count at once and
 * forgets all addresses.
 */
#include "net/address_line_limit.h"

#include "core/print.h"

#include <cstdio>
#include <cstring>

namespace {

// Compares every byte of the two NetAddress values.
bool same_host(const NetAddress& a, const NetAddress& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

AddressLineLimit::AddressLineLimit(const char* module, const char* cause, int stream)
    : module_(module), cause_(cause), stream_(stream)
{
    std::snprintf(shared_.text, sizeof shared_.text, "%s", "other addresses");
    shared_.used = true;
}

// Returns the address's own entry if it has one. Otherwise it takes the first unused or
// reclaimable slot seen during the scan, and failing both, the shared entry.
AddressLineLimit::Entry& AddressLineLimit::find(const NetAddress& host, const char* text, double now)
{
    Entry* free_entry = nullptr;
    for (Entry& e : entries_) {
        if (e.used && same_host(e.host, host)) {
            return e;
        }
        // An address quiet long enough to have its whole budget back, with
        // nothing held, is forgotten when its place is wanted.
        if (free_entry == nullptr && (!e.used || (e.held == 0 && e.budget.fill(now) >= ADDRESS_LINES_BURST))) {
            free_entry = &e;
        }
    }
    if (free_entry == nullptr) {
        return shared_;
    }
    free_entry->host = host;
    std::snprintf(free_entry->text, sizeof free_entry->text, "%s", text != nullptr ? text : "");
    // A reused slot starts with a full budget, so the previous address's spending does not carry
    // over.
    free_entry->budget.refill();
    free_entry->held = 0;
    free_entry->used = true;
    return *free_entry;
}

void AddressLineLimit::write_held(Entry& e)
{
    if (e.held > 0) {
        print_format(stream_, "%s: %d lines \"%s\" of %s left out", module_, static_cast<int>(e.held), cause_, e.text);
        e.held = 0;
        --holding_;
    }
}

bool AddressLineLimit::take(Entry& e, double now, double cost)
{
    // Both buckets must have room, and nothing is spent from either unless both do.
    if (e.budget.fill(now) < cost || all_.fill(now) < cost) {
        return false;
    }
    e.budget.spend(cost);
    all_.spend(cost);
    return true;
}

bool AddressLineLimit::admit(const NetAddress& host, const char* text, double now, int lines)
{
    Entry& e = find(host, text, now);
    // A pending count costs one more line, because write_held prints it just before. With 3 lines
    // held and 2 asked, the cost is 3.
    const double cost = static_cast<double>(lines + (e.held > 0 ? 1 : 0));
    if (!take(e, now, cost)) {
        // holding_ counts entries, not lines, so it rises only when an entry first starts holding.
        if (e.held == 0) {
            ++holding_;
        }
        e.held += lines;
        held_total_ += lines;
        return false;
    }
    write_held(e);
    written_ += lines;
    return true;
}

void AddressLineLimit::report_held(double now)
{
    if (holding_ == 0) {
        return;
    }
    for (Entry& e : entries_) {
        // Each count is one line of budget, and a count that does not fit yet stays held for a
        // later call.
        if (e.held > 0 && take(e, now, 1.0)) {
            write_held(e);
        }
    }
    if (shared_.held > 0 && take(shared_, now, 1.0)) {
        write_held(shared_);
    }
}

void AddressLineLimit::end()
{
    // A few counts of their own, the rest in one line: the end of a run
    // after a flood of many addresses must not write a count for each.
    int told = 0;
    int64_t rest_lines = 0;
    for (Entry& e : entries_) {
        if (e.held > 0 && told < ADDRESS_LINE_END_COUNTS) {
            write_held(e);
            ++told;
        } else if (e.held > 0) {
            rest_lines += e.held;
        }
        // Clearing the entry forgets its address and refills its budget.
        e = Entry{};
    }
    // Counts beyond the first ADDRESS_LINE_END_COUNTS are added to the shared entry's count and
    // printed under its text.
    rest_lines += shared_.held;
    shared_.held = 0;
    if (rest_lines > 0) {
        print_format(stream_, "%s: %lld lines \"%s\" of %s left out", module_, static_cast<long long>(rest_lines),
                     cause_, shared_.text);
    }
    holding_ = 0;
    shared_.budget.refill();
    all_.refill();
}
