#pragma once
// The generator's own reading of the text and binary files it wrote, for
// its self-check; it shares nothing with the engine's readers.
#include "tools/mapgen/tree/bsp_map.h"

#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace mapgen {

// Fewer lines than this are read on the caller's thread alone.
constexpr size_t LINES_ALONE_BELOW = 512;

// The lines of a text file after its header, '#' lines left out.
class Lines {
public:
    // comments_first: '#' lines may stand before the header too.
    Lines(const std::string& text, const char* magic, uint32_t map_id, std::string& error, bool comments_first = false)
        : held_(text), error_(error)
    {
        // The lines stay in a copy of the text, each ended by a zero.
        bool first = true;
        for (size_t at = 0; at < held_.size();) {
            const size_t start = at;
            const void* const end = std::memchr(held_.data() + at, '\n', held_.size() - at);
            at = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - held_.data()) : held_.size();
            const bool empty = at == start;
            if (at < held_.size()) {
                held_[at] = '\0';
            }
            ++at;
            if (first && comments_first && !empty && held_[start] == '#') {
                continue;
            }
            if (first) {
                char expected[64];
                std::snprintf(expected, sizeof expected, map_id != 0 ? "%s,0x%x" : "%s", magic, map_id);
                ok_ = held_.compare(start, at - 1 - start, expected) == 0;
                first = false;
            } else if (empty || held_[start] != '#') {
                starts_.push_back(start);
            }
        }
        if (!ok_) {
            error_ = std::string("bad header, expected ") + magic;
        }
    }
    bool ok() const { return ok_; }

    // Scans the next line; false after noting it.
    template <typename... T>
    bool scan(const char* format, int fields, T*... values)
    {
        if (!ok_) {
            return false;
        }
        if (next_ >= starts_.size() || std::sscanf(line(next_), format, values...) != fields) {
            return unread();
        }
        ++next_;
        return true;
    }
    // Reads the next `count` lines, line i by read(i, line) on the workers
    // (read must touch only what belongs to line i), which answers null
    // when the line is right, "" when it does not read back, or what
    // differs; false, noting it as scan and expect do, at the first line
    // that is not right.
    bool scan_lines(size_t count, const std::function<const char*(size_t, const char*)>& read)
    {
        return scan_groups(count, 1, [&read](size_t i, size_t, const char* line) { return read(i, line); });
    }
    // As scan_lines for `count` items of `per` lines each: read(i, k, line)
    // reads line k of item i.
    bool scan_groups(size_t count, size_t per, const std::function<const char*(size_t, size_t, const char*)>& read)
    {
        if (!ok_) {
            return false;
        }
        const size_t lines = count * per;
        const size_t there = std::min(lines, starts_.size() - next_);
        std::vector<const char*> wrong(there, nullptr);
        WorkerPool pool(there > LINES_ALONE_BELOW ? 0 : 1);
        const size_t bad = pool.find_first(there, [&](size_t i) {
            wrong[i] = read(i / per, i % per, line(next_ + i));
            return wrong[i] != nullptr;
        });
        if (bad < lines) {
            next_ += bad;
            if (bad == there || *wrong[bad] == '\0') {
                return unread();
            }
            ++next_;
            return expect(false, wrong[bad]);
        }
        next_ += lines;
        return true;
    }
    bool box(const Box& expected)
    {
        float v[6];
        if (!scan("%f %f %f %f %f %f", 6, v, v + 1, v + 2, v + 3, v + 4, v + 5)) {
            return false;
        }
        return expect(same(v, expected.lo) && same(v + 3, expected.hi), "a box differs");
    }
    bool corner(const std::array<double, 3>& expected)
    {
        float v[3];
        return scan("%f %f %f", 3, v, v + 1, v + 2) && expect(same(v, expected), "a corner differs");
    }
    bool expect(bool condition, const char* what)
    {
        if (ok_ && !condition) {
            ok_ = false;
            error_ = "line " + std::to_string(next_ + 1) + ": " + what;
        }
        return ok_;
    }
    // The next line as whitespace-separated integers.
    bool ints(std::vector<long long>& out)
    {
        out.clear();
        if (!ok_ || next_ >= starts_.size()) {
            return expect(false, "the file ends early");
        }
        std::istringstream line(this->line(next_++));
        long long v = 0;
        while (line >> v) {
            out.push_back(v);
        }
        return expect(line.eof() && !out.empty(), "a line of integers does not read back");
    }
    // The next line whole.
    bool text(std::string& out)
    {
        if (!ok_ || next_ >= starts_.size()) {
            return expect(false, "the file ends early");
        }
        out = line(next_++);
        return true;
    }
    // Whether the three floats read are the corner's, as the file holds it.
    static bool same(const float* v, const std::array<double, 3>& e)
    {
        for (int k = 0; k < 3; ++k) {
            if (v[k] != static_cast<float>(e[static_cast<size_t>(k)])) {
                return false;
            }
        }
        return true;
    }

    bool at_end() { return expect(next_ == starts_.size(), "lines follow the last node"); }

private:
    // Notes that the next line does not read back; false.
    bool unread()
    {
        ok_ = false;
        error_ = "line " + std::to_string(next_ + 2) + " does not read back";
        return false;
    }

    const char* line(size_t i) const { return held_.c_str() + starts_[i]; }

    std::string held_;
    std::vector<size_t> starts_; // of the lines in held_
    size_t next_ = 0;
    bool ok_ = true;
    std::string& error_;
};

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    if (at + 4 > b.size()) {
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

} // namespace mapgen
