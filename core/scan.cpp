/*
 * Parses 32-bit integers in the manner of scanf's %i and %d, and floats through strtof. scan_base
 * does all the integer work: it skips blanks, takes a sign, picks the base, accumulates digits in
 * 64 bits and rejects any value past 32 bits.
 */
#include "core/scan.h"

#include <cstdlib>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // 99 is above every base, so a non-digit ends any loop and fails the first-digit test.
    return 99;
}

// end, when given, gets where the number stops.
bool scan_base(const char* p, bool auto_base, int32_t& value, const char** end = nullptr)
{
    while (is_blank(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (auto_base && p[0] == '0') {
        // 0x counts only when a hex digit follows: "0xg" scans as octal 0 and stops at x.
        if ((p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    if (digit_value(*p) >= base) {
        return false;
    }
    uint64_t magnitude = 0;
    for (; digit_value(*p) < base; ++p) {
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(*p));
        // Checked after each digit, so the 64-bit value never passes 16 times 2^32.
        if (magnitude > 0xFFFFFFFFull) {
            return false;
        }
    }
    if (base == 10) {
        // Decimal stays within int32: "-2147483648" passes and "2147483648" fails, while hex and
        // octal may use all 32 bits.
        if (negative ? magnitude > 0x80000000ull : magnitude > 0x7FFFFFFFull) {
            return false;
        }
    }
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    // Negation wraps in unsigned arithmetic: "0xFFFFFFFF" gives -1 and "-0x10" gives -16.
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    if (end != nullptr) {
        *end = p;
    }
    return true;
}

} // namespace

bool scan_int(const char* text, int32_t& value) { return text != nullptr && scan_base(text, true, value); }

bool scan_whole_int(const char* text, int32_t& value)
{
    int32_t v = 0;
    const char* end = nullptr;
    if (text == nullptr || !scan_base(text, true, v, &end)) {
        return false;
    }
    while (is_blank(*end)) {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    value = v;
    return true;
}

bool scan_decimal(const char* text, int32_t& value) { return text != nullptr && scan_base(text, false, value); }

bool scan_float(const char* text, float& value)
{
    if (text == nullptr) {
        return false;
    }
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text) {
        return false;
    }
    value = v;
    return true;
}
