#include "script/kdecode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/reserved_memory.h"
#include "script/kcontext.h"

namespace {

constexpr uint8_t ANY_JUMP = 0xFF;  // any conditional jump
constexpr uint8_t NONE_OP = 0xFE;   // no prefix or binary operation in this family

#define KFORM_OP(name, op) constexpr uint8_t P_##name = op;
KFORM_PREFIXES(KFORM_OP)
#undef KFORM_OP
#define KFORM_OP(name, op) constexpr uint8_t B_##name = op;
KFORM_BINARIES(KFORM_OP)
#undef KFORM_OP
constexpr uint8_t P_NONE = NONE_OP;
constexpr uint8_t B_NONE = NONE_OP;

struct Pattern {
    uint16_t form;
    uint8_t count;
    uint8_t ops[7];
};

// The opcodes of a family, with P and B filled in.
constexpr Pattern family(uint16_t form, const char* f, uint8_t p, uint8_t b)
{
    auto is = [f](const char* name) {
        for (int i = 0;; ++i) {
            if (f[i] != name[i]) {
                return false;
            }
            if (f[i] == '\0') {
                return true;
            }
        }
    };
    const uint8_t push = INST_PUSH1;
    if (is("LD")) return {form, 2, {p, INST_LOAD1}};
    if (is("LD2")) return {form, 2, {p, INST_LOAD2}};
    if (is("ST")) return {form, 2, {p, INST_STORE1}};
    if (is("IMMB")) return {form, 2, {push, b}};
    if (is("BJ")) return {form, 2, {b, ANY_JUMP}};
    if (is("IMMBJ")) return {form, 3, {push, b, ANY_JUMP}};
    if (is("LDB")) return {form, 3, {p, INST_LOAD1, b}};
    if (is("LDBJ")) return {form, 4, {p, INST_LOAD1, b, ANY_JUMP}};
    if (is("BST")) return {form, 3, {b, p, INST_STORE1}};
    if (is("IMMBST")) return {form, 4, {push, b, p, INST_STORE1}};
    if (is("IMMLDB")) return {form, 4, {push, p, INST_LOAD1, b}};
    if (is("LDIMMBJ")) return {form, 5, {p, INST_LOAD1, push, b, ANY_JUMP}};
    if (is("RB")) return {form, 2, {INST_PUSHRESULT1, b}};
    if (is("RBRET1")) return {form, 3, {INST_PUSHRESULT1, b, INST_RET1}};
    if (is("LDLDBJ")) return {form, 6, {p, INST_LOAD1, INST_PUSHSPOFS, INST_LOAD1, b, ANY_JUMP}};
    if (is("LD2BST")) return {form, 5, {INST_PUSHSP, INST_LOAD2, b, p, INST_STORE1}};
    if (is("LDIMMBSTJ")) return {form, 7, {p, INST_LOAD1, push, b, INST_PUSHSPOFS, INST_STORE1, INST_JUMP}};
    if (is("CALL")) return {form, 1, {INST_CALL}};
    if (is("LDCALL")) return {form, 3, {p, INST_LOAD1, INST_CALL}};
    if (is("IMMLDBCALL")) return {form, 5, {push, p, INST_LOAD1, b, INST_CALL}};
    return {form, 2, {push, INST_RET1}};  // IMMRET1
}

#define KFORM_PATTERN(F, P, B) family(KF_##F##_##P##_##B, #F, P_##P, B_##B),
constexpr Pattern patterns[] = {KFORMS(KFORM_PATTERN)};
#undef KFORM_PATTERN

// Inline operand bytes of the opcodes that fused forms hold.
constexpr uint32_t operand_bytes(uint8_t op)
{
    if (op == INST_CALL) {
        return 8;  // the callee, and the bytes of arguments the return reads
    }
    return op == INST_PUSHSPOFS || op == INST_PUSHARGSOFS || op == INST_PUSH1 ||
                   (op >= INST_JUMP && op <= INST_JLE)
               ? 4
               : 0;
}

constexpr uint32_t pattern_bytes(const Pattern& p)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < p.count; ++i) {
        n += 1 + operand_bytes(p.ops[i] == ANY_JUMP ? static_cast<uint8_t>(INST_JZ) : p.ops[i]);
    }
    return n;
}

