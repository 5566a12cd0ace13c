/*
 * Admits a line only when both the short-term bucket and the per-minute bucket of its limiter hold
 * a whole token, and then spends one token from each. Limiters link themselves into a file-wide
 * doubly linked list at construction and unlink at destruction. holding counts the limiters with
 * held lines, so report_all_held skips the walk while none hold any.
 */
#include "net/line_limit.h"

#include "core/print.h"
#include "core/timer.h"

#include <algorithm>
#include <cstdarg>

namespace {

LineLimit* first_limit = nullptr;
// Limiters that hold lines: report_all_held has nothing to do while it is 0.
int32_t holding = 0;

} // namespace

double TokenBucket::fill(double now)
{
    // A clock that goes back adds nothing. Example: at 4 per second with 1 token left, 0.5 s later
    // gives min(4, 1 + 2) = 3.
    tokens_ = std::min(burst_, tokens_ + std::max(0.0, now - time_) * per_second_);
    time_ = now;
    return tokens_;
}

bool TokenBucket::take(double now, double cost)
{
    if (fill(now) < cost) {
        return false;
    }
    tokens_ -= cost;
    return true;
}

void TokenBucket::refill()
{
    tokens_ = burst_;
    // The far-past time makes the next fill's elapsed time huge, so the budget clamps to the
    // ceiling.
    time_ = -1.0e300;
}

LineLimit::LineLimit(const char* module, const char* cause, int stream, double per_second, double burst,
                     double per_minute)
    : module_(module), cause_(cause), stream_(stream), lines_(per_second, burst),
      minute_(per_minute / 60.0, per_minute), next_(first_limit)
{
    if (first_limit != nullptr) {
        first_limit->previous_ = this;
    }
    first_limit = this;
}

LineLimit::~LineLimit()
{
    if (held_ > 0) {
        --holding;
    }
    (previous_ != nullptr ? previous_->next_ : first_limit) = next_;
    if (next_ != nullptr) {
        next_->previous_ = previous_;
    }
}

bool LineLimit::take(double now)
{
    // Neither bucket is spent unless both hold a token, so a refusal by one costs the other
    // nothing.
    if (lines_.fill(now) < 1.0 || minute_.fill(now) < 1.0) {
        return false;
    }
    lines_.spend(1.0);
    minute_.spend(1.0);
    return true;
}

void LineLimit::write_held()
{
    if (held_ > 0) {
        print_format(stream_, "%s: %d lines \"%s\" left out", module_, static_cast<int>(held_), cause_);
        held_ = 0;
        --holding;
    }
}

bool LineLimit::admit(double now)
{
    if (!take(now)) {
        // holding rises only when this limiter goes from no held lines to one; write_held and the
        // destructor bring it back down.
        if (held_++ == 0) {
            ++holding;
        }
        ++held_total_;
        return false;
    }
    write_held();
    ++written_;
    return true;
}

void LineLimit::print(const char* format, ...)
{
    if (!admit(sys_time())) {
        return;
    }
    va_list args;
    va_start(args, format);
    print_vformat(stream_, format, args);
    va_end(args);
}

void LineLimit::report_held(double now)
{
    if (held_ > 0 && take(now)) {
        write_held();
    }
}

void LineLimit::report_all_held()
{
    if (holding == 0) {
        return;
    }
    const double now = sys_time();
    for (LineLimit* l = first_limit; l != nullptr; l = l->next_) {
        l->report_held(now);
    }
}

void LineLimit::write_all_held()
{
    for (LineLimit* l = first_limit; l != nullptr && holding > 0; l = l->next_) {
        l->write_held();
    }
}

void LineLimit::end_all()
{
    write_all_held();
    for (LineLimit* l = first_limit; l != nullptr; l = l->next_) {
        l->lines_.refill();
        l->minute_.refill();
    }
}
