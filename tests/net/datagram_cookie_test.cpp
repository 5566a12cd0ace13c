// The keyed value by which the listening socket knows, keeping nothing, that
// an address received its challenge: good for its period and the next one,
// for that address only, and answered with one hash.
#include "net/datagram_cookie.h"

#include <gtest/gtest.h>

namespace {

NetAddress address(uint8_t last)
{
    NetAddress a{};
    a.protocol = 7;
    a.data[0] = 10;
    a.data[3] = last;
    return a;
}

TEST(DatagramCookie, AValueIsGoodForItsPeriodAndTheNextAndForItsAddressOnly)
{
    const DatagramCookie cookie;
    struct Case {
        const char* name;
        double made;
        uint8_t made_for;
        double checked;
        bool good;
    };
    constexpr double P = DATAGRAM_COOKIE_PERIOD;
    const Case cases[] = {
        {"at once", 100.0 * P, 1, 100.0 * P, true},
        {"late in the period", 100.0 * P, 1, 100.9 * P, true},
        {"in the next period", 100.0 * P, 1, 101.5 * P, true},
        {"two periods later", 100.0 * P, 1, 102.1 * P, false},
        {"made in an odd period, next", 101.5 * P, 1, 102.5 * P, true},
        {"made in an odd period, two later", 101.5 * P, 1, 103.0 * P, false},
        {"before it was made", 101.0 * P, 1, 100.5 * P, false},
        {"another address", 100.0 * P, 2, 100.0 * P, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const uint64_t value = cookie.make(address(k.made_for), k.made);
        EXPECT_NE(value, 0u);
        uint64_t fresh = 0;
        EXPECT_EQ(cookie.check(address(1), value, k.checked, &fresh), k.good);
        if (!k.good) {
            EXPECT_EQ(fresh, cookie.make(address(1), k.checked)) << "the answer's value comes with the check";
        }
    }
    EXPECT_FALSE(cookie.check(address(1), 0, 100.0 * P)) << "no value yet";
}

} // namespace