constexpr bool patterns_fit()
{
    uint32_t longest = 0;
    for (const Pattern& p : patterns) {
        longest = std::max(longest, pattern_bytes(p));
        if (p.form != static_cast<uint16_t>(&p - patterns + KF_FIRST + 1)) {
            return false;
        }
    }
    return longest == KFORM_MAX_BYTES;
}
static_assert(patterns_fit(), "patterns in form order; KFORM_MAX_BYTES is the longest");

constexpr bool zero_is_its_own_form()
{
    for (const Pattern& p : patterns) {
        if (p.ops[0] == INST_NOP) {
            return false;
        }
    }
    return INST_NOP == 0;
}
static_assert(zero_is_its_own_form(), "a zero byte decodes to 0 whatever follows it");

// Bytes of the pattern when it matches at the first of n bytes, else 0.
uint32_t match(const Pattern& p, const uint8_t* bytes, uint32_t n)
{
    uint32_t at = 0;
    for (uint32_t i = 0; i < p.count; ++i) {
        if (at >= n) {
            return 0;
        }
        const uint8_t op = bytes[at];
        const bool ok = p.ops[i] == ANY_JUMP ? op >= INST_JZ && op <= INST_JLE : op == p.ops[i];
        if (!ok) {
            return 0;
        }
        at += 1 + operand_bytes(op);
    }
    return at <= n ? at : 0;
}

constexpr uint32_t PATTERN_COUNT = sizeof(patterns) / sizeof(patterns[0]);

// The patterns by their first opcode, longest first and in list order among
// equals, so that the first that matches is the one to take.
struct PatternsByFirst {
    uint16_t start[257];
    uint8_t order[PATTERN_COUNT];
};

constexpr PatternsByFirst patterns_by_first()
{
    PatternsByFirst t{};
    uint32_t at = 0;
    for (uint32_t op = 0; op < 256; ++op) {
        t.start[op] = static_cast<uint16_t>(at);
        for (uint32_t count = 8; count > 0; --count) {
            for (uint32_t i = 0; i < PATTERN_COUNT; ++i) {
                if (patterns[i].ops[0] == op && patterns[i].count == count) {
                    t.order[at++] = static_cast<uint8_t>(i);
                }
            }
        }
    }
    t.start[256] = static_cast<uint16_t>(at);
    return t;
}
constexpr PatternsByFirst by_first = patterns_by_first();
static_assert(PATTERN_COUNT <= 256 && by_first.start[256] == PATTERN_COUNT, "every pattern under its first opcode");

// The fused body of each form for each jump that ends it; index 0 of a form is
// its body when it ends in no conditional jump.
constexpr uint32_t jump_index(uint8_t jump) { return jump == NONE_OP ? 0 : jump - INST_JZ + 1; }
constexpr uint8_t J_NONE = NONE_OP;
constexpr uint8_t J_JZ = INST_JZ;
constexpr uint8_t J_JNZ = INST_JNZ;
constexpr uint8_t J_JGT = INST_JGT;
constexpr uint8_t J_JLT = INST_JLT;
constexpr uint8_t J_JGE = INST_JGE;
constexpr uint8_t J_JLE = INST_JLE;

struct HandlerTable {
    uint16_t of[KF_RAW][7];
};

constexpr HandlerTable handler_table()
{
    HandlerTable t{};
#define KHANDLER_ONE(F, P, B, J) t.of[KF_##F##_##P##_##B][jump_index(J_##J)] = KH_##F##_##P##_##B##_##J;
    KFORMS_XJ(KHANDLER_NOJUMP, KHANDLER_JUMPS)
#undef KHANDLER_ONE
    return t;
}
constexpr HandlerTable handlers = handler_table();

