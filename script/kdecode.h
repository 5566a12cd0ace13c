#pragma once
// Decoded forms of the code section. Every byte address of the code section
// gets a form: its own opcode, or a fused form that runs a common sequence of
// instructions starting there in one dispatch. A form depends only on the bytes
// it covers, and a call's on its callee's frame word too, so a write into the
// section re-decodes the addresses whose forms could cover the written bytes,
// and the calls of a callee whose frame word it wrote. The bytes stay the
// truth: a fused form that meets anything unusual (a fault, a short stack)
// runs its first instruction through the opcode's own body instead.
// A zero byte's form is its own (INST_NOP is 0, and no fused form starts with
// it), so the forms lie in zeroed memory whose untouched pages cost nothing,
// and only bytes that were written are decoded: a section declared far larger
// than what its file holds costs what the file holds.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "script/kinst.h"

// Address prefixes of the fused forms (the instruction that pushes an address)
// and the operations fused after them.
#define KFORM_PREFIXES(X) X(SP, INST_PUSHSP) X(SPK, INST_PUSHSPOFS) X(A, INST_PUSHARGS) X(AK, INST_PUSHARGSOFS)
#define KFORM_BINARIES(X) X(ADD, INST_ADD) X(SUB, INST_SUB) X(ICMP, INST_ICMP)

// Every fused form: X(family, prefix or NONE, binary or NONE) for the families
// without a conditional jump, J(...) for those that end in one. Families, with
// P a prefix, B a binary operation, J any conditional jump and imm a push1:
//   LD P load1, LD2 P load2, ST P store1, IMMB imm B, BJ B J, IMMBJ imm B J,
//   LDB P load1 B, LDBJ P load1 B J, BST B P store1, IMMBST imm B P store1,
//   IMMLDB imm P load1 B, LDIMMBJ P load1 imm B J, RB pushresult1 B, IMMRET1 imm ret1,
//   LDLDBJ P load1 pushspofs load1 B J, RBRET1 pushresult1 B ret1,
//   LD2BST pushsp load2 B P store1 (one local added to another),
//   LDIMMBSTJ P load1 imm B pushspofs store1 jump (a counter stepped, and the jump back),
//   CALL call (one instruction: its record holds the callee, read when decoded),
//   LDCALL P load1 call, IMMLDBCALL imm P load1 B call (one argument passed).
#define KFORMS_P(X, F, B) X(F, SP, B) X(F, SPK, B) X(F, A, B) X(F, AK, B)
#define KFORMS_PB(X, F) KFORMS_P(X, F, ADD) KFORMS_P(X, F, SUB) KFORMS_P(X, F, ICMP)
#define KFORMS_B(X, F) X(F, NONE, ADD) X(F, NONE, SUB) X(F, NONE, ICMP)
#define KFORMS_XJ(X, J)                                                                                           \
    KFORMS_P(X, LD, NONE) KFORMS_P(X, LD2, NONE) KFORMS_P(X, ST, NONE) KFORMS_B(X, IMMB) KFORMS_B(J, BJ)          \
    KFORMS_B(J, IMMBJ) KFORMS_PB(X, LDB) KFORMS_PB(J, LDBJ) KFORMS_PB(X, BST) KFORMS_PB(X, IMMBST)                \
    KFORMS_PB(X, IMMLDB) KFORMS_PB(J, LDIMMBJ) KFORMS_B(X, RB) X(IMMRET1, NONE, NONE) KFORMS_PB(J, LDLDBJ)        \
    KFORMS_B(X, RBRET1) X(LD2BST, SPK, ADD) X(LDIMMBSTJ, SP, ADD) X(LDIMMBSTJ, SPK, ADD) X(CALL, NONE, NONE)      \
    KFORMS_P(X, LDCALL, NONE) KFORMS_PB(X, IMMLDBCALL)
#define KFORMS(X) KFORMS_XJ(X, X)

#define KFORM_ID(F, P, B) KF_##F##_##P##_##B,
enum kform_t : uint16_t {
    KF_FIRST = INST_COUNT - 1,
    KFORMS(KFORM_ID)
    // An address below the code section: the byte there decides.
    KF_RAW,
    // A byte that is no opcode: the run ends as it does for any such byte.
    KF_UNEXPECTED
};
#undef KFORM_ID

// What runs at an address: the byte read as it runs, an opcode's own body, or
// a fused form's body for each condition of the jump it ends in
// (X(family, prefix, binary, jump), jump NONE for the families without one).
#define KJUMPS(X, F, P, B) X(F, P, B, JZ) X(F, P, B, JNZ) X(F, P, B, JGT) X(F, P, B, JLT) X(F, P, B, JGE) X(F, P, B, JLE)
#define KHANDLER_NOJUMP(F, P, B) KHANDLER_ONE(F, P, B, NONE)
#define KHANDLER_JUMPS(F, P, B) KJUMPS(KHANDLER_ONE, F, P, B)
#define KHANDLER_ONE(F, P, B, J) KH_##F##_##P##_##B##_##J,
enum khandler_t : uint16_t {
    // A zeroed record: below the code section, from the limit to its end, and
    // bytes not yet decoded. The byte decides, its fetch window checked.
    KH_RAW,
    KH_OPCODES,  // KH_OPCODES + op: the opcode's own body
    KH_FIRST = KH_OPCODES + INST_COUNT - 1,
    KFORMS_XJ(KHANDLER_NOJUMP, KHANDLER_JUMPS)
    KH_UNEXPECTED,
    KH_COUNT
};
#undef KHANDLER_ONE
constexpr uint16_t khandler_of(uint8_t op) { return static_cast<uint16_t>(KH_OPCODES + op); }

