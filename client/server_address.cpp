/*
 * Turns a server address typed by the user into "a.b.c.d:port" text, resolving names, and reads
 * such text back into a NetAddress. "local", names starting with "vcr." and dotted addresses
 * without a colon pass unchanged. Otherwise the text after the last colon is the port, defaulting
 * to SERVER_ADDRESS_DEFAULT_PORT.
 */
#include "client/server_address.h"

#include "core/compare_nocase.h"
#include "host/host_socket.h"
#include "net/udp_address.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool as_given(const char* text)
{
    uint32_t ip = 0;
    return compare_nocase(text, "local") == 0 || compare_nocase_n(text, "vcr.", 4) == 0 ||
           (std::strchr(text, ':') == nullptr && host::parse_ipv4(text, &ip));
}

bool read_port(const char* text, uint16_t* port)
{
    // Only 1 to 5 digits with a value from 1 to 65535 pass, so "0" and "70000" both fail.
    if (*text == '\0' || std::strlen(text) > 5) {
        return false;
    }
    uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (value < 1 || value > 65535) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

ServerAddressResult read_server_address(const char* text, char* out, size_t size)
{
    if (as_given(text)) {
        std::snprintf(out, size, "%s", text);
        return ServerAddressResult::AS_GIVEN;
    }
    const char* const colon = std::strrchr(text, ':');
    const std::string name = colon != nullptr ? std::string(text, static_cast<size_t>(colon - text)) : text;
    uint16_t port = SERVER_ADDRESS_DEFAULT_PORT;
    if (colon != nullptr && !read_port(colon + 1, &port)) {
        std::snprintf(out, size, "%s", colon + 1);
        return ServerAddressResult::BAD_PORT;
    }
    uint32_t ip = 0;
    // A dotted address needs no resolver; a name asks the system's.
    if (name.empty() || (!host::parse_ipv4(name.c_str(), &ip) && !host::resolve_ipv4(name.c_str(), &ip))) {
        std::snprintf(out, size, "%s", name.c_str());
        return ServerAddressResult::NOT_FOUND;
    }
    char dotted[16];
    std::snprintf(out, size, "%s:%d", host::ipv4_text(ip, dotted), static_cast<int>(port));
    return ServerAddressResult::RESOLVED;
}

bool resolved_server_address(const char* text, NetAddress* address)
{
    // Expects the RESOLVED form; a dotted address without a port fails here.
    const char* const colon = std::strchr(text, ':');
    uint16_t port = 0;
    uint32_t ip = 0;
    if (colon == nullptr || !read_port(colon + 1, &port) ||
        !host::parse_ipv4(std::string(text, static_cast<size_t>(colon - text)).c_str(), &ip)) {
        return false;
    }
    *address = udp_address({ip, port});
    return true;
}