// Where a form's cells lie, relative to sp at its start, found by following
// its instructions: the bytes it pushes below sp, the bytes above sp it reads
// or writes, and whether every stack address it loads or stores through lies
// at or above sp (so that nothing it wrote before is read through one).
class StackReach {
public:
    void push(uint32_t cells)
    {
        for (uint32_t i = 0; i < cells; ++i) {
            top_ -= 4;
            room_ = std::max(room_, -top_);
            touch(top_, 4);
        }
    }
    void pop(uint32_t cells)
    {
        for (uint32_t i = 0; i < cells; ++i) {
            touch(top_, 4);
            top_ += 4;
        }
    }
    // The address pushed next lies at sp + offset (stack) or elsewhere (arguments).
    void stack_address(uint32_t offset)
    {
        address_on_stack_ = true;
        address_ = top_ + static_cast<int32_t>(offset);
    }
    void other_address() { address_on_stack_ = false; }
    // bytes are read or written through the address last pushed.
    void through(uint32_t bytes)
    {
        if (address_on_stack_) {
            fits_ = fits_ && address_ >= 0;
            touch(address_, bytes);
        }
    }
    bool fits() const { return fits_ && reach_ <= 0xFFFF && room_ <= 0xFFFF; }
    uint32_t room() const { return static_cast<uint32_t>(room_); }
    uint32_t reach() const { return static_cast<uint32_t>(reach_); }

private:
    void touch(int64_t at, uint32_t bytes)
    {
        if (at >= 0) {
            reach_ = std::max<int64_t>(reach_, at + bytes);
        }
    }

    int64_t top_ = 0;
    int64_t room_ = 0;
    int64_t reach_ = 0;
    int64_t address_ = 0;
    bool address_on_stack_ = false;
    bool fits_ = true;
};

// The record of the fused form at address x.
KFormRecord fused_record(uint16_t form, const KDecoded& d, const uint8_t* arena, uint32_t x)
{
    const uint8_t* const bytes = arena + x;
    const uint32_t n = d.limit - x;
    const Pattern& p = patterns[form - KF_FIRST - 1];
    KFormRecord r{};
    uint32_t slots[3] = {};
    uint32_t slot = 0;
    uint8_t jump = NONE_OP;
    uint8_t last = 0;
    StackReach stack;
    uint32_t at = 0;
    for (uint32_t i = 0; i < p.count; ++i) {
        const uint8_t op = bytes[at];
        const uint32_t operand = operand_bytes(op) != 0 ? read_le32(bytes + at + 1) : 0;
        last = op;
        switch (op) {
        case INST_PUSHSP:
        case INST_PUSHSPOFS:
            stack.stack_address(operand);
            slots[slot++] = operand;
            stack.push(1);
            break;
        case INST_PUSHARGS:
        case INST_PUSHARGSOFS:
            stack.other_address();
            slots[slot++] = operand;
            stack.push(1);
            break;
        case INST_PUSH1:
            slots[slot++] = operand;
            stack.push(1);
            break;
        case INST_PUSHRESULT1:
            stack.push(1);
            break;
        case INST_LOAD1:
        case INST_LOAD2: {
            const uint32_t cells = op == INST_LOAD1 ? 1 : 2;
            stack.pop(1);
            stack.through(4 * cells);
            stack.push(cells);
            break;
        }
        case INST_STORE1:
            stack.pop(2);
            stack.through(4);
            break;
        case INST_RET1:
            stack.pop(1);
            break;
        case INST_JUMP:
            r.target = operand;
            break;
        case INST_CALL:
            r.target = operand;
            break;
        default:
            if (op >= INST_JZ && op <= INST_JLE) {
                stack.pop(1);
                jump = op;
                r.target = operand;
            } else {
                stack.pop(2);
                stack.push(1);
            }
            break;
        }
        at += 1 + operand_bytes(op);
    }
    // A call comes back through the return, which checks where it lands.
    const bool falls_through = last != INST_RET1 && last != INST_JUMP && last != INST_CALL;
    const bool jumps = last == INST_JUMP || jump != NONE_OP;
    // The callee's frame word lies below the limit (a write to it is seen),
    // its frame and header fit a page, and its first instruction has a record.
    bool calls_in = true;
    if (last == INST_CALL) {
        const uint64_t alloc = r.target >= d.base && uint64_t{r.target} + 4 <= d.limit && r.target + 4 < d.end
                                   ? uint64_t{read_le32(arena + r.target)} + FRAME_BYTES
                                   : UINT64_MAX;
        calls_in = alloc <= d.pagesize;
        slots[2] = static_cast<uint32_t>(alloc);
    }
    // The next address lies below the limit (n counts the bytes up to it).
    const bool fits = stack.fits() && calls_in && (!falls_through || at < n) &&
                      (!jumps || (r.target >= d.base && r.target < d.end));
    if (!fits) {
        // The first instruction's own body, which runs the form's bytes one by one.
        KFormRecord plain{};
        plain.handler = khandler_of(bytes[0]);
        return plain;
    }
    r.handler = handlers.of[form][jump_index(jump)];
    r.room = stack.room();
    const uint64_t cells = uint64_t{stack.room()} + stack.reach();
    r.window = cells <= d.pagesize ? static_cast<uint32_t>(d.pagesize - cells + 1) : 0;
    r.a = slots[0];
    r.b = slots[1];
    r.c = slots[2];
    return r;
}

