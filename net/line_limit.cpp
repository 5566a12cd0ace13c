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
    time_ = -1.0e300;
}

LineLimit::LineLimit(const char* module, const char* cause, int stream, double per_second, double burst)
    : module_(module), cause_(cause), stream_(stream), lines_(per_second, burst), next_(first_limit)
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
    if (!lines_.take(now)) {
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
    if (held_ > 0 && lines_.take(now)) {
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
