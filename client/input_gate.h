#pragma once
// Whether a frame's input record goes to the server. The engine runs frames
// back to back, most of them within one tick of the client clock, and the
// server keeps the last record it read: a frame whose record is the one sent
// last would only repeat it, thousands of times a second. A record goes once
// the clock has moved (so, once a tick, a lost datagram is made good), when it
// differs from the last one sent (a newer update to acknowledge, a held action
// changed), and beside waiting impulses.
#include <cstdint>

// The longest record: stamp, three full axis groups and the state word, 221 bits.
constexpr int INPUT_RECORD_BYTES = 28;

class InputGate {
public:
    // Nothing sent yet on this connection: the next record goes whatever it holds.
    void reset() { sent_ = false; }
    // True when the record (bits long) is to go: nothing went before on this
    // connection, the client clock has moved since the last one went, the
    // record differs from it, or impulses wait.
    bool due(const uint8_t* record, int32_t bits, double clock, int impulses) const;
    void sent(const uint8_t* record, int32_t bits, double clock);

private:
    bool sent_ = false;
    double clock_ = 0.0;
    int32_t bits_ = 0;
    uint8_t record_[INPUT_RECORD_BYTES] = {};
};
