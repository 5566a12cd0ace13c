#pragma once
// The system's source of unpredictable bytes, for values that someone on
// the network must not be able to guess.
#include <cstddef>

namespace host {

// Fills bytes from the kernel's random source: false when it cannot.
bool random_bytes(void* out, size_t length);

} // namespace host