// The decoded form of an address, which the dispatch reads: the body that
// runs, and for a fused form its operands as decoded from the code bytes.
// Records are indexed by address up to the section's end; below the code and
// from the limit on they are zero, and the byte is read as it runs. A fused
// form's record promises that the form ends below the limit, that its jump
// target lies in the section, that its stack cells lie in
// [sp - room, sp + reach) and that its sp-relative addresses lie at or above
// sp. A form whose operands break these gets its first instruction's record.
// Its window holds those cells to one stack page: the form runs fused when
// sp - page - room < window, which is page size - room - reach + 1 (0 when the
// cells cannot lie on one page, or no page size is known).
struct KFormRecord {
    uint32_t handler;  // khandler_t
    uint32_t room;     // bytes below sp the form pushes (a word, so that the window's check subtracts it from memory)
    uint32_t window;
    uint32_t a;        // operands in code order, for each push1 and each
    uint32_t b;        //   prefix (0 for pushsp and pushargs); for a call,
    uint32_t c;        //   c is its callee's frame and header, at most a page
    uint32_t target;   // the jump's target, or the callee
};
static_assert(sizeof(KFormRecord) == 28, "records of seven words");

struct kcontext_t;

// Zeroed bytes whose pages are had only once written; null when the address
// space cannot be had.
void* zero_table_reserve(size_t bytes);
void zero_table_release(void* p, size_t bytes);

// Zeroed entries, one per address.
template <typename T>
class KZeroTable {
public:
    KZeroTable() = default;
    ~KZeroTable() { release(); }
    KZeroTable(const KZeroTable&) = delete;
    KZeroTable& operator=(const KZeroTable&) = delete;

    // A fresh table of count zero entries; false when the address space cannot be had.
    bool reserve(size_t count)
    {
        release();
        bytes_ = count == 0 ? nullptr : zero_table_reserve(count * sizeof(T));
        size_ = bytes_ != nullptr ? count * sizeof(T) : 0;
        return bytes_ != nullptr;
    }
    void release()
    {
        zero_table_release(bytes_, size_);
        bytes_ = nullptr;
        size_ = 0;
    }
    T* data() const { return reinterpret_cast<T*>(bytes_); }
    T& operator[](size_t i) const { return data()[i]; }

private:
    void* bytes_ = nullptr;
    size_t size_ = 0;
};
using KFormTable = KZeroTable<uint16_t>;

struct KDecoded {
    bool enabled = true;
    uint32_t base = 0;   // arena address of the code section
    uint32_t size = 0;   // its bytes; writes into them re-decode
    uint32_t block = 0;  // bytes of the whole code and data block
    uint32_t limit = 0;  // addresses below limit have a form (KF_RAW below base), 0 when none
    uint32_t end = 0;    // base + size when limit is not 0: records cover the addresses below it
    KFormTable forms;    // indexed by arena address
    KZeroTable<KFormRecord> records;  // indexed by arena address, below end
    // Each address's record handler on its own, below limit: the dispatch of
    // a plain instruction reads two bytes instead of a record's place.
    KZeroTable<uint16_t> handlers;
    // Bytes the host may have written through k_bytes since the last flush.
    uint32_t dirty_low = 0;
    uint32_t dirty_high = 0;
    uint64_t decoded = 0;  // addresses decoded so far: the work, which tests bound
    // The stack page size the records' windows were made for (a cell on a
    // stack page is never code nor out of a script's reach); 0 while none is
    // known, or when the stack pages do not lie apart from the code and
    // K_DieCode, and every fused form runs its instructions one by one.
    uint32_t pagesize = 0;
    // Cells from store_low, store_span bytes, are neither code nor K_DieCode.
    uint32_t store_low = 0;
    uint64_t store_span = 0;
    // A return address a has its count and the record after it decoded when
    // a - KARENA_LOW lies below this.
    uint32_t returns = 0;
    // Each callee whose frame size a call's record holds, and that call's address.
    std::unordered_multimap<uint32_t, uint32_t> callers;
};

// The longest fused form, in bytes: a write re-decodes this far below it.
constexpr uint32_t KFORM_MAX_BYTES = 23;

// Forms for the code section [code, code + text_size) of a block of block_size
// bytes, as for a section of zero bytes (nothing when decoding is off): the
// caller names the bytes it wrote with kdecode_written.
void kdecode_build(kcontext_t* c, uint32_t code, uint32_t text_size, uint32_t block_size);
void kdecode_clear(kcontext_t* c);
// Decodes the section again from its bytes, reading all of them.
void kdecode_rebuild(kcontext_t* c);
// On: code runs through decoded forms; off: every instruction through its own
// body, the reference the decoded forms are checked against.
void kdecode_enable(kcontext_t* c, bool on);
// [addr, addr + len) was written: re-decodes the forms that could cover it.
void kdecode_written(kcontext_t* c, uint32_t addr, uint32_t len);
// The host may write [addr, addr + len): re-decoded at the next flush.
void kdecode_mark(kcontext_t* c, uint32_t addr, uint32_t len);
void kdecode_flush(kcontext_t* c);
// Windows for the context's stack pages, when they lie apart from the code and
// K_DieCode and 64 KB below the top of the address space; else none (none
// without stack pages). Decodes the section again when they change.
void kdecode_fit_windows(kcontext_t* c);
// The form that runs at the first of n bytes (decoding on).
uint16_t kdecode_form(const uint8_t* bytes, uint32_t n);
