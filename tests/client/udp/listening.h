#pragma once
// The line a test server writes once its UDP port is its own: the session
// script starts the program only then, or the program's own server would
// take the port first.
#include "net/udp_protocol.h"

#include <cstdio>

// False (and a line saying so on standard error) when the server has no listening socket.
inline bool say_listening(const NetProtocol* udp)
{
    const uint16_t port = udp_listening_port(udp);
    if (port == 0) {
        std::fprintf(stderr, "server: no listening socket\n");
        return false;
    }
    std::printf("server: listening on port %u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    return true;
}