KFormRecord record_of(uint16_t form, const KDecoded& d, const uint8_t* arena, uint32_t x)
{
    if (form == KF_UNEXPECTED) {
        KFormRecord r{};
        r.handler = KH_UNEXPECTED;
        return r;
    }
    if (form < INST_COUNT) {
        KFormRecord r{};
        r.handler = khandler_of(form);
        return r;
    }
    return fused_record(form, d, arena, x);
}

// The call forms come last among the handlers, before KH_UNEXPECTED.
constexpr bool is_call(uint16_t handler) { return handler >= KH_CALL_NONE_NONE_NONE && handler < KH_UNEXPECTED; }
static_assert(KH_UNEXPECTED - KH_CALL_NONE_NONE_NONE == 1 + 4 + 12, "the call forms are the last handlers");

void forget_caller(KDecoded& d, uint32_t callee, uint32_t site)
{
    const auto [from, to] = d.callers.equal_range(callee);
    for (auto i = from; i != to; ++i) {
        if (i->second == site) {
            d.callers.erase(i);
            return;
        }
    }
}

// Decodes the addresses [from, to) of the section. A form covers only bytes
// below the limit, so that a write from the limit up changes none.
void decode_range(KDecoded& d, const uint8_t* arena, uint32_t from, uint32_t to)
{
    for (uint32_t x = from; x < to; ++x) {
        const uint16_t form = kdecode_form(arena + x, d.limit - x);
        KFormRecord& r = d.records[x];
        if (is_call(r.handler)) {
            forget_caller(d, r.target, x);
        }
        d.forms[x] = form;
        r = record_of(form, d, arena, x);
        d.handlers[x] = r.handler;
        if (is_call(r.handler)) {
            d.callers.emplace(r.target, x);
        }
    }
    d.decoded += to - from;
}

// Decodes again the calls whose callee's frame word lies in [addr, end),
// but those in [low, high), which were just decoded.
void decode_callers(KDecoded& d, const uint8_t* arena, uint32_t addr, uint64_t end, uint64_t low, uint64_t high)
{
    const uint32_t first = addr >= 3 ? addr - 3 : 0;
    std::vector<uint32_t> sites;
    if (end - first > d.callers.size()) {
        for (const auto& [callee, site] : d.callers) {
            if (callee >= first && callee < end) {
                sites.push_back(site);
            }
        }
    } else {
        for (uint64_t callee = first; callee < end; ++callee) {
            const auto [from, to] = d.callers.equal_range(static_cast<uint32_t>(callee));
            for (auto i = from; i != to; ++i) {
                sites.push_back(i->second);
            }
        }
    }
    for (const uint32_t site : sites) {
        if (site < low || site >= high) {
            decode_range(d, arena, site, site + 1);
        }
    }
}

} // namespace

uint16_t kdecode_form(const uint8_t* bytes, uint32_t n)
{
    if (n == 0) {
        return KF_UNEXPECTED;
    }
    // The longest pattern that matches, the first listed among equals.
    const uint8_t op = bytes[0];
    for (uint32_t i = by_first.start[op]; i < by_first.start[op + 1]; ++i) {
        const Pattern& p = patterns[by_first.order[i]];
        if (match(p, bytes, n) != 0) {
            return p.form;
        }
    }
    return op < INST_COUNT ? op : static_cast<uint16_t>(KF_UNEXPECTED);
}

void* zero_table_reserve(size_t bytes) { return memory_reserve_zeroed(bytes); }

void zero_table_release(void* p, size_t bytes)
{
    if (p != nullptr) {
        memory_release_reserved(p, bytes);
    }
}

