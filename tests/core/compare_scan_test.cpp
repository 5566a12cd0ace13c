/*
 * Unit tests for low-level helpers: case-insensitive comparison, two ways of reading integers from
 * text, byte swapping and little-endian reads, float-to-int conversion at the edges of the 32-bit
 * range, and integer arithmetic that neither traps nor overflows. The table-driven tests print the
 * failing input through the << on each expectation.
 */
#include "core/byte_order.h"
#include "core/compare_nocase.h"
#include "core/numerics.h"
#include "core/scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

TEST(CompareNocase, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(compare_nocase("Base", "bASE"), 0);
    EXPECT_LT(compare_nocase("a", "b"), 0);
    EXPECT_GT(compare_nocase("abc", "ab"), 0);
    // '[' (0x5B) sits between 'Z' and 'a': no folding for it.
    EXPECT_NE(compare_nocase("[", "{"), 0);
    // A byte above 0x7F compares equal only to itself.
    EXPECT_EQ(compare_nocase("\xC4", "\xC4"), 0);
    // 0xC4 and 0xE4 differ by 0x20, like an ASCII letter pair, but are not folded.
    EXPECT_NE(compare_nocase("\xC4", "\xE4"), 0);
}

TEST(ScanInt, FollowsPercentIRules)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // scan_int reads a leading number: it skips spaces, takes a sign, reads hex after 0x and octal
    // after a leading 0, and stops at the first byte that is not a digit. A lone "0x" reads as 0.
    // A decimal past INT32_MAX is refused, but hex up to 32 bits wraps, so 0xFFFFFFFF gives -1.
    const Case cases[] = {
        {"12", true, 12},          {"  -7", true, -7},       {"0x10", true, 16},
        {"010", true, 8},          {"12abc", true, 12},      {"abc", false, 0},
        {"", false, 0},            {"-", false, 0},          {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"0xFFFFFFFF", true, -1},
        {"0x100000000", false, 0}, {"99999999999999999999", false, 0}, {"0x", true, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(scan_int(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// An integer variable keeps its text: only a text that is one whole number is taken.
TEST(ScanWholeInt, TakesOnlyAWholeNumber)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // scan_whole_int also accepts spaces around the number but refuses trailing text, "0x" with no
    // digits and the invalid octal "08". On failure it leaves the target as it was, so it stays
    // 99.
    const Case cases[] = {
        {"12", true, 12},       {" -7 ", true, -7},    {"0x10", true, 16},   {"010", true, 8},
        {"12abc", false, 0},    {"1e12", false, 0},    {"1.5", false, 0},    {"0x", false, 0},
        {"08", false, 0},       {"12 3", false, 0},    {"", false, 0},       {"2147483648", false, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 99;
        EXPECT_EQ(scan_whole_int(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 99) << c.text;
    }
}

TEST(ByteOrder, SwapsReverseBytes)
{
    EXPECT_EQ(swap16(0x1234u), 0x3412u);
    EXPECT_EQ(swap16(0xABCD1234u), 0x3412u); // only the low 16 bits
    EXPECT_EQ(swap32(0x12345678u), 0x78563412u);
    // Swapping the bytes 00 00 80 3F gives the bit pattern 0x3F800000; the test compares bits, not
    // float values.
    EXPECT_EQ(std::bit_cast<uint32_t>(swap_float(std::bit_cast<float>(0x0000803Fu))), 0x3F800000u);
    const unsigned char bytes[4] = {0x78, 0x56, 0x34, 0x12};
    // The first byte is the least significant, so 78 56 34 12 reads as 0x12345678.
    EXPECT_EQ(read_le32(bytes), 0x12345678u);
    EXPECT_EQ(read_le16(bytes + 2), 0x1234u);
}

// Out-of-range and NaN conversions give the x87 "integer indefinite".
TEST(Numerics, FloatToIntAtTheEdges)
{
    struct Case {
        double v;
        int32_t trunc;
        int32_t round;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Truncation goes toward zero, and rounding sends halves to the even neighbour: 2.5 becomes 2,
    // 3.5 becomes 4. 2147483647.5 truncates to INT32_MAX but rounds to 2147483648, which is out of
    // range, so it gives the indefinite value.
    const Case cases[] = {
        {2.5, 2, 2},
        {3.5, 3, 4},
        {-2.5, -2, -2},
        {-2.7, -2, -3},
        {2147483647.4, INT32_MAX, INT32_MAX},
        {2147483647.5, INT32_MAX, INT_INDEFINITE},
        {2147483648.0, INT_INDEFINITE, INT_INDEFINITE},
        {-2147483648.5, INT32_MIN, INT32_MIN},
        {-2147483648.9, INT32_MIN, INT_INDEFINITE},
        {-2147483649.0, INT_INDEFINITE, INT_INDEFINITE},
        {nan, INT_INDEFINITE, INT_INDEFINITE},
        {inf, INT_INDEFINITE, INT_INDEFINITE},
        {-inf, INT_INDEFINITE, INT_INDEFINITE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_to_int_trunc(c.v), c.trunc) << c.v;
        EXPECT_EQ(float_to_int_round(c.v), c.round) << c.v;
    }
}

TEST(Numerics, DivisionNeverTraps)
{
    // INT32_MIN / -1 cannot be represented; the result wraps back to INT32_MIN, and a zero divisor
    // gives 0 for both the quotient and the remainder.
    EXPECT_EQ(safe_div(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(safe_mod(INT32_MIN, -1), 0);
    EXPECT_EQ(safe_div(7, 0), 0);
    EXPECT_EQ(safe_mod(7, 0), 0);
    // Division truncates toward zero, so -7 / 2 is -3 with remainder -1.
    EXPECT_EQ(safe_div(-7, 2), -3);
    EXPECT_EQ(safe_mod(-7, 2), -1);
    // Additions, products and negation wrap in 32 bits: 0x10000 * 0x10000 = 2^32 wraps to 0.
    EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wrap_mul(0x10000, 0x10000), 0);
    EXPECT_EQ(wrap_neg(INT32_MIN), INT32_MIN);
}
