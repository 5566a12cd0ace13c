// The byte-code interpreter: runs one task until it waits or its outermost
// frame returns. The task's registers live in locals while it runs and go back
// to the task record only on a wait. Every script-driven access is checked
// against the arena (one compare); a bad one ends the program as a broken script.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/numerics.h"
#include "script/cellheap.h"
#include "script/kcontext.h"
#include "script/kinst.h"
#include "script/krun.h"

// Threaded dispatch (each body jumps straight to the next one) where the
// compiler has label addresses; a plain switch otherwise, or when
// KINTERP_SWITCH is defined.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(KINTERP_SWITCH)
#define KINTERP_THREADED 1
#endif

namespace {

// Reads a cell's 32 bits as a float with no numeric conversion; every float opcode reads its
// operands through this, so a cell holding 0x3F800000 reads as 1.0f.
inline float f_of(uint32_t v) { return std::bit_cast<float>(v); }
// The reverse of f_of: stores a float's bit pattern in a cell unchanged, so f_of(u_of(x)) gives
// back x bit for bit, NaN payloads and the sign of zero included.
inline uint32_t u_of(float f) { return std::bit_cast<uint32_t>(f); }
// Narrows the double to float first and then takes the bits, so results worked out in double
// precision (CMUL, DOT, CROSS, the lengths, sin and the like) go back into one-cell
// single-precision values.
inline uint32_t u_of(double d) { return std::bit_cast<uint32_t>(static_cast<float>(d)); }

// Longest instruction with fixed operands (opcode and three words), rounded up:
// a fetch that finds this much arena ahead reads the operands unchecked.
constexpr uint32_t FETCH_WINDOW = 16;

// Bytes of inline operands each instruction reads at its own address.
constexpr uint32_t inline_bytes(uint32_t op)
{
    // Only these opcodes carry fixed inline words after their byte. The jumps and the plain calls
    // carry one address word, CALLNATIVE carries a handle and a byte count, NEW carries a size and
    // a table, and PUSH3 carries three cells. The switch tables have a variable length and are
    // read under their own checks, so they count as 0 here.
    switch (op) {
    case INST_CALL:
    case INST_CALLMETHOD:
    case INST_CALLTABLE:
    case INST_JUMP:
    case INST_JZ:
    case INST_JNZ:
    case INST_JGT:
    case INST_JLT:
    case INST_JGE:
    case INST_JLE:
    case INST_PUSH1:
    case INST_PUSHSPOFS:
    case INST_PUSHARGSOFS:
    case INST_ADDSP:
    case INST_LOADMETHOD:
        // One 4-byte word follows the opcode byte: a target, a pushed cell, an offset or a stack
        // adjustment.
        return 4;
    case INST_CALLNATIVE:
    case INST_PUSH2:
    case INST_NEW:
        return 8;
    case INST_PUSH3:
        return 12;
    default:
        return 0;
    }
}
// The opcode byte plus PUSH3's three words is 13 bytes, within the 16 of the window, so one
// holds(ip, FETCH_WINDOW) test in RAW_FORM covers the fixed operands of any instruction.
static_assert(1 + inline_bytes(INST_PUSH3) <= FETCH_WINDOW, "fetch window");

// The arena as one run sees it; taken again after a native, which may allocate from it.
struct ArenaView {
    // The arena's first byte. Script addresses are byte offsets from it, so address a is mem + a.
    uint8_t* mem;
    // The handed-out bytes above KARENA_LOW, less one cell: the bound a
    // cell's check compares with, with nothing added (it may be negative).
    int64_t last_cell;

