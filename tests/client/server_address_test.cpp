// What Connect takes: the network's own forms pass unchanged, anything else
// is ADDRESS[:PORT] with a host name resolved, and bad input says which part is at fault.
#include "client/server_address.h"

#include "net/net_protocol.h"
#include "net/udp_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// AS_GIVEN copies the text unchanged (local, a recording, a bare dotted address); a name, or an
// address with a port, is resolved to dotted form with a port, 12345 when none is given. BAD_PORT
// writes the port text alone, and NOT_FOUND the address part, so ":27960" yields nothing. Ports
// must be plain decimal from 1 to 65535: a sign, letters, 0 and 70000 all fail.
TEST(ServerAddress, EachFormReadAsConnectTakesIt)
{
    struct Case {
        const char* why;
        const char* text;
        ServerAddressResult result;
        const char* made;
    };
    const Case cases[] = {
        {"the program's own server", "local", ServerAddressResult::AS_GIVEN, "local"},
        {"a recording", "vcr.demo", ServerAddressResult::AS_GIVEN, "vcr.demo"},
        {"a dotted address alone keeps the network's default port", "10.0.0.7", ServerAddressResult::AS_GIVEN,
         "10.0.0.7"},
        {"a dotted address with a port", "10.0.0.7:27960", ServerAddressResult::RESOLVED, "10.0.0.7:27960"},
        {"a name without a port takes 12345", "localhost", ServerAddressResult::RESOLVED, "127.0.0.1:12345"},
        {"a name with a port", "localhost:27960", ServerAddressResult::RESOLVED, "127.0.0.1:27960"},
        {"the highest port", "localhost:65535", ServerAddressResult::RESOLVED, "127.0.0.1:65535"},
        {"port 0", "localhost:0", ServerAddressResult::BAD_PORT, "0"},
        {"a port above 65535", "localhost:70000", ServerAddressResult::BAD_PORT, "70000"},
        {"a port of letters", "localhost:abc", ServerAddressResult::BAD_PORT, "abc"},
        {"an empty port", "localhost:", ServerAddressResult::BAD_PORT, ""},
        {"a port with a sign", "localhost:+80", ServerAddressResult::BAD_PORT, "+80"},
        {"a name that the resolver does not know", "nosuchhost.invalid", ServerAddressResult::NOT_FOUND,
         "nosuchhost.invalid"},
        {"a port without an address", ":27960", ServerAddressResult::NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        char out[64] = {};
        EXPECT_EQ(read_server_address(c.text, out, sizeof out), c.result);
        EXPECT_STREQ(out, c.made);
    }
}

// Only a dotted address with a valid port is accepted, giving a UDP address whose endpoint here is
// loopback on 27960; names, bare addresses, port 0 and a letter port are all refused.
TEST(ServerAddress, OnlyAResolvedTextIsAUdpAddress)
{
    NetAddress a{};
    ASSERT_TRUE(resolved_server_address("127.0.0.1:27960", &a));
    const host::Ipv4Endpoint e = udp_endpoint(a);
    EXPECT_EQ(a.protocol, UDP_PROTOCOL_ID);
    EXPECT_EQ(e.address, host::IPV4_LOOPBACK);
    EXPECT_EQ(e.port, 27960);
    for (const char* other : {"local", "vcr.demo", "10.0.0.7", "localhost:27960", "10.0.0.7:0", "10.0.0.7:x"}) {
        EXPECT_FALSE(resolved_server_address(other, &a)) << other;
    }
}

} // namespace
