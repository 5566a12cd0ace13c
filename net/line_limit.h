#pragma once
// Lines of one cause that any peer can provoke at will: the first lines of a
// burst are written, then at most LINE_LIMIT_PER_SECOND a second, and over a
// flood that goes on at most LINE_LIMIT_PER_MINUTE a minute; the lines held
// back are counted, and their number is written before the next line that
// goes out (or by report_held once the burst is over, in the place of a line).
#include <cstdint>

constexpr double LINE_LIMIT_PER_SECOND = 4.0;
constexpr double LINE_LIMIT_BURST = 4.0; // lines written at once after a quiet spell
// A quiet minute gives them all back.
constexpr double LINE_LIMIT_PER_MINUTE = 8.0;

// A budget that fills at a rate up to a ceiling, from which costs are taken.
class TokenBucket {
public:
    // per_second: what comes back each second; burst: the ceiling, and the start.
    TokenBucket(double per_second, double burst) : per_second_(per_second), burst_(burst), tokens_(burst) {}
    // What the budget holds at engine time now.
    double fill(double now);
    // Takes cost when the budget holds it at engine time now.
    bool take(double now, double cost = 1.0);
    void spend(double cost) { tokens_ -= cost; }
    // Full again, as at the start.
    void refill();

private:
    double per_second_;
    double burst_;
    double tokens_;
    double time_ = -1.0e300;
};

class LineLimit {
public:
    // module: the first word of the count's line ("Datagram" gives
    // "Datagram: 12 lines ... left out"); cause: the words that name the held
    // lines; stream: the print stream of the lines and of their count;
    // per_second and burst: the lines written a second, and at once after a
    // quiet spell; per_minute: at most these a minute, however long it lasts.
    LineLimit(const char* module, const char* cause, int stream, double per_second = LINE_LIMIT_PER_SECOND,
              double burst = LINE_LIMIT_BURST, double per_minute = LINE_LIMIT_PER_MINUTE);
    ~LineLimit();
    LineLimit(const LineLimit&) = delete;
    LineLimit& operator=(const LineLimit&) = delete;

    // Prints the line at the engine time now when one may go out, else holds it.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // true when a line may be written at engine time now (the count of
    // held lines is written first); false counts it as held back.
    bool admit(double now);
    // Writes the count of held lines when a line may go out now.
    void report_held(double now);
    // Writes the count of held lines, if any, at once: when no later line of
    // this limiter would carry it.
    void write_held();
    // report_held of every limiter that holds lines, at the engine time now.
    static void report_all_held();
    // Writes every limiter's count of held lines at once: at shutdown, when
    // no later line would carry it.
    static void write_all_held();
    // At the end of a run: write_all_held, and every limiter full again, as
    // at the start. What runs next in the process (another engine, whose
    // clock counts from zero again) neither gets this run's counts among its
    // lines nor finds its budgets spent at times its clock has yet to reach.
    static void end_all();

    int64_t written() const { return written_; }
    int64_t held_total() const { return held_total_; }
    int32_t held() const { return held_; }

private:
    const char* module_;
    const char* cause_;
    int stream_;
    bool take(double now);

    TokenBucket lines_;
    TokenBucket minute_; // under a flood that lasts, few lines a minute
    int32_t held_ = 0;
    int64_t written_ = 0;
    int64_t held_total_ = 0;
    // Every limiter, so that counts are written once a burst is over.
    LineLimit* previous_ = nullptr;
    LineLimit* next_ = nullptr;
};
