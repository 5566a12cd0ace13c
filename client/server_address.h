#pragma once
// What the client's Connect takes: "local", a recording ("vcr.NAME") or a
// dotted IPv4 address go to the network as they are; any other text is
// ADDRESS[:PORT], the address a host name or dotted, resolved here through
// the system's resolver (IPv4) into "A.B.C.D:PORT", which the client hands
// to the network as a UDP address.
#include <cstddef>
#include <cstdint>

struct NetAddress;

enum class ServerAddressResult {
    AS_GIVEN,  // the text goes to the network unchanged
    RESOLVED,  // the text made is "A.B.C.D:PORT"
    BAD_PORT,  // the text after the last ':' is no port from 1 to 65535
    NOT_FOUND, // the address does not resolve (or is empty)
};

// The port of a server named without one.
constexpr uint16_t SERVER_ADDRESS_DEFAULT_PORT = 12345;

// Reads text into out (size bytes; 22 hold any "A.B.C.D:PORT"). With
// BAD_PORT or NOT_FOUND, out holds the part at fault.
ServerAddressResult read_server_address(const char* text, char* out, size_t size);

// The UDP address of an "A.B.C.D:PORT" text; false for a text of another form.
bool resolved_server_address(const char* text, NetAddress* address);