void kdecode_build(kcontext_t* c, uint32_t code, uint32_t text_size, uint32_t block_size)
{
    KDecoded& d = c->decoded;
    d.base = code;
    d.size = text_size;
    d.block = block_size;
    // An instruction reads its operands unchecked: its fetch window must lie in the block.
    constexpr uint32_t window = 16;
    const uint32_t count = d.enabled && block_size >= window ? std::min(text_size, block_size - window + 1) : 0;
    d.limit = count == 0 ? 0 : code + count;
    d.end = count == 0 ? 0 : code + text_size;
    d.dirty_low = d.dirty_high = 0;
    d.callers.clear();
    if (d.limit != 0 && (!d.forms.reserve(d.limit) || !d.records.reserve(d.end) || !d.handlers.reserve(d.limit))) {
        // Without room for the forms every instruction runs through its own body.
        d.limit = d.end = 0;
    }
    d.returns = d.limit > KARENA_LOW + 4 ? d.limit - KARENA_LOW - 4 : 0;
    if (d.limit == 0) {
        d.forms.release();
        d.records.release();
        d.handlers.release();
        return;
    }
    std::fill_n(d.forms.data(), code, static_cast<uint16_t>(KF_RAW));
}

void kdecode_clear(kcontext_t* c)
{
    KDecoded& d = c->decoded;
    d.base = d.size = d.block = d.limit = d.end = d.returns = 0;
    d.dirty_low = d.dirty_high = 0;
    d.callers.clear();
    d.forms.release();
    d.records.release();
    d.handlers.release();
}

void kdecode_rebuild(kcontext_t* c)
{
    KDecoded& d = c->decoded;
    if (d.block == 0) {
        return;
    }
    kdecode_build(c, d.base, d.size, d.block);
    const uint8_t* const arena = c->arena.base();
    for (uint32_t x = d.base; x < d.limit; ++x) {
        if (arena[x] != 0) {
            decode_range(d, arena, x, x + 1);
        }
    }
}

void kdecode_fit_windows(kcontext_t* c)
{
    // A window holds a form's cells to one stack page, which must be no code.
    // Its check runs in 32 bits: with every page 64 KB below the top of the
    // address space, an sp below its page fails it too.
    const KDecoded& d = c->decoded;
    const kpageheap_t& stacks = c->stackheap;
    const uint64_t stacks_end = uint64_t{stacks.address} + stacks.size;
    const bool apart = stacks.address >= K_SCRIPT_LOW && stacks_end + 0x10000 <= uint64_t{1} << 32 &&
                       (stacks.address >= d.end || stacks_end <= d.base);
    const uint32_t pagesize = apart ? stacks.pagesize : 0;
    if (c->decoded.pagesize != pagesize) {
        c->decoded.pagesize = pagesize;
        kdecode_rebuild(c);
    }
}

void kdecode_enable(kcontext_t* c, bool on)
{
    c->decoded.enabled = on;
    kdecode_rebuild(c);
}

void kdecode_written(kcontext_t* c, uint32_t addr, uint32_t len)
{
    KDecoded& d = c->decoded;
    const uint64_t end = static_cast<uint64_t>(addr) + len;
    if (d.limit == 0 || end <= d.base || addr >= d.limit) {
        return;
    }
    // A form covers at most KFORM_MAX_BYTES bytes from its address.
    const uint64_t low = std::max<uint64_t>(d.base + uint64_t{KFORM_MAX_BYTES - 1}, addr) - (KFORM_MAX_BYTES - 1);
    const uint64_t high = std::min<uint64_t>(end, d.limit);
    decode_range(d, c->arena.base(), static_cast<uint32_t>(low), static_cast<uint32_t>(high));
    if (!d.callers.empty()) {
        decode_callers(d, c->arena.base(), addr, high, low, high);
    }
}

void kdecode_mark(kcontext_t* c, uint32_t addr, uint32_t len)
{
    KDecoded& d = c->decoded;
    const uint64_t end = static_cast<uint64_t>(addr) + len;
    if (d.limit == 0 || end <= d.base || addr >= d.limit) {
        return;
    }
    const uint32_t high = static_cast<uint32_t>(std::min<uint64_t>(end, d.limit));
    if (d.dirty_high == 0) {
        d.dirty_low = addr;
        d.dirty_high = high;
    } else {
        d.dirty_low = std::min(d.dirty_low, addr);
        d.dirty_high = std::max(d.dirty_high, high);
    }
}

void kdecode_flush(kcontext_t* c)
{
    KDecoded& d = c->decoded;
    if (d.dirty_high != 0) {
        const uint32_t low = d.dirty_low;
        const uint32_t high = d.dirty_high;
        d.dirty_low = d.dirty_high = 0;
        kdecode_written(c, low, high - low);
    }
}
