// Random programs made of the instructions the decoder fuses, with operands
// near the edges the fused forms check (offsets below and above sp, argument
// cells off the arena, jumps out of the section), through the decoded forms
// and through the plain interpreter (see decode_pair.h). Each instruction is
// picked by one input byte and its operand by the next.
#include "fuzz/script/decode_pair.h"

#include "core/byte_order.h"

namespace {

constexpr uint32_t SP_OFFSETS[] = {0, 4, 8, 12, 16, 0xFFFFFFFCu, 0xFFFFFFF8u, 0x10000};
constexpr uint32_t ARG_OFFSETS[] = {0, 4, 8, 0xFFFFFFFCu, 0xFFFFFFECu, 0x100, 0x7FFFFFF0u, 0xFFFFFF00u};
constexpr uint32_t VALUES[] = {0, 1, 2, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 3, 0x10000};
constexpr uint32_t STEPS[] = {4, 0xFFFFFFFCu, 8, 0xFFFFFFF8u};
constexpr uint8_t BINARIES[] = {INST_ADD, INST_SUB, INST_ICMP};
constexpr uint8_t FIRST_JUMP = INST_JZ;
constexpr uint32_t JUMPS = INST_JLE - INST_JZ + 1;

// Code with its jumps named by instruction index until the addresses are known.
class Writer {
public:
    Writer(uint8_t* body, uint32_t at) : body_(body), at_(at) {}

    bool room(uint32_t bytes) const { return size_ + bytes + 1 <= decode_pair::BODY; }
    void start() { starts_[count_++] = size_; }
    void op(uint8_t op) { body_[size_++] = op; }
    void word(uint32_t w)
    {
        write_le32(body_ + size_, w);
        size_ += 4;
    }
    // A jump to the instruction numbered pick (wrapped to those written), or
    // now and then to an address outside the section.
    void jump(uint8_t op, uint8_t pick)
    {
        this->op(op);
        if (pick == 0xFF) {
            word(K_DIECODE);
            return;
        }
        jumps_[jump_count_++] = {size_, pick};
        word(0);
    }
    // Jump targets, once every instruction is in place.
    void finish()
    {
        for (uint32_t i = 0; i < jump_count_; ++i) {
            const uint32_t index = jumps_[i].pick % (count_ + 1);
            const uint32_t to = index < count_ ? starts_[index] : size_;
            write_le32(body_ + jumps_[i].at, at_ + to);
        }
    }

private:
    struct Jump {
        uint32_t at;
        uint8_t pick;
    };
    uint8_t* body_;
    uint32_t at_;
    uint32_t size_ = 0;
    uint32_t starts_[decode_pair::BODY] = {};
    uint32_t count_ = 0;
    Jump jumps_[decode_pair::BODY] = {};
    uint32_t jump_count_ = 0;
};

void write_program(uint8_t* body, uint32_t at, uint32_t g, const uint8_t* data, size_t size)
{
    Writer w(body, at);
    for (size_t i = 0; i + 1 < size && w.room(20); i += 2) {
        const uint8_t pick = data[i];
        const uint8_t x = data[i + 1];
        w.start();
        switch (pick % 20) {
        case 0: w.op(INST_PUSHSP); break;
        case 1: w.op(INST_PUSHSPOFS); w.word(SP_OFFSETS[x % 8]); break;
        case 2: w.op(INST_PUSHARGS); break;
        case 3: w.op(INST_PUSHARGSOFS); w.word(ARG_OFFSETS[x % 8]); break;
        case 4: w.op(INST_PUSH1); w.word(VALUES[x % 8]); break;
        case 5: w.op(INST_PUSHRESULT1); break;
        case 6: w.op(INST_LOAD1); break;
        case 7: w.op(INST_LOAD2); break;
        case 8: w.op(INST_STORE1); break;
        case 9:
        case 10: w.op(BINARIES[x % 3]); break;
        case 11:
        case 12: w.jump(static_cast<uint8_t>(FIRST_JUMP + x % JUMPS), static_cast<uint8_t>(x / JUMPS)); break;
        case 13: w.jump(INST_JUMP, x); break;
        case 14: w.op(x % 2 == 0 ? INST_RET1 : INST_RET); break;
        case 15: {
            // Calls of g, of f itself (down to a full stack table), of K_DieCode and
            // of an address inside f whose word is no frame size; some with their
            // argument loaded or worked out just before, as compiled code passes one.
            const uint32_t callees[] = {g, g, g, g, at - 4, at - 4, K_DIECODE, at + 8};
            const uint32_t counts[] = {4, 0, 8, 4};
            if (x % 8 == 2) {
                w.op(INST_PUSHSP);
                w.op(INST_LOAD1);
            } else if (x % 8 == 3 || x % 8 == 5) {
                w.op(INST_PUSH1);
                w.word(1);
                w.op(INST_PUSHARGS);
                w.op(INST_LOAD1);
                w.op(INST_SUB);
            }
            w.op(INST_CALL);
            w.word(callees[x % 8]);
            w.word(counts[x / 8 % 4]);
            break;
        }
        case 16: w.op(INST_ADDSP); w.word(STEPS[x % 4]); break;
        case 17: w.op(x % 2 == 0 ? INST_DUP1 : INST_POP1); break;
        case 18: w.op(INST_STOREBYTE); break;
        default: w.op(x % 2 == 0 ? INST_DUP2 : INST_NIP); break;
        }
    }
    w.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2 * decode_pair::BODY) {
        return 0;
    }
    decode_pair::compare(write_program, data, size);
    return 0;
}
