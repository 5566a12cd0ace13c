// How long the server remembers an address that held a place without
// entering the game, and that plain connections are remembered apart.
#include "server/address_marks.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressMarks, AMarkLastsItsTimeFromItsLastSignAndPlainOnesApart)
{
    AddressMarks marks;
    marks.mark(NetAddress{1, {10, 0, 0, 1}}, false, 100.0);
    marks.mark(NetAddress{1, {10, 0, 0, 2}}, true, 100.0);
    marks.mark(NetAddress{1, {10, 0, 0, 3}}, false, 100.0);
    marks.mark(NetAddress{1, {10, 0, 0, 3}}, false, 400.0); // a second sign starts the time again
    const struct {
        const char* name;
        uint8_t last;
        bool plain;
        double now;
        bool marked;
    } cases[] = {
        {"marked", 1, false, 100.0, true},
        {"just before its time is up", 1, false, 100.0 + ADDRESS_MARK_SECONDS - 0.01, true},
        {"its time up", 1, false, 100.0 + ADDRESS_MARK_SECONDS, false},
        {"the plain form of a marked address", 1, true, 100.0, false},
        {"a plain mark", 2, true, 100.0, true},
        {"the other form of a plain mark", 2, false, 100.0, false},
        {"marked again later", 3, false, 400.0 + ADDRESS_MARK_SECONDS - 0.01, true},
        {"never marked", 4, false, 100.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(marks.marked(NetAddress{1, {10, 0, 0, c.last}}, c.plain, c.now), c.marked) << c.name;
    }
}

} // namespace
