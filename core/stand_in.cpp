#include "core/stand_in.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_control(unsigned char c) { return c < 32 || c == 127; }

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";

// The length of the valid UTF-8 character at p (p[0] >= 0x80), or 0 when
// its first byte starts no valid character; a C1 control counts as invalid.
size_t utf8_length(const unsigned char* p)
{
    const unsigned char c = p[0];
    size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        if (c == 0xC2) {
            lo = 0xA0; // U+0080..U+009F are the C1 controls
        }
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (p[1] < lo || p[1] > hi) {
        return 0;
    }
    for (size_t i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return n;
}

// The code point of the valid 3-byte UTF-8 character at p.
unsigned code_of_three(const unsigned char* p)
{
    return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
}

// Whether the 3-byte character at p (valid UTF-8) turns the direction of
// the text or breaks its line, or is invisible: U+200E/F, U+202A-202E,
// U+2066-2069, U+2028/9 and U+FEFF. A name of them could hide or reorder
// what follows it on the reader's line.
bool is_hidden_format(const unsigned char* p)
{
    const unsigned code = code_of_three(p);
    return code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

// "<U+202E>" for such a character: no wider than STAND_IN_GROWTH times its 3 bytes.
constexpr size_t HIDDEN_STAND_IN = 8;

} // namespace

bool has_control(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (is_control(static_cast<unsigned char>(*p))) {
            return true;
        }
    }
    return false;
}

bool needs_stand_ins(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        if (is_control(*p)) {
            return true;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const size_t n = utf8_length(p);
        if (n == 0 || (n == 3 && is_hidden_format(p))) {
            return true;
        }
        p += n;
    }
    return false;
}

void stand_in_copy(char* out, size_t size, const char* text)
{
    size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char c = *p;
        // What is written (take bytes at `bytes`) for the `read` bytes of text at p.
        size_t take = 1;
        size_t read = 1;
        const char* bytes = reinterpret_cast<const char*>(p);
        char stand_in[HIDDEN_STAND_IN + 1];
        if (is_control(c)) {
            stand_in[0] = '^';
            stand_in[1] = static_cast<char>(c ^ 0x40); // 10 -> 'J', 27 -> '[', 127 -> '?'
            bytes = stand_in;
            take = 2;
        } else if (c >= 0x80) {
            read = utf8_length(p);
            take = read;
            if (read == 0) {
                bytes = REPLACEMENT;
                take = sizeof REPLACEMENT - 1;
                read = 1;
            } else if (read == 3 && is_hidden_format(p)) {
                std::snprintf(stand_in, sizeof stand_in, "<U+%04X>", code_of_three(p));
                bytes = stand_in;
                take = HIDDEN_STAND_IN;
            }
        }
        if (n + take >= size) {
            break;
        }
        std::memcpy(out + n, bytes, take);
        n += take;
        p += read;
    }
    out[n] = '\0';
}
