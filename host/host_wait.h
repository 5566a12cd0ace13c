#pragma once
// Resting between frames: waiting for one of some descriptors to have
// something to read, or for a time to pass, without spinning.
namespace host {

// Waits at most seconds (none when 0 or less) until a descriptor can be
// read; descriptors below 0 are skipped, and with none it only sleeps.
// Answers whether one can be read; a caught signal ends the wait early.
// ready, when given, gets for each descriptor whether it can be read (or
// has failed or hung up).
bool wait_for_input(const int* fds, int count, double seconds, bool* ready = nullptr);

} // namespace host
