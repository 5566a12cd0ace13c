/*
 * Keeps the last input record sent and its clock, and compares the next record byte by byte
 * against it.
 */
#include "client/input_gate.h"

#include "core/kassert.h"

#include <cstring>

namespace {

// Rounds up: 221 bits take 28 bytes.
size_t record_bytes(int32_t bits) { return static_cast<size_t>((bits + 7) / 8); }

} // namespace

bool InputGate::due(const uint8_t* record, int32_t bits, double clock, int impulses) const
{
    return !sent_ || clock != clock_ || impulses > 0 || bits != bits_ ||
           std::memcmp(record, record_, record_bytes(bits)) != 0;
}

void InputGate::sent(const uint8_t* record, int32_t bits, double clock)
{
    K_ASSERT(bits >= 0 && bits <= INPUT_RECORD_BYTES * 8);
    sent_ = true;
    clock_ = clock;
    bits_ = bits;
    std::memcpy(record_, record, record_bytes(bits));
}