    // Must be called again whenever the arena's base or its mark may have changed, as after a
    // native call. Otherwise mem could point at memory that has moved, and the bound would be
    // stale.
    void take(const KArena& a)
    {
        mem = a.base();
        // With the mark at KARENA_LOW + 64, last_cell is 60, the offset of the last whole cell.
        // With nothing handed out it is -4, and every check fails.
        last_cell = int64_t{a.mark() - KARENA_LOW} - 4;
    }
    // The number of handed-out bytes above KARENA_LOW, undoing the -4 in last_cell.
    uint64_t span() const { return static_cast<uint64_t>(last_cell + 4); }
    // [a, a + n) lies in the handed-out arena.
    bool holds(uint32_t a, uint32_t n) const
    {
        // Works as one signed compare. For a = KARENA_LOW + 56 and n = 8: 56 + 4 = 60 <= 60 holds.
        // For a = KARENA_LOW + 60 and n = 8: 64 > 60 fails. A one-byte read lowers the left side
        // by 3, so it may start on any of the last cell's four bytes.
        return int64_t{a - KARENA_LOW} + (int64_t{n} - 4) <= last_cell;
    }
    // [a, a + n) lies in the part scripts may write: all of it but K_DieCode.
    bool writable(uint32_t a, uint32_t n) const
    {
        // The sum equals holds' sum, so the upper bound is the same. The difference from
        // K_SCRIPT_LOW is taken in 32 bits before it is widened, so an address below K_SCRIPT_LOW
        // wraps to near 2^32 and fails. That wrap is how the part below is kept out.
        return int64_t{a - K_SCRIPT_LOW} + (int64_t{n} - 4 + (K_SCRIPT_LOW - KARENA_LOW)) <= last_cell;
    }
    uint32_t get(uint32_t a) const
    {
        // Reads through memcpy, so unaligned addresses are fine. get makes no bound check: each
        // caller runs NEED or holds first, or relies on the fetch window.
        uint32_t v;
        std::memcpy(&v, mem + a, 4);
        return v;
    }
    // Like get, this writes with no check of its own; callers run NEED_WRITE, or a fused form's
    // window or store check, before calling it.
    void put(uint32_t a, uint32_t v) const { std::memcpy(mem + a, &v, 4); }
};

// A cell through a pointer into the arena, once its address is known to lie
// inside: a form's cells around sp, or a frame's header.
inline uint32_t load_cell(const uint8_t* p)
{
    // Same as ArenaView::get, but through a pointer the caller has already placed, as the fused
    // forms do with q and the frame code does with h.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// The counterpart of load_cell; the caller has already shown that the cell lies on the running
// stack page or in the checked frame header.
inline void store_cell(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// Two cells from p on as one word, the first in its low half.
static_assert(std::endian::native == std::endian::little, "arena words are the host's");
// Reads two cells as one 64-bit word. Because the host is little-endian, the cell at p lands in
// the low half, which is the order argfp keeps.
inline uint64_t load_pair(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
// One 8-byte store puts both halves of argfp into a frame header: args at p and fp at p + 4.
inline void store_pair(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
// store_pair and load_pair at FRAME_ARGS move args and fp together, which only works if the two
// header fields are adjacent and in this order.
static_assert(FRAME_FP == FRAME_ARGS + 4, "a frame keeps the argument and frame pointers side by side");

// Reports the first cell of [a, a + n) that leaves the arena, scanning from the
// low end (reads) or the high end (pushes, which store the last cell first).
[[noreturn]] __attribute__((noinline, cold)) void bad_cells(kcontext_t* c, ArenaView v, uint32_t op_ip,
                                                            uint32_t a, uint32_t n, bool from_high)
{
    // Set first so the report names the instruction that made the access, not wherever the run
    // last recorded.
    c->running_ip = op_ip;
    // Only a whole-cell span is walked cell by cell. For a push of three cells where only the
    // lowest lies outside, the scan from the high end passes the top two and reports the one at a.
    if (n >= 4 && n % 4 == 0) {
        for (uint32_t k = 0; k < n; k += 4) {
            const uint32_t cell = from_high ? a + n - 4 - k : a + k;
            if (!v.holds(cell, 4)) {
                // Reports the first cell found outside; with a bad address, k_bad_address is not
                // expected to come back here.
                k_bad_address(c, cell, 4);
            }
        }
    }
    // Reached for byte-sized or odd spans, or when each cell passes alone but the span as a whole
    // was refused.
    k_bad_address(c, a, n);
}

[[noreturn]] __attribute__((noinline, cold)) void broken(kcontext_t* c, uint32_t op_ip, const char* what)
{
    // Marks the faulting instruction, then fails the run with a message of the form "<what> at
    // <address>".
    c->running_ip = op_ip;
    krun_fail(c, pline_format("%s at %s", what, format_address(c, op_ip)));
}

// A fetch near the arena's end: the opcode and its inline operands must lie inside.
__attribute__((noinline, cold)) void fetch_near_end(kcontext_t* c, ArenaView v, uint32_t ip)
{
    // Called only when fewer than FETCH_WINDOW bytes remain past ip. The opcode byte is checked
    // before it is read to find its operand count. When everything lies inside, it returns and
    // RAW_FORM goes on to read the byte unchecked.
    c->running_ip = ip;
    if (!v.holds(ip, 1)) {
        k_bad_address(c, ip, 1);
    }
    // For a PUSH2 whose byte starts the last 9 handed-out bytes, this gives n = 8. Both words then
    // pass the loop below.
    const uint32_t n = inline_bytes(v.mem[ip]);
    for (uint32_t k = 0; k < n; k += 4) {
        if (!v.holds(ip + 1 + k, 4)) {
            k_bad_address(c, ip + 1 + k, 4);
        }
    }
}

// Only a warning on the script's stderr; the run goes on with the substitute value its caller
// picks.
__attribute__((noinline, cold)) void report(kcontext_t* c, uint32_t at, const char* what)
{
    kio_printf(c, KFD_STDERR, "KRun: %s!\n", pline_format("%s at %s", what, format_address(c, at)));
}

// A zero divisor is reported and replaced by 1, so an integer x / 0 yields x and x % 0 yields 0
// instead of trapping the host.
inline uint32_t checkzero_int(kcontext_t* c, uint32_t at, uint32_t v)
{
    if (v == 0) [[unlikely]] {
        report(c, at, "checkzero()");
        return 1;
    }
    return v;
}

// The same rule for double divisors. The compare is true for -0.0 as well, so both zeros become
// 1.0.
inline double checkzero_float(kcontext_t* c, uint32_t at, double d)
{
    if (d == 0.0) [[unlikely]] {
        report(c, at, "checkzero()");
        return 1.0;
    }
    return d;
}

const char* script_string(kcontext_t* c, uint32_t op_ip, uint32_t a)
{
    // Set before k_cstr, so that any fault it raises while walking the string names this
    // instruction.
    c->running_ip = op_ip;
    return k_cstr(c, a);
}

// The decoded forms as one run sees them; taken again after a native, which
// may have written code or allocated from the arena.
struct FormView {
    // Indexed by the byte address itself (records[ip]), so the arrays cover every address below
    // limit.
    const KFormRecord* records;  // by address
    // A handler index for each address, read by FETCH; it is the dispatch table's index for the
    // record there.
    const uint16_t* handlers;    // each record's handler, by address
    // Addresses at or above limit have no record and are run byte by byte through RAW_FORM.
    uint32_t limit;              // a fetch below it reads a record, 0 when none
    // Stores the script made into decoded code are flushed first, and the windows are refit if the
    // stack page size changed. Either can rebuild the arrays, so the pointers are copied only
    // afterwards.
    __attribute__((always_inline)) void take(kcontext_t* c, const ArenaView& v)
    {
        if (c->decoded.dirty_high != 0) [[unlikely]] {
            kdecode_flush(c);
        }
        KDecoded& d = c->decoded;
        if (d.pagesize != c->stackheap.pagesize) [[unlikely]] {
            kdecode_fit_windows(c);
        }
        records = d.records.data();
        handlers = d.handlers.data();
        limit = d.limit;
        // The first address past the handed-out arena.
        const uint64_t top = uint64_t{KARENA_LOW} + v.span();
        // Argument-cell stores made by fused forms must land at or above both the decoded code and
        // K_SCRIPT_LOW. For example, with limit 0x2000, a lower K_SCRIPT_LOW and top 0x9000,
        // store_low is 0x2000 and store_span is 0x7000; FORM_CHECK_STORE compares against these.
        d.store_low = std::max(d.limit, K_SCRIPT_LOW);
        d.store_span = top > d.store_low ? top - d.store_low : 0;
    }
    // True exactly when ip has a record, and so a handler, in the arrays.
    bool has(uint32_t ip) const { return ip < limit; }
    const KFormRecord& at(uint32_t ip) const { return records[ip]; }
    uint16_t handler(uint32_t ip) const { return handlers[ip]; }
};

// The body that runs a byte read as it runs.
struct RawHandlers {
    // The dispatch index for each possible opcode byte.
    uint16_t of[256];
};

constexpr RawHandlers raw_handler_table()
{
    // Built at compile time. Bytes at or above INST_COUNT map to KH_UNEXPECTED, so any byte read
    // from unchecked code dispatches to the failure exit rather than past the table.
    RawHandlers t{};
    for (uint32_t b = 0; b < 256; ++b) {
        t.of[b] = b < INST_COUNT ? khandler_of(static_cast<uint8_t>(b)) : static_cast<uint16_t>(KH_UNEXPECTED);
    }
    return t;
}
constexpr RawHandlers raw_handlers = raw_handler_table();

// Every page of the stack heap lies in the handed-out arena (the heap is
// allocated from it), and so does a cell past the last (the task pool follows
// it): a page taken from the heap needs no check of its own, nor a cell that
// starts on a page.
void expect_stacks_in_arena(const kcontext_t* c, const ArenaView& v)
{
    // An assertion only. An address of 0 means no heap has been made yet, and the extra 4 bytes
    // cover the cell past the last page that the invariant above relies on.
    const kpageheap_t& h = c->stackheap;
    K_ASSERT(h.address == 0 || v.holds(h.address, h.size + 4));
}

// Parts of the fused forms: the instruction that pushes an address, and the
// binary operation.
enum class Pre { NONE, SP, SPK, A, AK };
enum class Bin { NONE, ADD, SUB, ICMP };

// Prefixes with an offset take the opcode byte and a 4-byte k; the others take only the byte.
constexpr uint32_t pre_bytes(Pre p) { return p == Pre::SPK || p == Pre::AK ? 5 : 1; }

// The address the prefix pushes when sp is at, k its decoded offset.
constexpr uint32_t pre_address(Pre p, uint32_t at, uint32_t args, uint32_t k)
{
    // With Pre::AK, args 0x1000 and k 8, the pushed address is 0x1008. Pre::SP ignores both args
    // and k and gives the sp it was handed.
    const uint32_t base = p == Pre::SP || p == Pre::SPK ? at : args;
    return p == Pre::SPK || p == Pre::AK ? base + k : base;
}

// Matches the plain opcodes with a as the left operand. ADD and SUB wrap modulo 2^32. ICMP gives
// -1, 0 or 1 as a cell, so ICMP(3, 5) is 0xFFFFFFFF.
constexpr uint32_t binary(Bin b, uint32_t l, uint32_t r)
{
    if (b == Bin::ICMP) {
        const int32_t x = static_cast<int32_t>(l);
        const int32_t y = static_cast<int32_t>(r);
        return x < y ? 0xFFFFFFFFu : x > y ? 1u : 0u;
    }
    return b == Bin::SUB ? l - r : l + r;
}

// Whether the conditional jump goes to its target for the value it pops.
constexpr bool taken(uint8_t jump, uint32_t v)
{
    // The value is tested as signed. Any jump opcode not named above falls to the default, which
    // is JLE's test.
    const int32_t x = static_cast<int32_t>(v);
    switch (jump) {
    case INST_JZ: return x == 0;
    case INST_JNZ: return x != 0;
    case INST_JGT: return x > 0;
    case INST_JLT: return x < 0;
    case INST_JGE: return x >= 0;
    default: return x <= 0;
    }
}

// Every opcode in number order, for the dispatch table.
#define KINTERP_OPCODES(X)                                                                                        \
    X(INST_NOP) X(INST_WAIT) X(INST_START) X(INST_KILL) X(INST_KILLARG) X(INST_CALL) X(INST_CALLPTR)              \
    X(INST_CALLMETHOD) X(INST_CALLTABLE) X(INST_CALLNATIVE) X(INST_RET) X(INST_RET1) X(INST_RET2) X(INST_RET3)    \
    X(INST_SETRESULT1) X(INST_SETRESULT2) X(INST_SETRESULT3) X(INST_PUSHRESULT1) X(INST_PUSHRESULT2)              \
    X(INST_PUSHRESULT3) X(INST_JUMP) X(INST_JZ) X(INST_JNZ) X(INST_JGT) X(INST_JLT) X(INST_JGE) X(INST_JLE)       \
    X(INST_SWITCHTABLE) X(INST_SWITCHSEARCH) X(INST_PUSH1) X(INST_PUSH2) X(INST_PUSH3) X(INST_PUSHSP)             \
    X(INST_PUSHSPOFS) X(INST_PUSHARGS) X(INST_PUSHARGSOFS) X(INST_ADDSP) X(INST_DUP1) X(INST_DUP2) X(INST_DUP3)   \
    X(INST_NEW) X(INST_DELETE) X(INST_LOADBYTE) X(INST_LOAD1) X(INST_LOAD2) X(INST_LOAD3) X(INST_LOADMETHOD)      \
    X(INST_STOREBYTE) X(INST_STORE1) X(INST_STORE2) X(INST_STORE3) X(INST_ISZERO) X(INST_IDENTITY) X(INST_ISPOS)  \
    X(INST_ISNEG) X(INST_ISNONNEG) X(INST_ISNONPOS) X(INST_ISNONZERO) X(INST_FSIGN) X(INST_FSIGN2)                \
    X(INST_FSIGN3) X(INST_UCMP) X(INST_ICMP) X(INST_FCMP) X(INST_FCMP2) X(INST_FCMP3) X(INST_AND) X(INST_OR)      \
    X(INST_XOR) X(INST_LAND) X(INST_LOR) X(INST_LXOR) X(INST_LNOT) X(INST_NOT) X(INST_SHL) X(INST_SHR)            \
    X(INST_SAR) X(INST_NEG) X(INST_FNEG) X(INST_FNEG2) X(INST_FNEG3) X(INST_ADD) X(INST_FADD) X(INST_FADD2)       \
    X(INST_FADD3) X(INST_SUB) X(INST_FSUB) X(INST_FSUB2) X(INST_FSUB3) X(INST_UMUL) X(INST_IMUL) X(INST_FMUL)     \
    X(INST_CMUL) X(INST_DOT) X(INST_CROSS) X(INST_UDIV) X(INST_IDIV) X(INST_FDIV) X(INST_CDIV) X(INST_UMOD)       \
    X(INST_IMOD) X(INST_FMOD) X(INST_SCALE2) X(INST_SCALE3) X(INST_DIVSCALAR2) X(INST_DIVSCALAR3)                 \
    X(INST_DIVLENGTH3) X(INST_ABS) X(INST_FABS) X(INST_LENGTH2) X(INST_LENGTH3) X(INST_SQRT) X(INST_SIN)          \
    X(INST_COS) X(INST_LOG) X(INST_EXP) X(INST_FLOOR) X(INST_CEIL) X(INST_ROUND) X(INST_STRLEN) X(INST_STRCMP)    \
    X(INST_ZEXTBYTE) X(INST_SEXTBYTE) X(INST_UTOF) X(INST_ITOF) X(INST_FTOU) X(INST_FTOI) X(INST_NIP)             \
    X(INST_POP1) X(INST_NIP2) X(INST_POPNIP) X(INST_POP2)

#define KINTERP_ENUM(name) name,
// The opcodes in the order the X-macro lists them, checked against their numbers just below.
constexpr instcode_t opcode_order[] = {KINTERP_OPCODES(KINTERP_ENUM)};
#undef KINTERP_ENUM

// Each entry must equal its position, and the count must match INST_COUNT. Only then do the opcode
// labels, laid into the dispatch tables in list order, line up with the handler indices.
constexpr bool in_number_order()
{
    for (uint32_t i = 0; i < sizeof(opcode_order); ++i) {
        if (opcode_order[i] != i) {
            return false;
        }
    }
    return sizeof(opcode_order) == INST_COUNT;
}
static_assert(in_number_order(), "the dispatch table lists every opcode in number order");

// The task is read from its record here; past that, the running task is
// c->running_task (run_task sets it), which frees a register for the loop.
void interpret(kcontext_t* c, uint32_t task)
{
    // Taken once for the whole run; only a native call, which may grow the arena or write code,
    // makes the run take these again.
    ArenaView view;
    view.take(c->arena);
    FormView fm;
    fm.take(c, view);
    // Set by a form's entry (or by NEXT_FORM), so its body and NEXT_FORM_BY can step to the
    // records that follow.
    const KFormRecord* rec = nullptr;  // a fused form's record, while it runs
    expect_stacks_in_arena(c, view);
    // ip is the next byte to run within an instruction; between instructions only op_ip matters,
    // as FETCH shows.
    uint32_t ip = 0;
    uint32_t sp = 0;
    // The argument and frame pointers as one word, in the order a frame's
    // header keeps them (args low, fp high): a call stores both and a return
    // reads both at once, and the pair takes one register.
    uint64_t argfp = 0;
    // The base of the stack page sp lies on. It is 0 for a fresh task until enter takes its first
    // page, and PUSH_ROOM and ADDSP refuse to move sp below it.
    uint32_t page = 0;
    // Also where plain re-runs a fused form's first instruction, and the address FORM_CALL's
    // return address is counted from.
    uint32_t op_ip = 0;  // the instruction being run, for messages
    // The handler index while dispatching. Inside an opcode body, OP reloads it with the raw
    // opcode byte, so bodies shared by several opcodes can compare it with INST_ values.
    uint32_t op = 0;
    // The function about to be entered. Its first cell is its frame size, and its code starts 4
    // bytes on.
    uint32_t callee = 0;
    // The args pointer the callee will see: sp at the call, so the cells at sp and up are its
    // arguments.
    uint32_t callee_args = 0;

// args is the low half of argfp.
#define CUR_ARGS static_cast<uint32_t>(argfp)
#define CUR_FP static_cast<uint32_t>(argfp >> 32)
// With args 0x1000 and fp 0x2000, argfp is 0x0000200000001000.
#define SET_ARGFP(a, f) (argfp = uint64_t{(a)} | uint64_t{(f)} << 32)
// Checks [a, a + n) before the script touches it.
#define NEED(a, n)                                                                                                \
    do {                                                                                                          \
        if (!view.holds((a), (n))) [[unlikely]] {                                                                 \
            bad_cells(c, view, op_ip, (a), (n), false);                                                           \
        }                                                                                                         \
    } while (0)
// Checks [a, a + n) before the script writes it.
#define NEED_WRITE(a, n)                                                                                          \
    do {                                                                                                          \
        if (!view.writable((a), (n))) [[unlikely]] {                                                              \
            bad_cells(c, view, op_ip, (a), (n), false);                                                           \
        }                                                                                                         \
    } while (0)
// Makes room for n cells on the stack; sp then addresses the first of them.
#define PUSH_ROOM(n)                                                                                              \
    do {                                                                                                          \
        if (sp < static_cast<uint64_t>(page) + 4 * (n)) [[unlikely]] {                                            \
            broken(c, op_ip, "stack overflow");                                                                   \
        }                                                                                                         \
        sp -= 4 * (n);                                                                                            \
        if (!view.holds(sp, 4 * (n))) [[unlikely]] {                                                              \
            bad_cells(c, view, op_ip, sp, 4 * (n), true);                                                         \
        }                                                                                                         \
    } while (0)
// The value is taken before PUSH_ROOM moves sp, so PUSH(sp) pushes the sp from before the push.
#define PUSH(v)                                                                                                   \
    do {                                                                                                          \
        const uint32_t pushed_ = (v);                                                                             \
        PUSH_ROOM(1);                                                                                             \
        view.put(sp, pushed_);                                                                                    \
    } while (0)
// All n cells are checked, then read, then sp is raised. dst[0] is the old top of stack.
#define POP_CELLS(dst, n)                                                                                         \
    do {                                                                                                          \
        NEED(sp, 4 * (n));                                                                                        \
        for (uint32_t i_ = 0; i_ < (n); ++i_) {                                                                   \
            (dst)[i_] = view.get(sp + 4 * i_);                                                                    \
        }                                                                                                         \
        sp += 4 * (n);                                                                                            \
    } while (0)
// src[0] lands at the new sp, so it becomes the top, and the order is the one POP_CELLS gives
// back.
#define PUSH_CELLS(src, n)                                                                                        \
    do {                                                                                                          \
        PUSH_ROOM(n);                                                                                             \
        for (uint32_t i_ = 0; i_ < (n); ++i_) {                                                                   \
            view.put(sp + 4 * i_, (src)[i_]);                                                                     \
        }                                                                                                         \
    } while (0)
// An instruction read by its byte: ip lies outside the decoded section.
#define RAW_FORM()                                                                                                \
    do {                                                                                                          \
        if (!view.holds(ip, FETCH_WINDOW)) [[unlikely]] {                                                         \
            fetch_near_end(c, view, ip);                                                                          \
        }                                                                                                         \
        op = raw_handlers.of[view.mem[ip]];                                                                       \
    } while (0)
// Only op_ip lives from one instruction to the next: each body takes ip and
// its opcode from it (OP).
#define FETCH()                                                                                                   \
    do {                                                                                                          \
        op_ip = ip;                                                                                               \
        if (fm.has(ip)) [[likely]] {                                                                              \
            op = fm.handler(ip);                                                                                  \
        } else {                                                                                                  \
            RAW_FORM();                                                                                           \
        }                                                                                                         \
    } while (0)
// A stop asked from outside (krun_ask_stop) is taken at calls and jumps (a
// fused form's only when it jumps back), which every loop passes: one test of
// a flag that is never set in a normal run.
#define STOP_ASKED() (krun_stop_signal.load(std::memory_order_relaxed) != 0)
// At the start of a jump (or of the counter's form, which jumps back), which it names.
#define STOP_CHECK()                                                                                              \
    do {                                                                                                          \
        if (STOP_ASKED()) [[unlikely]] {                                                                          \
            goto stop_asked;                                                                                      \
        }                                                                                                         \
    } while (0)
// A script store into [a, a + n): forms that cover it are decoded again.
#define WROTE(a, n)                                                                                               \
    do {                                                                                                          \
        if ((a) < fm.limit) [[unlikely]] {                                                                        \
            kdecode_written(c, (a), (n));                                                                         \
        }                                                                                                         \
    } while (0)

#ifdef KINTERP_THREADED
// The opcodes' own bodies, the fused forms, then the body for bytes that are no opcode.
// Bytes read as they run, the opcodes' own bodies, the fused forms' for each
// jump, then the body for bytes that are no opcode.
#define KINTERP_LABEL(name) &&L_##name,
// Each fused form adds one label, named after its four parts, in the same order as KFORMS_XJ gives
// them below.
#define KHANDLER_ONE(F, P, B, J) &&L_KH_##F##_##P##_##B##_##J,
    // KH_COUNT entries: the raw-byte body, the opcodes in number order, each fused form, then the
    // unexpected body. The order must match the handler indices the decoder and khandler_of hand
    // out, or dispatch lands in the wrong body.
    static const void* const dispatch[KH_COUNT] = {
        &&L_KH_RAW, KINTERP_OPCODES(KINTERP_LABEL) KFORMS_XJ(KHANDLER_NOJUMP, KHANDLER_JUMPS) &&L_KH_UNEXPECTED};
#undef KHANDLER_ONE
// The same from a fused form, which has its next record at hand: the forms'
// bodies past the fetch of their record.
#define KHANDLER_ONE(F, P, B, J) &&B_KH_##F##_##P##_##B##_##J,
    // Used once rec already points at the record. Fused forms jump past FORM_OP's own rec =
    // &fm.at(op_ip), while opcodes and the two extra bodies land where they would from dispatch.
    static const void* const dispatch_form[KH_COUNT] = {
        &&B_KH_RAW, KINTERP_OPCODES(KINTERP_LABEL) KFORMS_XJ(KHANDLER_NOJUMP, KHANDLER_JUMPS) &&B_KH_UNEXPECTED};
#undef KINTERP_LABEL
#undef KHANDLER_ONE
// The [[fallthrough]] marks the end of the body above, which always jumps away. ip is put past the
// opcode byte, and op is reloaded with the byte so merged bodies such as CALLMETHOD and CALLTABLE
// can tell themselves apart.
#define OP(name)                                                                                                  \
    [[fallthrough]];                                                                                              \
    case khandler_of(name):                                                                                       \
    L_##name:                                                                                                     \
        ip = op_ip + 1;                                                                                           \
        op = view.mem[op_ip];
// Goes through FETCH, so it works for decoded and raw code alike, at the cost of the fm.has test.
#define NEXT()                                                                                                    \
    do {                                                                                                          \
        FETCH();                                                                                                  \
        goto *dispatch[op];                                                                                       \
    } while (0)
// Where ip is known to have a record: after a fused form (the decoder showed
// it), or a return into the decoded code.
#define NEXT_FORM()                                                                                               \
    do {                                                                                                          \
        op_ip = ip;                                                                                               \
        rec = &fm.at(ip);                                                                                         \
        goto *dispatch_form[rec->handler];                                                                        \
    } while (0)
// After a fused form that falls through n bytes on: its record lies n records on.
#define NEXT_FORM_BY(n)                                                                                           \
    do {                                                                                                          \
        op_ip += (n);                                                                                             \
        ip = op_ip;                                                                                               \
        rec += (n);                                                                                               \
        goto *dispatch_form[rec->handler];                                                                        \
    } while (0)
// In the threaded build, a form has two entries: L_ takes its record from op_ip, and B_ follows it
// for dispatch_form, where rec is already set.
#define FORM_LABEL(name) L_##name:
#define FORM_BODY_LABEL(name) B_##name:
#else
// The same as the threaded OP without the goto label; the switch at the loop's top is the only way
// in.
#define OP(name)                                                                                                  \
    [[fallthrough]];                                                                                              \
    case khandler_of(name):                                                                                       \
        ip = op_ip + 1;                                                                                           \
        op = view.mem[op_ip];
// Back to the loop's top, where FETCH reads op_ip from ip.
#define NEXT() continue
// The switch build has no record in hand: FETCH finds the record again through fm.has.
#define NEXT_FORM() continue
// Only ip is moved. The form body at the new address takes rec again in FORM_OP.
#define NEXT_FORM_BY(n)                                                                                           \
    {                                                                                                             \
        ip = op_ip + (n);                                                                                         \
    }                                                                                                             \
    continue
// The switch build has no goto targets, so form labels vanish.
#define FORM_LABEL(name)
#define FORM_BODY_LABEL(name)
#endif

    {
        // The only read of the task record, apart from WAIT's write-back; from here on the
        // registers live in locals.
        const KArena& a = c->arena;
        // A task whose stack page is 0 has not run yet. It is started as a call of TASK_IP, with
        // fp 0, op_ip 0 and page 0, so enter always gives it a fresh page.
        if (a.word(task + TASK_STACKPAGE) == 0) {
            // TASK_SP here is the sp the caller left, with the arguments at TASK_ARGS; enter saves
            // this sp in the first frame, and leave uses it to find the argument page.
            sp = a.word(task + TASK_SP);
            SET_ARGFP(a.word(task + TASK_ARGS), 0);
            callee = a.word(task + TASK_IP);
            callee_args = CUR_ARGS;
            // The entry is made as a call, so the first return, which finds old page 0, ends the
            // task.
            goto enter;
        }
        // A waiting task resumes: the registers come back as WAIT stored them.
        page = a.word(task + TASK_STACKPAGE);
        ip = a.word(task + TASK_IP);
        sp = a.word(task + TASK_SP);
        SET_ARGFP(a.word(task + TASK_ARGS), a.word(task + TASK_FP));
        // The record lies where scripts can write: the task resumes on a page
        // of its own, with sp on it.
        if (!is_stack_page(c, page) || sp < page || sp - page > c->stackheap.pagesize) [[unlikely]] {
            // The report names the resume address, since no instruction has run yet in this run.
            c->running_ip = ip;
            k_broken(c, "task record");
        }
    }

    // In the switch build, every instruction comes back here. In the threaded build, the FETCH and
    // switch below run only for the first instruction, and bodies then jump to one another through
    // the tables.
    for (;;) {
        FETCH();
#ifndef KINTERP_THREADED
    // Reached from dispatch_op in the switch build, so a dispatch can skip FETCH.
    switch_op:
#endif
        // op is a handler index here, not a raw opcode: opcodes appear as khandler_of(name) and
        // fused forms as their KH_ names.
        switch (op) {
        // Written out by hand, since OP would put a [[fallthrough]] before the switch's first
        // case.
        case khandler_of(INST_NOP):
#ifdef KINTERP_THREADED
        L_INST_NOP:
#endif
            // NOP only steps past its byte.
            ip = op_ip + 1;
            NEXT();
        // ip is already past the opcode, so the task resumes after the WAIT. The delay is popped
        // as a signed cell before the registers are saved, so the saved sp no longer holds it.
        OP(INST_WAIT) {
            // The running task is taken from the context, since the record address passed to
            // interpret is not kept.
            const uint32_t self = c->running_task;
            NEED(sp, 4);
            const int32_t delay = static_cast<int32_t>(view.get(sp));
            sp += 4;
            const KArena& a = c->arena;
            // All five registers go back to the record; the resume check at the top of interpret
            // tests page and sp against each other.
            a.set_word(self + TASK_STACKPAGE, page);
            a.set_word(self + TASK_IP, ip);
            a.set_word(self + TASK_SP, sp);
            a.set_word(self + TASK_ARGS, CUR_ARGS);
            a.set_word(self + TASK_FP, CUR_FP);
            // Recorded so queue_task and any report it makes name this WAIT.
            c->running_ip = op_ip;
            // After queueing, the run returns to run_task; the task goes on only when the queue
            // picks it again.
            queue_task(c, self, delay);
            return;
        }
        // Returns with c->result as a SETRESULT or an earlier call left it.
        OP(INST_RET)
            goto leave;
#define RET_N(name, n)                                                                                            \
    OP(name) {                                                                                                   \
        NEED(sp, 4 * n);                                                                                          \
        for (uint32_t i = 0; i < n; ++i) {                                                                        \
            c->result[i] = view.get(sp + 4 * i);                                                                  \
        }                                                                                                         \
        goto leave;                                                                                               \
    }
        // Copies the top n cells into c->result without popping them; leave restores the caller's
        // sp from the frame anyway.
        RET_N(INST_RET1, 1)
        RET_N(INST_RET2, 2)
        RET_N(INST_RET3, 3)
#undef RET_N
        OP(INST_START) {
            uint32_t l[3];
            // Set before any call that can fail, so start_task's own reports name this instruction
            // too.
            c->running_ip = op_ip;
            POP_CELLS(l, 3);
            if (l[0] == 0) {
                broken(c, op_ip, "start of a null function");
            }
            c->result[0] = start_task(c, l[0], l[1], static_cast<int32_t>(l[2]));
            NEXT();
        }
        // Pops one cell, the task to kill. The running task is refused and fails as a broken
        // script.
        OP(INST_KILL) {
            uint32_t l[3];
            c->running_ip = op_ip;
            POP_CELLS(l, 1);
            if (l[0] == c->running_task) {
                broken(c, op_ip, "a task may not kill itself");
            }
            kill_task(c, l[0]);
            NEXT();
        }
        // Pops one cell, the argument whose tasks are killed; 0 is refused. kill_tasks_with_arg's
        // return goes to result[0].
        OP(INST_KILLARG) {
            uint32_t l[3];
            c->running_ip = op_ip;
            POP_CELLS(l, 1);
            if (l[0] == 0) {
                broken(c, op_ip, "kill of the tasks of argument 0");
            }
            c->result[0] = kill_tasks_with_arg(c, l[0]);
            NEXT();
        }
        // The target comes from the inline word, which the fetch window has already covered. The
        // return address is ip past that word, and the arguments are the cells from sp up.
        OP(INST_CALL)
            callee = view.get(ip);
            ip += 4;
            callee_args = sp;
            goto enter;
        // The function comes from the top of the stack and is popped, so the arguments are the
        // cells below it.
        OP(INST_CALLPTR)
            NEED(sp, 4);
            callee = view.get(sp);
            sp += 4;
            callee_args = sp;
            goto enter;
        // Both read an inline offset. The top cell is not popped, so it stays the callee's first
        // argument.
        OP(INST_CALLMETHOD)
        OP(INST_CALLTABLE) {
            // Read with no check: the fetch window, or fetch_near_end, has already covered this
            // word.
            const uint32_t offset = view.get(ip);
            ip += 4;
            NEED(sp, 4);
            uint32_t table = view.get(sp);
            // For CALLMETHOD the top cell is an object, and its table address is the cell just
            // before it, as NEW lays it out. For example, an object at 0x3004 with table 0x500 in
            // 0x3000 and offset 8 calls the function word at 0x508.
            if (op == INST_CALLMETHOD) {
                NEED(table - 4, 4);
                table = view.get(table - 4);
            }
            NEED(table + offset, 4);
            callee = view.get(table + offset);
            callee_args = sp;
            goto enter;
        }
        // The inline handle selects the builtin, and the inline byte count is how much of the
        // stack it takes as arguments, starting at sp.
        OP(INST_CALLNATIVE) {
            const uint32_t handle = view.get(ip);
            const uint32_t bytes = view.get(ip + 4);
            ip += 8;
            // The row is used only after the handle, the row's range and its handler are all
            // checked below.
            const uint32_t row = knative_row(handle);
            if (!knative_is_handle(handle) || row >= c->builtin_count || c->builtins[row].handler == nullptr) {
                broken(c, op_ip, pline_format("call of 0x%08x, which is no builtin,", handle));
            }
            c->running_ip = op_ip;
            // The native gets a raw pointer and a length, so the whole argument span is checked
            // here once.
            if (!view.holds(sp, bytes)) [[unlikely]] {
                k_bad_address(c, sp, bytes);
            }
            const uint32_t self = c->running_task;
            // Arguments go by pointer into the arena; the native may write them, allocate from the
            // arena or run scripts.
            c->builtins[row].handler(c->host, c, view.mem + sp, bytes);
            // Put back in case the native changed the running task.
            c->running_task = self;
            // The native may have moved or grown the arena and written code, so the arena view,
            // the form view and the heap invariant are all taken again before the next access.
            view.take(c->arena);
            fm.take(c, view);
            expect_stacks_in_arena(c, view);
            // The native's arguments are popped; anything it returns goes back through c->result.
            sp += bytes;
            NEXT();
        }
#define SETRESULT_N(name, n)                                                                                      \
    OP(name) {                                                                                                   \
        NEED(sp, 4 * n);                                                                                          \
        for (uint32_t i = 0; i < n; ++i) {                                                                        \
            c->result[i] = view.get(sp + 4 * i);                                                                  \
        }                                                                                                         \
        NEXT();                                                                                                   \
    }
#define PUSHRESULT_N(name, n)                                                                                     \
    OP(name) {                                                                                                   \
        PUSH_CELLS(c->result, n);                                                                                 \
        NEXT();                                                                                                   \
    }
        // Sets the results without popping; the result registers then survive until the next call,
        // START, KILLARG or SETRESULT replaces them.
        SETRESULT_N(INST_SETRESULT1, 1)
        SETRESULT_N(INST_SETRESULT2, 2)
        SETRESULT_N(INST_SETRESULT3, 3)
        PUSHRESULT_N(INST_PUSHRESULT1, 1)
        PUSHRESULT_N(INST_PUSHRESULT2, 2)
        PUSHRESULT_N(INST_PUSHRESULT3, 3)
#undef SETRESULT_N
#undef PUSHRESULT_N
        OP(INST_JUMP)
            STOP_CHECK();
            // The target is an absolute address. The stop check above runs before anything else,
            // so a stop taken there re-runs the jump cleanly.
            ip = view.get(ip);
            NEXT();
// The condition is popped and tested as signed. Taken, it loads the target; not taken, it steps
// over the 4-byte target.
#define BRANCH(name, test)                                                                                        \
    OP(name) {                                                                                                   \
        STOP_CHECK();                                                                                             \
        NEED(sp, 4);                                                                                              \
        const int32_t x = static_cast<int32_t>(view.get(sp));                                                     \
        sp += 4;                                                                                                  \
        ip = (test) ? view.get(ip) : ip + 4;                                                                      \
        NEXT();                                                                                                   \
    }
        BRANCH(INST_JZ, x == 0)
        BRANCH(INST_JNZ, x != 0)
        BRANCH(INST_JGT, x > 0)
        BRANCH(INST_JLT, x < 0)
        BRANCH(INST_JGE, x >= 0)
        BRANCH(INST_JLE, x <= 0)
#undef BRANCH
        OP(INST_SWITCHTABLE) {
            // The stop is checked before the pop, so a re-run through plain finds the value still
            // in place.
            STOP_CHECK();
            uint32_t l[3];
            // The table follows the opcode: a default target, a low bound, a count, then count
            // targets. With low 10, count 3 and value 11, x is 1 and the target is read at table +
            // 16. Value 9 gives x = 0xFFFFFFFF, which is not below 3, so the default is taken.
            const uint32_t table = ip;
            POP_CELLS(l, 1);
            NEED(table, 12);
            // The unsigned subtraction folds the lower bound into the single range test below.
            const uint32_t x = l[0] - view.get(table + 4);
            if (x < view.get(table + 8)) {
                const uint32_t at = table + 12 + 4 * x;
                NEED(at, 4);
                ip = view.get(at);
            } else {
                ip = view.get(table);
            }
            NEXT();
        }
        // The table is a default target, a count n, n keys sorted as signed ints, then n targets.
        // A binary search over the keys picks the target beside the matching key; a miss keeps the
        // default.
        OP(INST_SWITCHSEARCH) {
            STOP_CHECK();
            uint32_t l[3];
            const uint32_t table = ip;
            POP_CELLS(l, 1);
            const int32_t x = static_cast<int32_t>(l[0]);
            NEED(table, 8);
            // The default is loaded first, so the loop only has to overwrite it on a hit.
            ip = view.get(table);
            const uint32_t n = view.get(table + 4);
            uint32_t lo = 0;
            uint32_t hi = n;
            while (lo < hi) {
                // This form does not overflow where (lo + hi) / 2 could.
                const uint32_t mid = lo + (hi - lo) / 2;
                const uint32_t key_at = table + 8 + 4 * mid;
                NEED(key_at, 4);
                const int32_t key = static_cast<int32_t>(view.get(key_at));
                if (key == x) {
                    // The offset is worked out in 64 bits and then cut to 32, so a huge n wraps
                    // like any other address; the NEED below then judges the cut address.
                    const uint32_t at = static_cast<uint32_t>(table + 8 + 4 * static_cast<uint64_t>(n) + 4 * mid);
                    NEED(at, 4);
                    ip = view.get(at);
                    break;
                }
                if (key < x) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            NEXT();
        }
// The inline cells are pushed with the first word on top. They lie inside the fetch window, so
// they are read unchecked.
#define PUSH_N(name, n)                                                                                           \
    OP(name) {                                                                                                   \
        uint32_t v[n];                                                                                            \
        for (uint32_t i = 0; i < n; ++i) {                                                                        \
            v[i] = view.get(ip + 4 * i);                                                                          \
        }                                                                                                         \
        ip += 4 * n;                                                                                              \
        PUSH_CELLS(v, n);                                                                                         \
        NEXT();                                                                                                   \
    }
        // Each of the three takes its cells from the code after the opcode, as inline_bytes counts
        // them: 4, 8 or 12 bytes.
        PUSH_N(INST_PUSH1, 1)
        PUSH_N(INST_PUSH2, 2)
        PUSH_N(INST_PUSH3, 3)
#undef PUSH_N
        OP(INST_PUSHSP)
            PUSH(sp);
            NEXT();
        // The address is relative to sp before the push, so pushspofs 0 pushes the old top cell's
        // address.
        OP(INST_PUSHSPOFS) {
            // The offset is added with 32-bit wraparound, so a negative offset gives an address
            // below sp.
            const uint32_t v = sp + view.get(ip);
            ip += 4;
            PUSH(v);
            NEXT();
        }
        OP(INST_PUSHARGS)
            PUSH(CUR_ARGS);
            NEXT();
        // The address is relative to the frame's args pointer, as PUSHARGS would give it, plus the
        // inline offset.
        OP(INST_PUSHARGSOFS) {
            const uint32_t v = CUR_ARGS + view.get(ip);
            ip += 4;
            PUSH(v);
            NEXT();
        }
        OP(INST_ADDSP)
            sp += view.get(ip);
            // The inline adjustment is added with wraparound: a negative value grows the stack, a
            // positive one drops cells.
            ip += 4;
            // Only a move below the page base is refused here; the cells themselves are checked by
            // whichever instruction touches them next.
            if (sp < page) {
                broken(c, op_ip, "stack overflow");
            }
            NEXT();
// Copies the top n cells and pushes the copies, so their order is kept: DUP2 of a, b gives a, b,
// a, b.
#define DUP_N(name, n)                                                                                            \
    OP(name) {                                                                                                   \
        NEED(sp, 4 * n);                                                                                          \
        uint32_t v[n];                                                                                            \
        for (uint32_t i = 0; i < n; ++i) {                                                                        \
            v[i] = view.get(sp + 4 * i);                                                                          \
        }                                                                                                         \
        PUSH_CELLS(v, n);                                                                                         \
        NEXT();                                                                                                   \
    }
        DUP_N(INST_DUP1, 1)
        DUP_N(INST_DUP2, 2)
        DUP_N(INST_DUP3, 3)
#undef DUP_N
        OP(INST_NEW) {
            // size includes the 4-byte table cell. The pushed object address is d + 4, so the
            // table lies at object - 4, where CALLMETHOD and LOADMETHOD look for it.
            const uint32_t size = view.get(ip);
            const uint32_t table = view.get(ip + 4);
            ip += 8;
            // An object needs at least its table cell; a smaller size fails as a broken script.
            if (size < 4) {
                broken(c, op_ip, "object of fewer than 4 bytes");
            }
            c->running_ip = op_ip;
            bool heap_broken = false;
            // Two failures are told apart: a damaged heap sets heap_broken, and a full one returns
            // 0.
            const uint32_t d = cellheap_alloc(c->arena, c->objectheap, size, &heap_broken);
            if (heap_broken) {
                k_broken(c, "object heap");
            }
            if (d == 0) {
                krun_fail(c, "full object table");
            }
            // The allocator's block is still checked against the arena before it is written.
            NEED(d, size);
            view.put(d, table);
            // Everything after the table cell starts at zero.
            std::memset(view.mem + d + 4, 0, size - 4);
            PUSH(d + 4);
            NEXT();
        }
        OP(INST_DELETE) {
            // The pointer is popped and its header cell at l[0] - 4 must be a live cell of the
            // object heap. This refuses double deletes and stray addresses before cellheap_free
            // ever sees them.
            uint32_t l[3];
            POP_CELLS(l, 1);
            if (!IsFullHeapCell(c->arena, c->objectheap, l[0] - 4)) {
                broken(c, op_ip, pline_format("delete of 0x%08x, which is no object,", l[0]));
            }
            c->running_ip = op_ip;
            bool heap_broken = false;
            cellheap_free(c->arena, c->objectheap, l[0] - 4, &heap_broken);
            if (heap_broken) {
                k_broken(c, "object heap");
            }
            NEXT();
        }
        OP(INST_LOADBYTE) {
            // The address on top is replaced in place by the zero-extended byte it points to, so
            // sp does not move.
            NEED(sp, 4);
            const uint32_t at = view.get(sp);
            NEED(at, 1);
            view.put(sp, view.mem[at]);
            NEXT();
        }
// Pops an address and pushes the n cells found there, the cell at the address ending on top. The
// net stack change is 4 * (n - 1) bytes down.
#define LOAD_N(name, n)                                                                                           \
    OP(name) {                                                                                                   \
        NEED(sp, 4);                                                                                              \
        const uint32_t at = view.get(sp);                                                                         \
        sp += 4;                                                                                                  \
        NEED(at, 4 * n);                                                                                          \
        uint32_t v[n];                                                                                            \
        for (uint32_t i = 0; i < n; ++i) {                                                                        \
            v[i] = view.get(at + 4 * i);                                                                          \
        }                                                                                                         \
        PUSH_CELLS(v, n);                                                                                         \
        NEXT();                                                                                                   \
    }
        // LOAD1 leaves sp where it was; LOAD2 and LOAD3 grow the stack by one and two cells.
        LOAD_N(INST_LOAD1, 1)
        LOAD_N(INST_LOAD2, 2)
        LOAD_N(INST_LOAD3, 3)
#undef LOAD_N
        OP(INST_LOADMETHOD) {
            // Replaces the object on top by the function word at offset in its table. The table is
            // found at object - 4, the same layout CALLMETHOD reads.
            const uint32_t offset = view.get(ip);
            ip += 4;
            NEED(sp, 4);
            const uint32_t object = view.get(sp);
            NEED(object - 4, 4);
            const uint32_t table = view.get(object - 4);
            NEED(table + offset, 4);
            view.put(sp, view.get(table + offset));
            NEXT();
        }
        OP(INST_STOREBYTE) {
            // The address is on top with the value below it. Only the low byte of the value is
            // stored, and WROTE redecodes any decoded code the byte falls in.
            uint32_t l[3];
            POP_CELLS(l, 2);
            NEED_WRITE(l[0], 1);
            view.mem[l[0]] = static_cast<uint8_t>(l[1]);
            WROTE(l[0], 1);
            NEXT();
        }
// The address is on top with the n values below it. All of them are read before sp moves, and
// written only after the write check passes.
#define STORE_N(name, n)                                                                                          \
    OP(name) {                                                                                                   \
        NEED(sp, 4 + 4 * n);                                                                                      \
        const uint32_t at = view.get(sp);                                                                         \
        uint32_t v[n];                                                                                            \
        for (uint32_t i = 0; i < n; ++i) {                                                                        \
            v[i] = view.get(sp + 4 + 4 * i);                                                                      \
        }                                                                                                         \
        sp += 4 + 4 * n;                                                                                          \
        NEED_WRITE(at, 4 * n);                                                                                    \
        for (uint32_t i = 0; i < n; ++i) {                                                                        \
            view.put(at + 4 * i, v[i]);                                                                           \
        }                                                                                                         \
        WROTE(at, 4 * n);                                                                                         \
        NEXT();                                                                                                   \
    }
        // A STORE into decoded code goes through WROTE, so the next fetch there decodes it again.
        STORE_N(INST_STORE1, 1)
        STORE_N(INST_STORE2, 2)
        STORE_N(INST_STORE3, 3)
#undef STORE_N
        OP(INST_ISZERO)
        OP(INST_LNOT)
            NEED(sp, 4);
            // Replaces the top in place by 1 if it was 0, else 0; ISZERO and LNOT share this body.
            view.put(sp, view.get(sp) == 0);
            NEXT();
        // Leaves the stack as it is; the body only moves ip on.
        OP(INST_IDENTITY)
            NEXT();
        // One body for five tests: op holds the raw opcode here, the inner switch picks the test,
        // and ISNONZERO is the default. Each result is 1 or 0 in place.
        OP(INST_ISPOS)
        OP(INST_ISNEG)
        OP(INST_ISNONNEG)
        OP(INST_ISNONPOS)
        OP(INST_ISNONZERO) {
            NEED(sp, 4);
            const int32_t x = static_cast<int32_t>(view.get(sp));
            bool v;
            switch (op) {
            case INST_ISPOS: v = x > 0; break;
            case INST_ISNEG: v = x < 0; break;
            case INST_ISNONNEG: v = x >= 0; break;
            case INST_ISNONPOS: v = x <= 0; break;
            default: v = x != 0; break;
            }
            view.put(sp, v);
            NEXT();
        }
        // n is 1, 2 or 3 from the opcode's distance to INST_FSIGN; the number-order check keeps
        // the three adjacent. The result is the sign of the first nonzero component, from the top.
        // So (0, -2, 5) gives 0xFFFFFFFF, -0.0 counts as zero, and a NaN gives 1.
        OP(INST_FSIGN)
        OP(INST_FSIGN2)
        OP(INST_FSIGN3) {
            uint32_t l[3];
            const uint32_t n = op - INST_FSIGN + 1;
            POP_CELLS(l, n);
            uint32_t sign = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const float x = f_of(l[i]);
                if (x != 0.0f) {
                    sign = x < 0.0f ? 0xFFFFFFFFu : 1u;
                    break;
                }
            }
            PUSH(sign);
            NEXT();
        }
        // a is the top cell and b the one below. Both are popped, and -1, 0 or 1 is pushed as an
        // unsigned comparison, so UCMP of 1 and 0xFFFFFFFF pushes -1.
        OP(INST_UCMP) {
            NEED(sp, 8);
            const uint32_t a = view.get(sp);
            const uint32_t b = view.get(sp + 4);
            sp += 8;
            PUSH(a < b ? 0xFFFFFFFFu : a > b ? 1u : 0u);
            NEXT();
        }
        // The same layout as UCMP, compared as signed ints, so 1 against 0xFFFFFFFF (-1) pushes 1.
        OP(INST_ICMP) {
            NEED(sp, 8);
            const int32_t a = static_cast<int32_t>(view.get(sp));
            const int32_t b = static_cast<int32_t>(view.get(sp + 4));
            sp += 8;
            PUSH(a < b ? 0xFFFFFFFFu : a > b ? 1u : 0u);
            NEXT();
        }
        // n is 1, 2 or 3. l is the top n cells and r the n below them, compared component by
        // component from l[0]. The first one that differs decides; a NaN pair compares equal and
        // moves on.
        OP(INST_FCMP)
        OP(INST_FCMP2)
        OP(INST_FCMP3) {
            uint32_t l[3];
            uint32_t r[3];
            const uint32_t n = op == INST_FCMP ? 1 : op - INST_FCMP2 + 2;
            POP_CELLS(l, n);
            POP_CELLS(r, n);
            uint32_t result = 0;
            for (uint32_t i = 0; i < n && result == 0; ++i) {
                const float a = f_of(l[i]);
                const float b = f_of(r[i]);
                result = a < b ? 0xFFFFFFFFu : a > b ? 1u : 0u;
            }
            PUSH(result);
            NEXT();
        }
// a is the top cell and b the one below. One cell is dropped, and the result replaces b. So SUB
// with 7 on top and 3 below leaves 4.
#define BINARY(name, expr)                                                                                        \
    OP(name) {                                                                                                   \
        NEED(sp, 8);                                                                                              \
        const uint32_t a = view.get(sp);                                                                          \
        const uint32_t b = view.get(sp + 4);                                                                      \
        sp += 4;                                                                                                  \
        view.put(sp, (expr));                                                                                     \
        NEXT();                                                                                                   \
    }
        // Each of these uses the same body: two cells in, one out, with the top cell as the left
        // operand.
        BINARY(INST_AND, a & b)
        BINARY(INST_OR, a | b)
        BINARY(INST_XOR, a ^ b)
        BINARY(INST_LAND, a != 0 && b != 0)
        BINARY(INST_LOR, a != 0 || b != 0)
        BINARY(INST_SHL, a << (b & 31))
        BINARY(INST_SHR, a >> (b & 31))
        BINARY(INST_SAR, (a & 0x80000000u) != 0 ? ~(~a >> (b & 31)) : a >> (b & 31))
        BINARY(INST_ADD, a + b)
        BINARY(INST_SUB, a - b)
        OP(INST_UMUL)
        BINARY(INST_IMUL, a * b)
#undef BINARY
        OP(INST_LXOR) {
            // Pops the top. If it was nonzero, the cell below is replaced by its logical NOT; if
            // it was zero, that cell is left unchanged.
            uint32_t l[3];
            POP_CELLS(l, 1);
            if (l[0] != 0) {
                NEED(sp, 4);
                view.put(sp, view.get(sp) == 0);
            }
            NEXT();
        }
        OP(INST_NOT)
            NEED(sp, 4);
            // A bitwise complement in place.
            view.put(sp, ~view.get(sp));
            NEXT();
        OP(INST_NEG)
            NEED(sp, 4);
            // Negation modulo 2^32, so 0x80000000 stays 0x80000000.
            view.put(sp, 0u - view.get(sp));
            NEXT();
        OP(INST_FNEG)
        OP(INST_FNEG2)
        OP(INST_FNEG3) {
            // n cells are negated in place, each by flipping its float's sign; NaN and zero keep
            // their bits apart from the sign.
            const uint32_t n = op - INST_FNEG + 1;
            NEED(sp, 4 * n);
            for (uint32_t i = 0; i < n; ++i) {
                view.put(sp + 4 * i, u_of(-f_of(view.get(sp + 4 * i))));
            }
            NEXT();
        }
        OP(INST_FADD)
        OP(INST_FADD2)
        OP(INST_FADD3)
        OP(INST_FSUB)
        OP(INST_FSUB2)
        OP(INST_FSUB3) {
            // op at or past INST_FSUB means a subtraction; n comes from the distance to the
            // group's first opcode. l is the top vector and r the one below, and l - r or l + r is
            // pushed in l's place, so the stack shrinks by n.
            uint32_t l[3];
            uint32_t r[3];
            const bool sub = op >= INST_FSUB;
            const uint32_t n = op - (sub ? INST_FSUB : INST_FADD) + 1;
            POP_CELLS(l, n);
            POP_CELLS(r, n);
            for (uint32_t i = 0; i < n; ++i) {
                l[i] = u_of(sub ? f_of(l[i]) - f_of(r[i]) : f_of(l[i]) + f_of(r[i]));
            }
            PUSH_CELLS(l, n);
            NEXT();
        }
        OP(INST_FMUL)
        OP(INST_FMOD) {
            // a is the top cell and b the one below; the result replaces b. FMOD with b = 0 gets
            // what std::fmod gives, with no checkzero report.
            uint32_t l[3];
            POP_CELLS(l, 1);
            NEED(sp, 4);
            const float a = f_of(l[0]);
            const float b = f_of(view.get(sp));
            view.put(sp, u_of(op == INST_FMUL ? a * b : std::fmod(a, b)));
            NEXT();
        }
        OP(INST_CMUL)
        OP(INST_CDIV) {
            // A complex number is two cells, l[0] real and l[1] imaginary, as the formulas show. l
            // is on top and r below, and each product is taken in double before narrowing.
            uint32_t l[3];
            uint32_t r[3];
            POP_CELLS(l, 2);
            POP_CELLS(r, 2);
            const double l0 = f_of(l[0]), l1 = f_of(l[1]), r0 = f_of(r[0]), r1 = f_of(r[1]);
            if (op == INST_CMUL) {
                // (l0 + l1 i)(r0 + r1 i): for (1, 2) times (3, 4) this gives (-5, 10).
                l[0] = u_of(l0 * r0 - l1 * r1);
                l[1] = u_of(l0 * r1 + l1 * r0);
            } else {
                // Divides by |r|^2 after multiplying by r's conjugate. A zero magnitude is
                // reported and taken as 1, so the result is l times conj(r).
                const double d = checkzero_float(c, ip, r0 * r0 + r1 * r1);
                l[0] = u_of((l0 * r0 + l1 * r1) / d);
                l[1] = u_of((l1 * r0 - l0 * r1) / d);
            }
            PUSH_CELLS(l, 2);
            NEXT();
        }
        OP(INST_DOT) {
            // Two 3-vectors, l on top and r below; the sum of products is taken in double and
            // narrowed once to a single cell.
            uint32_t l[3];
            uint32_t r[3];
            POP_CELLS(l, 3);
            POP_CELLS(r, 3);
            double s = 0.0;
            for (int i = 0; i < 3; ++i) {
                s += static_cast<double>(f_of(l[i])) * f_of(r[i]);
            }
            PUSH(u_of(s));
            NEXT();
        }
        OP(INST_CROSS) {
            // l x r with l the top vector. For (1, 0, 0) x (0, 1, 0) the pushed vector is (0, 0,
            // 1).
            uint32_t l[3];
            uint32_t r[3];
            POP_CELLS(l, 3);
            POP_CELLS(r, 3);
            const double l0 = f_of(l[0]), l1 = f_of(l[1]), l2 = f_of(l[2]);
            const double r0 = f_of(r[0]), r1 = f_of(r[1]), r2 = f_of(r[2]);
            const uint32_t v[3] = {u_of(l1 * r2 - l2 * r1), u_of(l2 * r0 - l0 * r2), u_of(l0 * r1 - l1 * r0)};
            PUSH_CELLS(v, 3);
            NEXT();
        }
        OP(INST_UDIV)
        OP(INST_UMOD) {
            // The dividend is the top cell and the divisor the one below. A zero divisor is
            // reported and taken as 1, and the result replaces the divisor.
            uint32_t l[3];
            POP_CELLS(l, 1);
            NEED(sp, 4);
            const uint32_t b = checkzero_int(c, ip, view.get(sp));
            view.put(sp, op == INST_UDIV ? l[0] / b : l[0] % b);
            NEXT();
        }
        OP(INST_IDIV)
        OP(INST_IMOD) {
            // Signed division, with the top cell as dividend. A divisor of -1 is handled apart:
            // INT32_MIN / -1 overflows int32, so the quotient goes to wrap_neg and the remainder
            // is 0.
            uint32_t l[3];
            POP_CELLS(l, 1);
            NEED(sp, 4);
            const int32_t a = static_cast<int32_t>(l[0]);
            const int32_t b = static_cast<int32_t>(checkzero_int(c, ip, view.get(sp)));
            int32_t v;
            if (b == -1) {
                v = op == INST_IDIV ? wrap_neg(a) : 0;
            } else {
                // C++ division truncates toward zero: -7 / 2 gives -3 and -7 % 2 gives -1.
                v = op == INST_IDIV ? a / b : a % b;
            }
            view.put(sp, static_cast<uint32_t>(v));
            NEXT();
        }
        OP(INST_FDIV) {
            // The top cell is divided by the one below. The zero test masks the sign bit, so +0.0
            // and -0.0 are both reported and replaced by 1.0.
            uint32_t l[3];
            POP_CELLS(l, 1);
            NEED(sp, 4);
            float b = f_of(view.get(sp));
            if ((u_of(b) & 0x7FFFFFFFu) == 0) {
                report(c, ip, "checkzero()");
                b = 1.0f;
            }
            view.put(sp, u_of(f_of(l[0]) / b));
            NEXT();
        }
        OP(INST_SCALE2)
        OP(INST_SCALE3)
        OP(INST_DIVSCALAR2)
        OP(INST_DIVSCALAR3) {
            // n is 2 or 3. The scalar is on top and popped first, then the n-vector below it. A
            // divide multiplies by 1 / s in double, so (2, 4, 6) divided by 2 uses 0.5.
            uint32_t l[3];
            uint32_t r[3];
            const bool divide = op >= INST_DIVSCALAR2;
            const uint32_t n = op - (divide ? INST_DIVSCALAR2 : INST_SCALE2) + 2;
            POP_CELLS(r, 1);
            double s = f_of(r[0]);
            if (divide) {
                // A zero scalar is reported and taken as 1, so the vector comes back unchanged.
                s = 1.0 / checkzero_float(c, ip, s);
            }
            POP_CELLS(l, n);
            for (uint32_t i = 0; i < n; ++i) {
                l[i] = u_of(f_of(l[i]) * s);
            }
            PUSH_CELLS(l, n);
            NEXT();
        }
        OP(INST_DIVLENGTH3) {
            // l is the top 3-vector, divided by the length of r below it. A zero length is
            // reported and taken as 1, so l comes back unchanged.
            uint32_t l[3];
            uint32_t r[3];
            POP_CELLS(l, 3);
            POP_CELLS(r, 3);
            double len = 0.0;
            for (int i = 0; i < 3; ++i) {
                len += static_cast<double>(f_of(r[i])) * f_of(r[i]);
            }
            const double inv = 1.0 / checkzero_float(c, ip, std::sqrt(len));
            for (int i = 0; i < 3; ++i) {
                l[i] = u_of(f_of(l[i]) * inv);
            }
            PUSH_CELLS(l, 3);
            NEXT();
        }
        // An integer absolute value, with 0x80000000 unchanged since its negation wraps to itself.
        OP(INST_ABS) {
            NEED(sp, 4);
            const uint32_t a = view.get(sp);
            view.put(sp, (a & 0x80000000u) != 0 ? 0u - a : a);
            NEXT();
        }
        OP(INST_LENGTH2)
        OP(INST_LENGTH3) {
            uint32_t l[3];
            const uint32_t n = op - INST_LENGTH2 + 2;
            POP_CELLS(l, n);
            double s = 0.0;
            for (uint32_t i = 0; i < n; ++i) {
                s += static_cast<double>(f_of(l[i])) * f_of(l[i]);
            }
            PUSH(u_of(std::sqrt(s)));
            NEXT();
        }
        // One body for the one-cell float functions: op picks the function, and the result
        // replaces the top cell. sin, cos, log, exp, sqrt and ROUND work in double; FABS, FLOOR
        // and CEIL work on the float.
        OP(INST_FABS)
        OP(INST_SQRT)
        OP(INST_SIN)
        OP(INST_COS)
        OP(INST_LOG)
        OP(INST_EXP)
        OP(INST_FLOOR)
        OP(INST_CEIL)
        OP(INST_ROUND) {
            NEED(sp, 4);
            const float x = f_of(view.get(sp));
            const double d = x;
            uint32_t v;
            switch (op) {
            // Made with a compare, so -0.0 stays -0.0 and a NaN keeps its bits.
            case INST_FABS: v = u_of(x < 0.0f ? -x : x); break;
            case INST_SQRT:
                // A negative operand is reported and gives 0; a NaN does not compare below 0, so
                // it goes to std::sqrt.
                if (d < 0.0) {
                    report(c, ip, "checksqrt()");
                    v = u_of(std::sqrt(0.0));
                } else {
                    v = u_of(std::sqrt(d));
                }
                break;
            case INST_SIN: v = u_of(std::sin(d)); break;
            case INST_COS: v = u_of(std::cos(d)); break;
            case INST_LOG: v = u_of(std::log(d)); break;
            case INST_EXP: v = u_of(std::exp(d)); break;
            case INST_FLOOR: v = u_of(std::floor(x)); break;
            case INST_CEIL: v = u_of(std::ceil(x)); break;
            // ROUND is floor(d + 0.5): 2.5 gives 3, while -2.5 gives -2.
            default: v = u_of(std::floor(d + 0.5)); break;
            }
            view.put(sp, v);
            NEXT();
        }
        // Replaces the string address on top by its length. k_cstr, called through script_string,
        // resolves the address to a C string.
        OP(INST_STRLEN) {
            NEED(sp, 4);
            const char* s = script_string(c, op_ip, view.get(sp));
            view.put(sp, static_cast<uint32_t>(std::strlen(s)));
            NEXT();
        }
        // Compares the string at the top cell's address with the one below. The strcmp result is
        // cut down to -1, 0 or 1, and it replaces the lower cell.
        OP(INST_STRCMP) {
            uint32_t l[3];
            POP_CELLS(l, 1);
            const char* a = script_string(c, op_ip, l[0]);
            NEED(sp, 4);
            const int v = std::strcmp(a, script_string(c, op_ip, view.get(sp)));
            view.put(sp, v < 0 ? 0xFFFFFFFFu : v > 0 ? 1u : 0u);
            NEXT();
        }
        // One body for the one-cell conversions, chosen by op; each result replaces the top cell.
        OP(INST_ZEXTBYTE)
        OP(INST_SEXTBYTE)
        OP(INST_UTOF)
        OP(INST_ITOF)
        OP(INST_FTOU)
        OP(INST_FTOI) {
            NEED(sp, 4);
            const uint32_t x = view.get(sp);
            uint32_t v;
            switch (op) {
            case INST_ZEXTBYTE: v = x & 0xFFu; break;
            // The low byte is sign-extended: 0x80 gives 0xFFFFFF80 and 0x7F stays 0x7F.
            case INST_SEXTBYTE: v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(x & 0xFFu))); break;
            case INST_UTOF: v = u_of(static_cast<float>(x)); break;
            case INST_ITOF: v = u_of(static_cast<float>(static_cast<int32_t>(x))); break;
            // Goes through int64, so negatives wrap: -1.0 gives 0xFFFFFFFF. Values outside int64's
            // range, and NaN (both compares fail), give 0, and 4294967296.0 keeps only its low 32
            // bits, 0.
            case INST_FTOU: {
                const double a = f_of(x);
                const bool fits = a > -9223372036854775808.0 && a < 9223372036854775808.0;
                v = fits ? static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(a))) : 0u;
                break;
            }
            // FTOI leaves truncation and out-of-range handling to float_to_int_trunc.
            default: v = static_cast<uint32_t>(float_to_int_trunc(f_of(x))); break;
            }
            view.put(sp, v);
            NEXT();
        }
        // Drops the second cell and keeps the top: [t, s, ...] becomes [t, ...].
        OP(INST_NIP)
            NEED(sp, 8);
            view.put(sp + 4, view.get(sp));
            sp += 4;
            NEXT();
        // Nothing is read, so nothing is checked; the next access at the new sp is checked.
        OP(INST_POP1)
            sp += 4;
            NEXT();
        // Keeps the top and drops the two cells below it: [t, s, u, ...] becomes [t, ...].
        OP(INST_NIP2)
            NEED(sp, 12);
            view.put(sp + 8, view.get(sp));
            sp += 8;
            NEXT();
        // Keeps the second cell and drops the top and third: [t, s, u, ...] becomes [s, ...].
        OP(INST_POPNIP)
            NEED(sp + 4, 8);
            view.put(sp + 8, view.get(sp + 4));
            sp += 8;
            NEXT();
        // Like POP1, this only moves sp and checks nothing.
        OP(INST_POP2)
            sp += 8;
            NEXT();
        // Fused forms. The record promises the form's stack addresses lie at
        // or above s and its cells in [s - room, s + reach); one compare
        // against its window shows those cells on the running page, which is
        // one of the heap's (each way that sets it checks it), so in the
        // arena, and no code nor K_DieCode (the window is 0 unless the stack
        // pages lie apart from both). An argument cell it reads is checked against
        // the arena, and one it stores to against the part above the code
        // and K_DieCode. When a check fails the form runs its first
        // instruction through that opcode's own body, which finds the fault
        // where it lies. Every cell the instructions leave in memory is
        // written once, in the order of their last writes; an argument cell
        // may be one of the form's own below s, so a cell written before an
        // argument cell is read is written then too (FORM_EARLY).
#define FORM_OP(name)                                                                                             \
    [[fallthrough]];                                                                                              \
    case name:                                                                                                    \
    FORM_LABEL(name)                                                                                              \
        rec = &fm.at(op_ip);                                                                                      \
    FORM_BODY_LABEL(name)
// The bodies beside the forms, which have no record to take.
#define NONFORM_OP(name)                                                                                          \
    [[fallthrough]];                                                                                              \
    case name:                                                                                                    \
    FORM_LABEL(name)                                                                                              \
    FORM_BODY_LABEL(name)
// One unsigned compare covers both ends. With page 0x4000, room 8 and window 0x1F0: s = 0x4100
// gives 0xF8, which passes. s = 0x4004 wraps past 2^32 and fails, as does any s that is too high.
// q then points at the old top cell.
#define FORM_ENTER()                                                                                              \
    const KFormRecord& r = *rec;                                                                                  \
    const uint32_t s = sp;                                                                                        \
    if (s - page - r.room >= r.window) [[unlikely]] {                                                             \
        goto plain;                                                                                               \
    }                                                                                                             \
    uint8_t* const q = view.mem + s;
// The address prefix P pushes when sp is at, and the checks of the n bytes
// there when it is an argument cell, read or stored to.
#define FORM_AT(P, at, k) pre_address(Pre::P, (at), CUR_ARGS, (k))
// Only the args prefixes address cells that can lie anywhere; an sp prefix addresses cells inside
// the window FORM_ENTER has already proven.
#define FORM_ARGS(P) (Pre::P == Pre::A || Pre::P == Pre::AK)
// Compiles away for sp prefixes. A failed check goes to plain before anything is written.
#define FORM_CHECK(P, a, n)                                                                                       \
    if constexpr (FORM_ARGS(P)) {                                                                                 \
        if (!view.holds((a), (n))) [[unlikely]] {                                                                 \
            goto plain;                                                                                           \
        }                                                                                                         \
    }
// The difference is unsigned, so an address below store_low wraps high and fails. The + 4 keeps
// the whole cell in range: with store_low 0x2000 and span 0x100, 0x20FC passes and 0x20FD fails.
#define FORM_CHECK_STORE(P, a)                                                                                    \
    if constexpr (FORM_ARGS(P)) {                                                                                 \
        if (uint64_t{(a) - c->decoded.store_low} + 4 > c->decoded.store_span) [[unlikely]] {                      \
            goto plain;                                                                                           \
        }                                                                                                         \
    }
// The address cell the prefix would have pushed is written now. An argument cell below s can be
// that very cell, and the read that follows must see what the plain sequence would have stored
// there.
#define FORM_EARLY(P, cell, v)                                                                                    \
    if constexpr (FORM_ARGS(P)) {                                                                                 \
        store_cell((cell), (v));                                                                                  \
    }
// A conditional jump of a fused form: a stop asked from outside is taken at a
// jump back (every loop has one), once the form has run.
#define FORM_JUMP(J, v, fall)                                                                                     \
    if (taken(INST_##J, (v))) {                                                                                   \
        ip = r.target;                                                                                            \
        if (ip <= op_ip && STOP_ASKED()) [[unlikely]] {                                                           \
            krun_stop_here(c, op_ip);                                                                             \
        }                                                                                                         \
    } else {                                                                                                      \
        ip = op_ip + (fall);                                                                                      \
    }
// P load1 or P load2: n cells loaded.
#define FORM_LOAD_CELLS(P, name, n)                                                                               \
    FORM_OP(name) {                                                                                               \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s, r.a);                                                                    \
        FORM_CHECK(P, a, 4 * (n))                                                                                 \
        FORM_EARLY(P, q - 4, a)                                                                                   \
        uint32_t v[n];                                                                                            \
        for (uint32_t i = 0; i < (n); ++i) {                                                                      \
            v[i] = view.get(a + 4 * i);                                                                           \
        }                                                                                                         \
        for (uint32_t i = 0; i < (n); ++i) {                                                                      \
            store_cell(q - 4 * (n) + 4 * i, v[i]);                                                                \
        }                                                                                                         \
        sp = s - 4 * (n);                                                                                         \
        NEXT_FORM_BY(pre_bytes(Pre::P) + 1);                                                                      \
    }
// The form covers the prefix and one load1, so it falls through pre_bytes + 1 bytes: 6 for
// pushspofs k; load1, 2 for pushsp; load1.
#define FORM_LD(P, B, J) FORM_LOAD_CELLS(P, KH_LD_##P##_NONE_NONE, 1)
// The same with load2: two cells land below s, and sp drops by 8.
#define FORM_LD2(P, B, J) FORM_LOAD_CELLS(P, KH_LD2_##P##_NONE_NONE, 2)
// The prefix's address is left at q - 4, as the plain push would leave it. The value at q is
// stored there, and sp = s + 4 pops both the value and the address.
#define FORM_ST(P, B, J)                                                                                          \
    FORM_OP(KH_ST_##P##_NONE_NONE) {                                                                              \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s, r.a);                                                                    \
        FORM_CHECK_STORE(P, a)                                                                                    \
        const uint32_t v = load_cell(q);                                                                          \
        store_cell(q - 4, a);                                                                                     \
        view.put(a, v);                                                                                           \
        sp = s + 4;                                                                                               \
        NEXT_FORM_BY(pre_bytes(Pre::P) + 1);                                                                      \
    }
// push1 v; B: the pushed word is the left operand.
#define FORM_IMMB(P, B, J)                                                                                        \
    FORM_OP(KH_IMMB_NONE_##B##_NONE) {                                                                            \
        FORM_ENTER()                                                                                              \
        const uint32_t v = r.a;                                                                                   \
        store_cell(q - 4, v);                                                                                     \
        store_cell(q, binary(Bin::B, v, load_cell(q)));                                                           \
        NEXT_FORM_BY(6);                                                                                          \
    }
// B runs on the top two cells, and its result is stored where B leaves it. The jump pops it, so sp
// = s + 8. The fall-through is 6: B's byte plus the jump's byte and target.
#define FORM_BJ(P, B, J)                                                                                          \
    FORM_OP(KH_BJ_NONE_##B##_##J) {                                                                               \
        FORM_ENTER()                                                                                              \
        const uint32_t v = binary(Bin::B, load_cell(q), load_cell(q + 4));                                        \
        store_cell(q + 4, v);                                                                                     \
        sp = s + 8;                                                                                               \
        FORM_JUMP(J, v, 6);                                                                                       \
        NEXT_FORM();                                                                                              \
    }
// push1 w (5 bytes), then B (1), then the jump (5): 11 bytes. The pushed w stays in its cell below
// s, as the plain push left it.
#define FORM_IMMBJ(P, B, J)                                                                                       \
    FORM_OP(KH_IMMBJ_NONE_##B##_##J) {                                                                            \
        FORM_ENTER()                                                                                              \
        const uint32_t w = r.a;                                                                                   \
        const uint32_t v = binary(Bin::B, w, load_cell(q));                                                       \
        store_cell(q - 4, w);                                                                                     \
        store_cell(q, v);                                                                                         \
        sp = s + 4;                                                                                               \
        FORM_JUMP(J, v, 11);                                                                                      \
        NEXT_FORM();                                                                                              \
    }
// P load1 B: the loaded cell is the left operand.
#define FORM_LDB_DO(P, B)                                                                                         \
    FORM_ENTER()                                                                                                  \
    const uint32_t a = FORM_AT(P, s, r.a);                                                                        \
    FORM_CHECK(P, a, 4)                                                                                           \
    FORM_EARLY(P, q - 4, a)                                                                                       \
    const uint32_t w = view.get(a);                                                                               \
    const uint32_t v = binary(Bin::B, w, load_cell(q));                                                           \
    store_cell(q - 4, w);                                                                                         \
    store_cell(q, v);                                                                                             \
    constexpr uint32_t at_j = pre_bytes(Pre::P) + 2;
// prefix, load1, B: the prefix pushes, the load replaces, and B pops one, so sp stays s. The form
// is pre_bytes + 2 bytes long.
#define FORM_LDB(P, B, J)                                                                                         \
    FORM_OP(KH_LDB_##P##_##B##_NONE) {                                                                            \
        FORM_LDB_DO(P, B)                                                                                         \
        NEXT_FORM_BY(at_j);                                                                                       \
    }
// The jump pops B's result: sp = s + 4, and not taken falls to at_j plus the jump's 5 bytes.
#define FORM_LDBJ(P, B, J)                                                                                        \
    FORM_OP(KH_LDBJ_##P##_##B##_##J) {                                                                            \
        FORM_LDB_DO(P, B)                                                                                         \
        sp = s + 4;                                                                                               \
        FORM_JUMP(J, v, at_j + 5);                                                                                \
        NEXT_FORM();                                                                                              \
    }
// B; P store1: the result is stored where P points (P sees sp after B).
#define FORM_BST(P, B, J)                                                                                         \
    FORM_OP(KH_BST_##P##_##B##_NONE) {                                                                            \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s + 4, r.a);                                                                \
        FORM_CHECK_STORE(P, a)                                                                                    \
        const uint32_t v = binary(Bin::B, load_cell(q), load_cell(q + 4));                                        \
        store_cell(q + 4, v);                                                                                     \
        store_cell(q, a);                                                                                         \
        view.put(a, v);                                                                                           \
        sp = s + 8;                                                                                               \
        NEXT_FORM_BY(pre_bytes(Pre::P) + 2);                                                                      \
    }
// push1 v; B; P store1: the pushed word is the left operand.
#define FORM_IMMBST(P, B, J)                                                                                      \
    FORM_OP(KH_IMMBST_##P##_##B##_NONE) {                                                                         \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s, r.b);                                                                    \
        FORM_CHECK_STORE(P, a)                                                                                    \
        const uint32_t v = binary(Bin::B, r.a, load_cell(q));                                                     \
        store_cell(q, v);                                                                                         \
        store_cell(q - 4, a);                                                                                     \
        view.put(a, v);                                                                                           \
        sp = s + 4;                                                                                               \
        NEXT_FORM_BY(pre_bytes(Pre::P) + 7);                                                                      \
    }
// push1 w; P load1; B: the loaded cell is the left operand.
#define FORM_IMMLDB_DO(P, B)                                                                                      \
    FORM_ENTER()                                                                                                  \
    const uint32_t w = r.a;                                                                                       \
    const uint32_t a = FORM_AT(P, s - 4, r.b);                                                                    \
    FORM_CHECK(P, a, 4)                                                                                           \
    FORM_EARLY(P, q - 4, w)                                                                                       \
    FORM_EARLY(P, q - 8, a)                                                                                       \
    const uint32_t v = view.get(a);                                                                               \
    store_cell(q - 8, v);                                                                                         \
    store_cell(q - 4, binary(Bin::B, v, w));                                                                      \
    sp = s - 4;
// push1 (5) + prefix + load1 (1) + B (1) = pre_bytes + 7 bytes. The loaded value and B's result
// sit below s, and sp = s - 4.
#define FORM_IMMLDB(P, B, J)                                                                                      \
    FORM_OP(KH_IMMLDB_##P##_##B##_NONE) {                                                                         \
        FORM_IMMLDB_DO(P, B)                                                                                      \
        NEXT_FORM_BY(pre_bytes(Pre::P) + 7);                                                                      \
    }
// P load1; push1 w; B J: the pushed word is the left operand.
#define FORM_LDIMMBJ(P, B, J)                                                                                     \
    FORM_OP(KH_LDIMMBJ_##P##_##B##_##J) {                                                                         \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s, r.a);                                                                    \
        FORM_CHECK(P, a, 4)                                                                                       \
        FORM_EARLY(P, q - 4, a)                                                                                   \
        const uint32_t w = r.b;                                                                                   \
        const uint32_t v = binary(Bin::B, w, view.get(a));                                                        \
        store_cell(q - 8, w);                                                                                     \
        store_cell(q - 4, v);                                                                                     \
        FORM_JUMP(J, v, pre_bytes(Pre::P) + 12);                                                                  \
        NEXT_FORM();                                                                                              \
    }
// P load1; pushspofs k load1; B J: the second cell loaded is the left operand.
#define FORM_LDLDBJ(P, B, J)                                                                                      \
    FORM_OP(KH_LDLDBJ_##P##_##B##_##J) {                                                                          \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s, r.a);                                                                    \
        FORM_CHECK(P, a, 4)                                                                                       \
        FORM_EARLY(P, q - 4, a)                                                                                   \
        const uint32_t w = load_cell(q - 4 + r.b);                                                                \
        const uint32_t v = binary(Bin::B, w, view.get(a));                                                        \
        store_cell(q - 8, w);                                                                                     \
        store_cell(q - 4, v);                                                                                     \
        FORM_JUMP(J, v, pre_bytes(Pre::P) + 13);                                                                  \
        NEXT_FORM();                                                                                              \
    }
// pushresult1; B: the result cell is the left operand.
#define FORM_RB_DO(B)                                                                                             \
    FORM_ENTER()                                                                                                  \
    const uint32_t w = c->result[0];                                                                              \
    const uint32_t v = binary(Bin::B, w, load_cell(q));                                                           \
    store_cell(q - 4, w);                                                                                         \
    store_cell(q, v);
// pushresult1 and B are 2 bytes, and the push then B's pop leave sp at s; result[0] is the left
// operand.
#define FORM_RB(P, B, J)                                                                                          \
    FORM_OP(KH_RB_NONE_##B##_NONE) {                                                                              \
        FORM_RB_DO(B)                                                                                             \
        NEXT_FORM_BY(2);                                                                                          \
    }
// pushresult1; B; ret1: the return reports the ret1.
#define FORM_RBRET1(P, B, J)                                                                                      \
    FORM_OP(KH_RBRET1_NONE_##B##_NONE) {                                                                          \
        FORM_RB_DO(B)                                                                                             \
        c->result[0] = v;                                                                                         \
        op_ip += 2;                                                                                               \
        goto leave;                                                                                               \
    }
// push1 v; ret1: the return reports the ret1.
#define FORM_IMMRET1(P, B, J)                                                                                     \
    FORM_OP(KH_IMMRET1_NONE_NONE_NONE) {                                                                          \
        FORM_ENTER()                                                                                              \
        const uint32_t v = r.a;                                                                                   \
        store_cell(q - 4, v);                                                                                     \
        sp = s - 4;                                                                                               \
        c->result[0] = v;                                                                                         \
        op_ip += 5;                                                                                               \
        goto leave;                                                                                               \
    }
// pushsp load2; B; P store1: the first local is the left operand.
#define FORM_LD2BST(P, B, J)                                                                                      \
    FORM_OP(KH_LD2BST_##P##_##B##_NONE) {                                                                         \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s - 4, r.b);                                                                \
        FORM_CHECK_STORE(P, a)                                                                                    \
        const uint32_t v = binary(Bin::B, load_cell(q), load_cell(q + 4));                                        \
        store_cell(q - 4, v);                                                                                     \
        store_cell(q - 8, a);                                                                                     \
        view.put(a, v);                                                                                           \
        NEXT_FORM_BY(pre_bytes(Pre::P) + 4);                                                                      \
    }
// P load1; push1 w; B; pushspofs k store1; jump: the pushed word is the left operand.
#define FORM_LDIMMBSTJ(P, B, J)                                                                                   \
    FORM_OP(KH_LDIMMBSTJ_##P##_##B##_NONE) {                                                                      \
        STOP_CHECK();                                                                                             \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s, r.a);                                                                    \
        FORM_CHECK(P, a, 4)                                                                                       \
        FORM_EARLY(P, q - 4, a)                                                                                   \
        const uint32_t to = s - 4 + r.c;                                                                          \
        const uint32_t v = binary(Bin::B, r.b, view.get(a));                                                      \
        store_cell(q - 4, v);                                                                                     \
        store_cell(q - 8, to);                                                                                    \
        view.put(to, v);                                                                                          \
        ip = r.target;                                                                                            \
        NEXT_FORM();                                                                                              \
    }
// call: the callee's frame goes below sp on this page or at the top of the
// next free one, as the return expects. Its size, with the header, is the
// record's (decoded only when it fits a page). Anything else the plain entry
// would fault on, and sp off its page, leaves the call to the opcode's own
// body. The page in use is one of the heap's: each way that sets it checks it.
#define FORM_CALL(P, B, J)                                                                                        \
    FORM_OP(KH_CALL_NONE_NONE_NONE) {                                                                             \
    fast_call:                                                                                                    \
        const uint32_t s = sp;                                                                                    \
        const uint32_t pagesize = c->stackheap.pagesize;                                                          \
        const uint32_t alloc = rec->c;                                                                            \
        const uint32_t used = s - page;                                                                           \
        uint32_t header;                                                                                          \
        uint32_t new_page = page;                                                                                 \
        if (used < alloc) {                                                                                       \
            new_page = c->stackheap.free;                                                                         \
            /* With no free page this reads address 0's word, which is never written: 0. */                       \
            const uint32_t next_free = view.get(new_page);                                                        \
            if (!is_stack_page(c, next_free)) [[unlikely]] {                                                      \
                if (next_free != 0 || new_page == 0) {                                                            \
                    goto plain;                                                                                   \
                }                                                                                                 \
            }                                                                                                     \
            c->stackheap.free = next_free;                                                                        \
            header = new_page + pagesize - FRAME_BYTES;                                                           \
        } else if (used <= pagesize) [[likely]] {                                                                 \
            header = s - FRAME_BYTES;                                                                             \
        } else {                                                                                                  \
            goto plain;                                                                                           \
        }                                                                                                         \
        uint8_t* const h = view.mem + header;                                                                     \
        store_cell(h + FRAME_SP, s);                                                                              \
        store_pair(h + FRAME_ARGS, argfp);                                                                        \
        SET_ARGFP(s, header);                                                                                     \
        store_cell(h + FRAME_PAGE, page);                                                                         \
        page = new_page;                                                                                          \
        store_cell(h + FRAME_RET, op_ip + 5);                                                                     \
        sp = header;                                                                                              \
        ip = rec->target + 4;                                                                                     \
        if (STOP_ASKED()) [[unlikely]] {                                                                          \
            krun_stop_here(c, op_ip);                                                                             \
        }                                                                                                         \
        NEXT_FORM();                                                                                              \
    }
// A form that passes one argument, then calls: the call runs as the form call
// does, from its own address (op_ip), so that a call it leaves to the plain
// body runs there with the argument in place.
#define FORM_LDCALL(P, B, J)                                                                                      \
    FORM_OP(KH_LDCALL_##P##_NONE_NONE) {                                                                          \
        FORM_ENTER()                                                                                              \
        const uint32_t a = FORM_AT(P, s, r.a);                                                                    \
        FORM_CHECK(P, a, 4)                                                                                       \
        FORM_EARLY(P, q - 4, a)                                                                                   \
        store_cell(q - 4, view.get(a));                                                                           \
        sp = s - 4;                                                                                               \
        op_ip += pre_bytes(Pre::P) + 1;                                                                           \
        goto fast_call;                                                                                           \
    }
// The push, load and B run as in FORM_IMMLDB, then the call is made from the address after them.
// The call's return address, op_ip + 5, and a fallback through plain both land on the call
// instruction itself.
#define FORM_IMMLDBCALL(P, B, J)                                                                                  \
    FORM_OP(KH_IMMLDBCALL_##P##_##B##_NONE) {                                                                     \
        FORM_IMMLDB_DO(P, B)                                                                                      \
        op_ip += pre_bytes(Pre::P) + 7;                                                                           \
        goto fast_call;                                                                                           \
    }
// Each fused form named by the list becomes its FORM_ macro's body; the list is the same one, in
// the same order, that filled the dispatch tables.
#define KHANDLER_ONE(F, P, B, J) FORM_##F(P, B, J)
        KFORMS_XJ(KHANDLER_NOJUMP, KHANDLER_JUMPS)
#undef KHANDLER_ONE
#undef FORM_ENTER
#undef FORM_AT
#undef FORM_CHECK
#undef FORM_CHECK_STORE
#undef FORM_EARLY
#undef FORM_ARGS
#undef FORM_JUMP
#undef FORM_LOAD_CELLS
#undef FORM_LD
#undef FORM_LD2
#undef FORM_ST
#undef FORM_IMMB
#undef FORM_BJ
#undef FORM_IMMBJ
#undef FORM_LDB_DO
#undef FORM_LDB
#undef FORM_LDBJ
#undef FORM_BST
#undef FORM_IMMBST
#undef FORM_IMMLDB
#undef FORM_LDIMMBJ
#undef FORM_LDLDBJ
#undef FORM_RB_DO
#undef FORM_RB
#undef FORM_RBRET1
#undef FORM_IMMRET1
#undef FORM_LD2BST
#undef FORM_LDIMMBSTJ
#undef FORM_CALL
#undef FORM_LDCALL
#undef FORM_IMMLDBCALL
#undef FORM_IMMLDB_DO
        NONFORM_OP(KH_RAW)
            ip = op_ip;
            // The address has no usable record, so the byte is read and checked through RAW_FORM,
            // and the run goes straight to that opcode's body.
            RAW_FORM();
            goto dispatch_op;
        NONFORM_OP(KH_UNEXPECTED)
            op = view.mem[op_ip];
            goto unexpected;
#undef FORM_OP
#undef NONFORM_OP
        // Only the switch can land here, with a handler index no case handles.
        default:
            goto unexpected;
        }

    // Reached when a form's check fails, from a stop, or from FORM_CALL with no page ready.
    // Nothing the form computed has been stored yet, and op_ip still names the instruction to run,
    // so the plain body redoes it fully.
    plain:
        // The first instruction of a fused form, through its own body.
        op = khandler_of(view.mem[op_ip]);
    // Enters a body with op already set, without refetching.
    dispatch_op:
#ifdef KINTERP_THREADED
        goto* dispatch[op];
#else
        goto switch_op;
#endif

    // Only jumps reach here, and STOP_CHECK runs first in each, so the jump's pop and target have
    // not happened.
    stop_asked:
        // Nothing of the jump has run: it runs again through its own body.
        krun_stop_here(c, op_ip);
        goto plain;

    // Shared by CALL, CALLPTR, CALLMETHOD, CALLTABLE and a task's first entry. Each sets callee
    // and callee_args, with ip at the return address.
    enter: {
        // The frame header goes below sp, or at the top of a fresh page when
        // this one lacks room for the header and the callee's frame.
        NEED(callee, 4);
        // The callee's first cell is its frame size. The header is added in 64 bits, so a frame
        // size near 2^32 does not wrap into a small value.
        const uint64_t alloc = static_cast<uint64_t>(view.get(callee)) + FRAME_BYTES;
        const uint32_t pagesize = c->stackheap.pagesize;
        if (alloc > pagesize) [[unlikely]] {
            krun_fail(c, pline_format("frame of %s does not fit a stack page", format_address(c, callee)));
        }
        uint32_t header;
        uint32_t new_page = page;
        // A fresh task (page 0), or a page with fewer than alloc bytes between its base and sp,
        // takes the head of the free list. Each free page's first word links to the next.
        if (page == 0 || sp - page < alloc) {
            new_page = c->stackheap.free;
            if (new_page == 0) [[unlikely]] {
                krun_fail(c, "full stack table");
            }
            // No check is needed: new_page came from the free list, and every heap page lies in
            // the arena.
            const uint32_t next_free = view.get(new_page);
            // A damaged link is refused before it can become the free head; 0 ends the list.
            if (next_free != 0 && !is_stack_page(c, next_free)) [[unlikely]] {
                c->running_ip = op_ip;
                k_broken(c, "stack page list");
            }
            c->stackheap.free = next_free;
            // The header sits at the top of the new page, and the callee's frame grows down from
            // it.
            header = new_page + pagesize - FRAME_BYTES;
        } else {
            // Room on the same page: the header goes just below the caller's sp and is checked
            // like any other script access.
            header = sp - FRAME_BYTES;
            NEED(header, FRAME_BYTES);
        }
        // The header keeps the caller's page, return address, sp and the args/fp pair; leave reads
        // them back in the same layout.
        view.put(header + FRAME_PAGE, page);
        view.put(header + FRAME_RET, ip);
        view.put(header + FRAME_SP, sp);
        store_pair(view.mem + header + FRAME_ARGS, argfp);
        sp = header;
        // The callee's args pointer is the caller's sp at the call, and its frame pointer is the
        // header.
        SET_ARGFP(callee_args, header);
        page = new_page;
        // The function's code starts after its frame-size cell.
        ip = callee + 4;
        if (STOP_ASKED()) [[unlikely]] {
            // A task's first entry has run no instruction yet: its function is the place.
            krun_stop_here(c, op_ip != 0 ? op_ip : callee);
        }
        // The callee may lie outside the decoded code, so the general fetch is used.
        NEXT();
    }

    // Reached from the RETs and the fused returns, with c->result already set. It unwinds one
    // frame, using the header at fp.
    leave: {
        // fp comes from a header that scripts can overwrite, so it is checked before the header is
        // read.
        NEED(CUR_FP, FRAME_BYTES);
        const uint8_t* const h = view.mem + CUR_FP;
        const uint32_t old_page = load_cell(h + FRAME_PAGE);
        const uint32_t ret = load_cell(h + FRAME_RET);
        const uint32_t old_sp = load_cell(h + FRAME_SP);
        const uint64_t old_argfp = load_pair(h + FRAME_ARGS);
        // The caller's sp lies on the caller's page: the stack never reaches below a page
        // (an sp below it wraps past any page's size, a page lying below the top of the
        // address space). The running page is one of the heap's: a return on it needs
        // no check of the page.
        const uint32_t pagesize = c->stackheap.pagesize;
        // Returning on the same page: only the saved sp must lie within the page's size.
        if (old_page == page) {
            if (old_sp - old_page > pagesize) [[unlikely]] {
                broken(c, op_ip, "return through a broken frame");
            }
        } else {
            // A different page must be one of the heap's, with the saved sp on it. Otherwise, only
            // a saved page of 0 (the task's first frame) is allowed.
            if (!is_stack_page(c, old_page) || old_sp - old_page > pagesize) [[unlikely]] {
                if (old_page != 0) {
                    broken(c, op_ip, "return through a broken frame");
                }
                // A task called from the host keeps its arguments on a page of their own.
                pageheap_free(c, &c->stackheap, page);
                if (old_sp != 0) {
                    // Finds the page holding old_sp - 1. With address 0x10000, pagesize 0x1000 and
                    // old_sp 0x13000, this gives 0x12000. The - 1 makes an sp at a page's very top
                    // count as that page.
                    const uint32_t arg_page =
                        old_sp - 1 - (old_sp - 1 - c->stackheap.address) % c->stackheap.pagesize;
                    if (!is_stack_page(c, arg_page)) {
                        broken(c, op_ip, "return through a broken frame");
                    }
                    pageheap_free(c, &c->stackheap, arg_page);
                }
                // The task is finished, so its record goes back to the pool; the run ends with
                // running_ip at this return.
                free_task_record(c, c->running_task);
                c->running_ip = op_ip;
                return;
            }
            // The callee's page goes back to the head of the free list, its first word holding the
            // old head.
            view.put(page, c->stackheap.free);
            c->stackheap.free = page;
        }
        argfp = old_argfp;
        page = old_page;
        // A return address inside the decoded part. The word at the return address is the byte
        // count to pop the caller's arguments: it is added to the saved sp, and code resumes 4
        // bytes past it.
        if (ret - KARENA_LOW < c->decoded.returns) [[likely]] {
            // The count and the record after it lie in the decoded code. A
            // return into a decoded pushresult1 runs the push here, sparing
            // its dispatch, when the cell starts on the page (the task pool
            // follows the pages in the arena, so the cell lies in the arena,
            // as the push asks); anything unusual leaves it to the opcode's
            // own body.
            ip = ret + 4;
            sp = old_sp + view.get(ret);
            // A pushresult1 right after the call is done here, as long as the pushed cell stays on
            // the page. Otherwise the opcode's own body runs it.
            if (fm.handler(ip) == khandler_of(INST_PUSHRESULT1) && sp - 4 - page < pagesize) {
                sp -= 4;
                view.put(sp, c->result[0]);
                ip += 1;
                // The byte after the push may lie past the decoded code, so the record is looked
                // up only when it exists.
                if (fm.has(ip)) [[likely]] {
                    NEXT_FORM();
                }
                NEXT();
            }
            NEXT_FORM();
        }
        // A return outside the decoded code: the byte-count word is checked before it is read.
        ip = ret;
        NEED(ip, 4);
        ip += 4;
        sp = old_sp + view.get(ret);
        NEXT();
    }
    }

// Reached from KH_UNEXPECTED, the switch default, or a raw byte at or above INST_COUNT.
unexpected:
    c->running_ip = op_ip;
    // Ends the run with the value in op and the instruction's address.
    krun_fail(c, pline_format("unexpected instruction %u at %s", op, format_address(c, op_ip)));

#undef CUR_ARGS
#undef CUR_FP
#undef SET_ARGFP
#undef NEED
#undef NEED_WRITE
#undef PUSH_ROOM
#undef PUSH
#undef POP_CELLS
#undef PUSH_CELLS
#undef FETCH
#undef RAW_FORM
#undef WROTE
#undef STOP_CHECK
#undef STOP_ASKED
#undef OP
#undef NEXT
#undef NEXT_FORM
#undef NEXT_FORM_BY
#undef FORM_LABEL
#undef FORM_BODY_LABEL
}

#undef KINTERP_OPCODES

} // namespace

// Runs one task until it waits or finishes. The context's running task and ip are saved and put
// back afterwards, so a run made inside another run leaves the outer one's state as it was.
void run_task(kcontext_t* c, uint32_t task)
{
    const uint32_t outer_ip = c->running_ip;
    const uint32_t outer_task = c->running_task;
    // interpret takes the running task from here for WAIT, KILL and the final return, not from its
    // own argument.
    c->running_task = task;
    interpret(c, task);
    // Kept for reports of damage found outside scripts; a dead task's run says nothing.
    if (c->running_ip >= K_SCRIPT_LOW) {
        c->last_ip = c->running_ip;
    }
    // Restores what the caller had, even after the task's record has been freed.
    c->running_ip = outer_ip;
    c->running_task = outer_task;
}
