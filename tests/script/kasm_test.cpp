/*
 * Assembles small kasm sources with kasm::assemble and checks the object file byte by byte:
 * header, sections, relocations, external references and definitions, misc records, and the data
 * that classes and switches lay out. Sources that must fail are checked for their message in
 * Assembly::errors. kasm::disassemble is run on the assembled bytes, and its listing is fed back
 * through the assembler, which must give identical bytes. One test links a program into
 * ScriptFixture's context to tie a run-time message to a line of the listing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <bit>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "script_fixture.h"
#include "tools/kasm/kasm_assembler.h"
#include "tools/kasm/kasm_disassembler.h"

namespace {

// Assembles a source that must succeed. Each assembler error becomes a test failure, but the
// Assembly is still returned so callers can go on to check ok().
kasm::Assembly good(const std::string& source)
{
    kasm::Assembly a = kasm::assemble(source, "t.kas");
    for (const std::string& e : a.errors) {
        ADD_FAILURE() << e;
    }
    return a;
}

// Reads the little-endian 32-bit word at byte offset at; the caller keeps at + 4 within the
// buffer.
uint32_t word(const std::vector<uint8_t>& b, size_t at) { return read_le32(b.data() + at); }

// The listing of what the assembler wrote assembles into the same bytes.
void expect_round_trip(const std::vector<uint8_t>& first, const std::string& listing, const char* what)
{
    // Each error is reported with the whole listing, so the line that failed to assemble can be
    // found in it.
    const kasm::Assembly again = kasm::assemble(listing, "listing");
    for (const std::string& e : again.errors) {
        ADD_FAILURE() << what << ": " << e << "\n" << listing;
    }
    EXPECT_EQ(again.bytes(), first) << what << "\n" << listing;
}

// Counts the occurrences of part in text. The search resumes one past each hit, so overlapping
// occurrences are counted too.
size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(Kasm, FileHasHeaderSizeAndAZeroCrcRegister)
{
    const std::vector<uint8_t> f = good(".code\n.func main, 8\n ret\n").bytes();
    // The header is 28 bytes, so the first section's words are read right after it.
    ASSERT_GE(f.size(), 28u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "KOBJINTL");
    // Bytes 8 to 11 hold the version 1, 3, 11, 0; the .version directive in BrokenFilesOnRequest
    // overrides them.
    EXPECT_EQ(f[8], 1);
    EXPECT_EQ(f[9], 3);
    EXPECT_EQ(f[10], 11);
    EXPECT_EQ(f[11], 0);
    EXPECT_EQ(word(f, 12), 0u) << "stamp accepted by any engine";
    // Word 20 counts the bytes after the 28-byte header.
    EXPECT_EQ(word(f, 20) + 28, f.size());
    // The file ends with a CRC word chosen so that running the CRC register over the whole file,
    // that word included, leaves zero.
    EXPECT_EQ(kasm::crc32_register(f.data(), f.size()), 0u);
    // one section: M = S = 5 (frame word + ret)
    EXPECT_EQ(word(f, 24), 1u);
    EXPECT_EQ(word(f, 28), 5u);
    EXPECT_EQ(word(f, 32), 5u);
    // Section bytes start at 36 with the frame word 8 from ".func main, 8", and the ret byte 10
    // follows at 40.
    EXPECT_EQ(word(f, 36), 8u);
    EXPECT_EQ(f[40], 10);
}

TEST(Kasm, Expressions)
{
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1+2*3", 7},          {"(1+2)*3", 9},     {"1<<4|1", 17},       {"-1", 0xFFFFFFFF},
        {"~0", 0xFFFFFFFF},    {"'A'", 65},        {"0x10 ^ 0x11", 1},   {"7/2 + 7%2", 4},
        {"N*4", 12},           {"after-before", 8}, {"1.5", 0x3FC00000}, {"-2.0", 0xC0000000},
        {"0b101", 5},          {"10 - 2 - 3", 5},
    };
    for (const auto& k : cases) {
        // Each expression becomes the third data word, at offset 8, after two zero words. The
        // label before is at 0 and after is at 8, so "after-before" is 8; N is 3 from .equ.
        const std::string src = std::string(".equ N, 3\n.data\nbefore: .word 0, 0\nafter:\n.word ") + k.text + "\n";
        const kasm::Assembly a = good(src);
        ASSERT_TRUE(a.ok()) << k.text;
        // 1.5 and -2.0 store their single-precision bit patterns, and -1 and ~0 wrap to all ones.
        // "10 - 2 - 3" giving 5 shows that subtraction groups left to right.
        EXPECT_EQ(read_le32(a.file.sections[1].bytes.data() + 8), k.value) << k.text;
        // relocs[1][1] lists data words that hold data addresses. A difference of two labels is a
        // plain number and must add none.
        EXPECT_TRUE(a.file.relocs[1][1].empty()) << k.text;
    }
}

TEST(Kasm, AddressesAreRelocatedAndExternalsReferencedWithTheirAddends)
{
    const kasm::Assembly a = good(R"(
.extern other
.code
.func f, 0
    push1 table+4
    callnative @note, 8
    ret
.data
table: .word f, other+12, table
)");
    ASSERT_TRUE(a.ok());
    const auto& f = a.file;
    ASSERT_EQ(f.sections.size(), 2u);
    // relocs[from][to] holds the offsets in section from that take the base of section to. The
    // push1 operand is at 5, after the four-byte frame word and the opcode, and it keeps table+4
    // as the addend 4.
    EXPECT_EQ(f.relocs[0][1], (std::vector<uint32_t>{5})) << "push1 operand";
    EXPECT_EQ(read_le32(f.sections[0].bytes.data() + 5), 4u);
    // In data, word 0 holds f from the code section and word 8 holds table. other+12 at offset 4
    // is an external reference, not a relocation.
    EXPECT_EQ(f.relocs[1][0], (std::vector<uint32_t>{0}));
    EXPECT_EQ(f.relocs[1][1], (std::vector<uint32_t>{8}));
    ASSERT_EQ(f.xrefs[0].size(), 1u);
    EXPECT_EQ(f.names[f.xrefs[0][0].name], "note");
    // callnative starts at 9, after the frame word and the five-byte push1, so its name operand
    // sits at 10.
    EXPECT_EQ(f.xrefs[0][0].offset, 10u);
    ASSERT_EQ(f.xrefs[1].size(), 1u);
    EXPECT_EQ(f.names[f.xrefs[1][0].name], "other");
    EXPECT_EQ(read_le32(f.sections[1].bytes.data() + 4), 12u) << "the addend stays in the word";
}

TEST(Kasm, ExportsFunctionsFrameSizesAndObjectSizes)
{
    const kasm::Assembly a = good(R"(
.global main, Box@vt
.code
.func main, 24
    ret
.func other, 40
    ret
.data
.class Box@vt, 12
    .method main
    .method other
    .field count, int, 0
    .field where, vector, 4
.endclass
.class Small@vt, 4
.endclass
)");
    ASSERT_TRUE(a.ok());
    const auto& f = a.file;
    // Names are numbered in the order that .global lists them.
    EXPECT_EQ(f.names[0], "main");
    EXPECT_EQ(f.names[1], "Box@vt");
    ASSERT_EQ(f.xdefs[0].size(), 1u);
    EXPECT_EQ(f.xdefs[0][0].offset, 0u);
    ASSERT_EQ(f.misc.size(), 2u);
    // The type 0 misc record holds the largest frame size: 40 from other, against 24 from main.
    EXPECT_EQ(f.misc[0].type, 0u);
    EXPECT_EQ(read_le32(f.misc[0].bytes.data()), 40u);
    EXPECT_EQ(f.misc[1].type, 1u);
    // The type 1 record holds the smallest and largest object sizes, each a class size plus four:
    // Small 4 + 4 = 8 and Box 12 + 4 = 16.
    EXPECT_EQ(read_le32(f.misc[1].bytes.data()), 8u) << "smallest object with its method-table word";
    EXPECT_EQ(read_le32(f.misc[1].bytes.data() + 4), 16u);
    // Save info: size, {name, offset, type, size} x 2, 0; then its address; then the methods.
    const std::vector<uint8_t>& d = f.sections[1].bytes;
    // The expected words read: size 12; count at offset 0 as int (3), size 4; where at offset 4 as
    // vector (6), size 12; the closing 0; then 0, the save info's own address at data offset 0.
    const uint32_t expected[] = {12, 0, 0, 3, 4, 0, 4, 6, 12, 0, 0};
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Words 1 and 5 are the field-name entries, and their values are not checked.
        if (i != 1 && i != 5) {
            EXPECT_EQ(read_le32(d.data() + 4 * i), expected[i]) << i;
        }
    }
    ASSERT_EQ(f.xdefs[1].size(), 1u);
    EXPECT_EQ(f.xdefs[1][0].offset, 44u) << "the method table follows the save-info word";
    EXPECT_EQ(read_le32(d.data() + 44), 0u);
    // The method table holds main at code offset 0 and other at 5, after main's frame word and
    // ret.
    EXPECT_EQ(read_le32(d.data() + 48), 5u);
}

TEST(Kasm, ClassFlagsWordIsReachedThroughTheMethodTable)
{
    const kasm::Assembly a = good(R"(
.code
.func hit, 0
    ret
.data
.class Door@vt, 4
    .method hit
    .flags 0x20 | 1
.endclass
)");
    ASSERT_TRUE(a.ok());
    // Flags word, save info {size, end}, its address, then the table of eight words.
    const std::vector<uint8_t>& d = a.file.sections[1].bytes;
    // The layout is the flags word at 0, save info size 4 and end 0 at 4 and 8, the save info's
    // address 4 at 12, and the eight table words from 16 to 47.
    ASSERT_EQ(d.size(), 16u + 32u);
    EXPECT_EQ(read_le32(d.data()), 0x21u);
    EXPECT_EQ(read_le32(d.data() + 12), 4u);
    for (uint32_t i = 1; i < 7; ++i) {
        EXPECT_EQ(read_le32(d.data() + 16 + 4 * i), 0u) << i;
    }
    // Slot 7, at offset 44, points at the flags word at data offset 0. It therefore takes a data
    // relocation, as does the save-info address at 12. Slot 0, hit, takes a code relocation.
    EXPECT_EQ(read_le32(d.data() + 16 + 28), 0u) << "the flags word's offset, relocated";
    EXPECT_EQ(a.file.relocs[1][1], (std::vector<uint32_t>{12, 44}));
    EXPECT_EQ(a.file.relocs[1][0], (std::vector<uint32_t>{16}));

    std::string eight;
    for (int i = 0; i < 8; ++i) {
        eight += "    .method 0\n";
    }
    // Eight .method lines fill slots 0 to 7, which leaves .flags no slot of its own.
    const kasm::Assembly full = kasm::assemble(".data\n.class Full@vt, 4\n" + eight + "    .flags 1\n.endclass\n");
    EXPECT_FALSE(full.ok()) << "a .method already holds offset 28";
}

TEST(Kasm, SwitchTablesAndSortedSearchKeys)
{
    const kasm::Assembly a = good(R"(
.code
.func f, 0
    switchtable .d, -1, .a, .b
    switchsearch .d, 10=.a, -5=.b, 3=.d
.a:
.b:
.d: ret
)");
    ASSERT_TRUE(a.ok());
    const std::vector<uint8_t>& b = a.file.sections[0].bytes;
    // Byte 4, after the frame word, is the switchtable opcode. Its operands are the default at 5,
    // the first key -1 at 9, the count 2 at 13 and one target per case, 21 bytes in all.
    EXPECT_EQ(b[4], 27);
    EXPECT_EQ(read_le32(b.data() + 9), 0xFFFFFFFFu);
    EXPECT_EQ(read_le32(b.data() + 13), 2u);
    const size_t s = 4 + 1 + 20;
    EXPECT_EQ(b[s], 28);
    // switchsearch stores the count, then the keys sorted as signed values (-5, 3, 10), then the
    // targets in that same sorted order rather than in source order.
    EXPECT_EQ(read_le32(b.data() + s + 5), 3u);
    EXPECT_EQ(read_le32(b.data() + s + 9), static_cast<uint32_t>(-5));
    EXPECT_EQ(read_le32(b.data() + s + 13), 3u);
    EXPECT_EQ(read_le32(b.data() + s + 17), 10u);
    // Labels .a, .b and .d all sit right after the search: opcode at s, default at s+1, count at
    // s+5, keys from s+9, targets from s+21, ending at s+33.
    const uint32_t end = static_cast<uint32_t>(s + 9 + 24);
    EXPECT_EQ(read_le32(b.data() + s + 21), end) << "-5 goes to .b";
    EXPECT_EQ(read_le32(b.data() + s + 29), end) << "10 goes to .a";
}

TEST(Kasm, MacrosWithUniqueLabels)
{
    const kasm::Assembly a = good(R"(
.macro note value
    push \value
    callnative @note, 4
.endm
.macro skip
    jump .s\@
.s\@:
.endm
.code
.func f, 0
    note 3
    note 4+1
    skip
    skip
    ret
)");
    ASSERT_TRUE(a.ok());
    const std::vector<uint8_t>& b = a.file.sections[0].bytes;
    // Byte 29 is push1. note 3 takes 14 bytes (push1 5, callnative 9), so the second note's
    // operand sits at 4 + 14 + 1 = 19 and holds 4+1 evaluated.
    EXPECT_EQ(b[4], 29);
    EXPECT_EQ(read_le32(b.data() + 5), 3u);
    EXPECT_EQ(read_le32(b.data() + 19), 5u);
    // \@ gives each skip its own label, so each five-byte jump, at 32 and at 37, targets the byte
    // right after it: 37 and 42.
    EXPECT_EQ(read_le32(b.data() + 33), 37u);
    EXPECT_EQ(read_le32(b.data() + 38), 42u);
}

TEST(Kasm, BssAndStrings)
{
    const kasm::Assembly a = good(R"(
.code
.func f, 0
    push "hi"
    push "hi"
    ret
.rodata
name: .string "a\n\x41"
.data
.space 8
.word 1
.space 100
)");
    ASSERT_TRUE(a.ok());
    const auto& f = a.file;
    ASSERT_EQ(f.sections.size(), 3u);
    EXPECT_EQ(f.sections[1].bytes.size(), 12u);
    // Data keeps 12 file bytes (.space 8 and .word 1), while the trailing .space 100 only raises
    // memory_size, to 112.
    EXPECT_EQ(f.sections[1].memory_size, 112u);
    // Section 2 is rodata. The .string comes first, with its escapes decoded and a closing zero,
    // and the pooled literal "hi" follows at offset 4.
    EXPECT_EQ(std::string(f.sections[2].bytes.begin(), f.sections[2].bytes.end()), std::string("a\nA\0hi\0", 7));
    // Both pushes, with operands at 5 and 10, point at that single copy.
    EXPECT_EQ(f.relocs[0][2], (std::vector<uint32_t>{5, 10})) << "one pooled copy";
    EXPECT_EQ(read_le32(f.sections[0].bytes.data() + 10), 4u);
}

TEST(Kasm, ErrorsNameTheLine)
{
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"frob 1", "t.kas:1: unknown instruction \"frob\""},
        {"\npush1 1, 2", "t.kas:2: push1 takes 1 operands"},
        {"a:\na:", "t.kas:2: \"a\" is already defined"},
        {"push1 nowhere", "undefined symbol \"nowhere\""},
        {".global ghost", ".global \"ghost\" is not a label"},
        {".macro m a\n.endm\nm 1, 2", "macro \"m\" takes 1 arguments"},
        {".macro m\npush 1", "has no .endm"},
        {".data\n.string \"open", ".string takes one string"},
        {"switchsearch 0, 1=0, 1=0", "key 1 appears twice"},
        {".section 5", "sections are numbered 0 to 4"},
        {".frobnicate", "unknown directive"},
        {".class C, 4\npush 1\n.endclass", "instruction inside .class"},
        {".data\n.class C, 4\n.field f, blob, 0\n.endclass", "unknown field type \"blob\""},
        {".word 1/0", "division by zero"},
        {".macro r\nr\n.endm\nr", "macros nested too deeply"},
        // Nesting that doubles at each level ends at the expansion bound, not after 2^32 lines.
        {".macro r\nr\nr\n.endm\nr", "lines after macro expansion"},
        // A macro without a name is refused, and blank lines never name one.
        {".macro\n\n\n\n.endm\n\n\npush 1", "macro name expected"},
    };
    // Each source must fail, and the expected text may appear in any of its errors, not only the
    // first.
    for (const auto& k : cases) {
        const kasm::Assembly a = kasm::assemble(k.source, "t.kas");
        ASSERT_FALSE(a.ok()) << k.source;
        std::string all;
        for (const std::string& e : a.errors) {
            all += e + "\n";
        }
        EXPECT_NE(all.find(k.error), std::string::npos) << k.source << "\n" << all;
    }
}

// Parentheses and prefix operators nest the reader a level each: a line of
// a million of them is refused with a message instead of running the stack out.
TEST(Kasm, DeeplyNestedExpressionsAreRefused)
{
    const size_t deep = 1'000'000;
    const std::string cases[] = {
        std::string(deep, '(') + "1" + std::string(deep, ')'),
        std::string(deep, '-') + "1",
        std::string(deep, '~') + "1",
        "1+" + std::string(deep, '(') + "2",
    };
    for (const std::string& expression : cases) {
        const kasm::Assembly a = kasm::assemble(".data\n.word " + expression + "\n", "t.kas");
        ASSERT_FALSE(a.ok()) << expression.substr(0, 8);
        ASSERT_FALSE(a.errors.empty());
        EXPECT_NE(a.errors[0].find("expression nested more than 256 deep"), std::string::npos) << a.errors[0];
    }
    // Nesting within the bound still evaluates.
    const kasm::Assembly a = good(".data\n.word " + std::string(200, '(') + "-~1" + std::string(200, ')') + "\n");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(read_le32(a.file.sections[1].bytes.data()), 2u);
}

TEST(Kasm, BrokenFilesOnRequest)
{
    // Each directive overrides a value the assembler would otherwise compute. Together they give
    // an inconsistent file: a memory size of 2 under a 5-byte section, a relocation at 1000 and a
    // CRC word of 0.
    const kasm::Assembly a = good(R"(
.magic "KOBX"
.arch "MIPS"
.version 1, 3, 12, 0
.stamp 0x12345678
.sections 6
.crc 0
.code
.func f, 0
    ret
.memsize 0, 2
.reloc 0, 0, 1000
.xref 0, 8, "missing"
.misc 1, 0, 16
)");
    ASSERT_TRUE(a.ok());
    const std::vector<uint8_t> f = a.bytes();
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "KOBXMIPS");
    EXPECT_EQ(f[10], 12);
    EXPECT_EQ(word(f, 12), 0x12345678u);
    EXPECT_EQ(word(f, 24), 6u);
    EXPECT_EQ(word(f, 28), 2u) << "memory size below the file size";
    EXPECT_EQ(word(f, f.size() - 4), 0u);
    // .crc 0 stores zero as the final word, so the register no longer ends at zero.
    EXPECT_NE(kasm::crc32_register(f.data(), f.size()), 0u);
    EXPECT_EQ(a.file.relocs[0][0], (std::vector<uint32_t>{1000}));
    EXPECT_EQ(a.file.names[a.file.xrefs[0][0].name], "missing");
}

TEST(Kasm, DisassemblerReadsBackWhatTheAssemblerWrote)
{
    const kasm::Assembly a = good(R"(
.global main
.code
.func main, 16
    push 2, 3
    fadd
    callnative @note, 4
    new 8, table
    ret1
.data
table: .word main
)");
    ASSERT_TRUE(a.ok());
    std::string listing;
    ASSERT_TRUE(kasm::disassemble(a.bytes(), listing)) << listing;
    // Each expected line is a substring of the listing. push 2, 3 is listed as push2, the data
    // address given to new as section@1, and data words show their offset after the semicolon.
    for (const char* line : {"CRC good", ".global main", ".misc 0, 16", "main: .word 16 ; frame size",
                             "push2        0x2, 0x3", "fadd", "callnative   @note, 0x4", "new          0x8, section@1",
                             ".word section@0 ; 0x0000"}) {
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    }
}

// A function's address is known from the file only where it is exported or
// taken as a function's: called, pushed (for start, kill or callptr), or held
// in data (method tables, tables of functions). Frame sizes 128 and 29 read
// as "pop1" and as "push1" swallowing the next instruction.
TEST(Kasm, ListingShowsTheFrameSizeOfFunctionsThatAreNotExported)
{
    const struct {
        const char* what;
        const char* source;
        const char* shown;
        size_t frames;
    } cases[] = {
        {"called", R"(
.global main
.code
.func main, 8
    call hidden, 0
    ret
.func hidden, 128
    ret
)", "    .word 128 ; frame size, 0x000e main+14\n    ret          ; 0x0012 main+18\n", 2},
        {"called from further on, before the first exported name", R"(
.global main
.code
.func hidden, 29
    ret
.func main, 8
    call hidden, 0
    ret
)", "    .word 29 ; frame size, 0x0000\n    ret          ; 0x0004\nmain: .word 8 ; frame size, 0x0005 main+0\n", 2},
        {"started as a task", R"(
.global main
.code
.func main, 8
    push 0, 0, task
    start
    ret
.func task, 29
    ret
)", "    .word 29 ; frame size, 0x0013 main+19\n", 2},
        {"in a table of functions", R"(
.global table
.code
.func one, 128
    ret
.func two, 29
    ret
.data
table: .word one, two
)", "    .word 128 ; frame size, 0x0000\n    ret          ; 0x0004\n    .word 29 ; frame size, 0x0005\n", 2},
        {"a method", R"(
.global Box@vt
.code
.func hit, 128
    ret
.data
.class Box@vt, 4
    .method hit
.endclass
)", "    .word 128 ; frame size, 0x0000\n    ret", 1},
        {"a jump target is a place inside a function", R"(
.global main
.code
.func main, 0
    jz .x
    ret
.x: pop1
    ret
)", "    pop1         ; 0x000a main+10\n", 1},
    };
    // In the called case, main's frame word (4), call (9) and ret (1) put hidden's frame word at
    // 14, shown as main+14.
    for (const auto& c : cases) {
        const kasm::Assembly a = good(c.source);
        ASSERT_TRUE(a.ok()) << c.what;
        std::string listing;
        ASSERT_TRUE(kasm::disassemble(a.bytes(), listing)) << c.what << "\n" << listing;
        EXPECT_NE(listing.find(c.shown), std::string::npos) << c.what << "\n" << listing;
        // frames counts every frame-size line. A function whose address is not known from the file
        // gets none, so the jump case shows only main's.
        EXPECT_EQ(count_of(listing, "frame size"), c.frames) << c.what << "\n" << listing;
        expect_round_trip(a.bytes(), listing, c.what);
    }
}

class KasmListing : public ScriptFixture {};

// A run-time message names the nearest exported label, also for a place in
// a function that is not exported; the listing names every line the same way.
TEST_F(KasmListing, RunTimeMessagesNameALineOfTheListing)
{
    ASSERT_NO_FATAL_FAILURE(load(R"(
.global first, beacon_task
.code
.func first, 8
    ret
.func beacon_task, 8
    call on_enter, 0
    ret
.func on_enter, 24
    push 7, 0
    idiv
    ret1
)"));
    ASSERT_TRUE(call_address(c, address("beacon_task"), {}));
    const std::string& message = io_text[KFD_STDERR];
    // on_enter divides 7 by 0, so the run-time writes a checkzero message to the captured standard
    // error. The place in parentheses is named after beacon_task, the nearest exported label
    // before on_enter.
    const size_t open = message.find("KRun: checkzero() at 0x");
    ASSERT_NE(open, std::string::npos) << message;
    const size_t name = message.find(" (", open) + 2;
    const std::string place = message.substr(name, message.find(')', name) - name);
    EXPECT_EQ(place.rfind("beacon_task+", 0), 0u) << message;

    std::string listing;
    ASSERT_TRUE(kasm::disassemble(object(), listing));
    // The listing ends the line for that place with the same name, preceded by a space.
    const size_t end = listing.find(" " + place + "\n");
    ASSERT_NE(end, std::string::npos) << place << "\n" << listing;
    const size_t line = listing.rfind('\n', end) + 1;
    // The reported address is that of the instruction after idiv.
    EXPECT_EQ(listing.compare(line, 8, "    ret1"), 0) << "the instruction after the division\n" << listing;
    // The nearest frame-size line before that place is on_enter's, with frame size 24.
    const size_t function = listing.rfind('\n', listing.rfind("frame size", end)) + 1;
    EXPECT_EQ(listing.compare(function, 25, "    .word 24 ; frame size"), 0) << listing;
}

TEST(Kasm, ListingAssemblesIntoTheSameBytes)
{
    const struct {
        const char* what;
        const char* source;
    } cases[] = {
        {"sections and bss", R"(
.code
    ret
.data
.word 1, 2
.rodata
.byte 1, 2, 3
.bss
.space 64
.section 4
.space 3
.byte 9
.space 5
)"},
        {"data words, floats, bytes and strings", R"(
.data
.word 0xFFFFFFFF, -2, 0x80000000
.float 1.5, -0.0
.byte 7
.string "a\"b\\c\n\x01\xff"
.ascii "xyz"
.align 8
.word 3
)"},
        {"labels with addends and relocations between sections", R"(
.global first, second, tail
.code
.func first, 0
    push1 table+8
    push2 second+3, table-4
    jump .end
.end: ret
.data
table: .word first, table, second+1
second: .byte 1
.word table+0x100
tail:
.bss
.space 16
)"},
        {"labels inside data and in the zero tail", R"(
.global a, b, c, d, e
.data
a: .byte 1, 2
b: .byte 3
c: .word 4
d: .space 8
e:
)"},
        {"two names on one address", R"(
.global one, two
.code
one:
two:
.func f, 4
    ret
)"},
        {"natives and external words, names used out of order", R"(
.data
.word @late+4
.code
.func f, 8
    callnative @@get_cmos, 0
    callnative @note, 4
    push1 @late
    ret
)"},
        {"functions with frame sizes and strings in the pool", R"(
.global main, helper
.code
.func main, 24
    push "hi", "there"
    push1 "hi"
    ret
.func helper, 40
    pushspofs -8
    ret1
.rodata
.string "kept first"
)"},
        {"switch tables of both kinds", R"(
.global f
.code
.func f, 0
    switchtable .d, -1, .a, .b, .d
    switchtable .d, 5
    switchsearch .d, 10=.a, -5=.b, 3=.d, 0x7FFFFFFF=.a, -0x80000000=.b
    switchsearch .d
.a: nop
.b: ret1
.d: ret
)"},
        {"classes with method tables, flags and save info", R"(
.global Box@vt, Door@vt
.code
.func hit, 0
    ret
.func open, 16
    ret
.data
.class Box@vt, 32
    .method hit
    .method open
    .field count, int, 0
    .field where, vector, 4
    .field items, array, 16, 16, int
.endclass
.class Door@vt, 4
    .method open
    .flags 0x21
.endclass
)"},
        {"misc records of either source", R"(
.code
.func f, 12
    ret
.maxframe 100
.objsizes 8, 64
.misc 7, 1, 2, 3
.misc 9
)"},
        {"bytes in code that are no instruction", R"(
.code
.byte 255, 254
    ret
.byte 27
.global g
g: .word 1
)"},
        // Read as code, the string's byte 0x1c opens a search table whose
        // count would be the external word that follows.
        {"bytes that look like a search table counted by an external word", ".code\n.string \"\\x1c\\x1c\\x84\"\npush @g\n"},
        {"exports under names no label can have, among plain ones", R"(
.global first, last
.code
.func first, 0
    ret
init:
.func unlink, 4
    ret
.func last, 8
    ret
.xdef 0, unlink, "Object:unlink"
.xdef 0, init, "Object:init"
)"},
    };
    for (const auto& c : cases) {
        const kasm::Assembly a = good(c.source);
        ASSERT_TRUE(a.ok()) << c.what;
        // Among these cases, overrides is set exactly when the source uses .xdef.
        ASSERT_EQ(a.overrides, std::strstr(c.source, ".xdef") != nullptr) << c.what;
        const std::vector<uint8_t> first = a.bytes();
        std::string listing;
        ASSERT_TRUE(kasm::disassemble(first, listing)) << c.what << "\n" << listing;
        expect_round_trip(first, listing, c.what);
    }
    // Broken-file settings are the one thing a listing leaves out, and the
    // assembler says when a source used them.
    EXPECT_TRUE(kasm::assemble(".stamp 5\n.code\n ret\n").overrides);
    EXPECT_TRUE(kasm::assemble(".code\nf: ret\n.xdef 0, f, \"Object:init\"\n").overrides);
    // .misc records appear in listings, so using them sets no override.
    EXPECT_FALSE(kasm::assemble(".code\n ret\n.misc 3, 1\n").overrides);
}

TEST(Kasm, DisassemblerRefusesMalformedFiles)
{
    std::vector<uint8_t> f = good(".code\n.func f, 0\nret\n").bytes();
    std::string listing;
    // Each variant changes one thing in a good file: it is cut below the 28-byte header, gains one
    // trailing byte, has a section file size at offset 32 far past the file, or has a section
    // count of 6.
    const std::vector<std::vector<uint8_t>> broken = {
        std::vector<uint8_t>(f.begin(), f.begin() + 27),
        [&] { auto g = f; g.push_back(0); return g; }(),
        [&] { auto g = f; write_le32(g.data() + 32, 0xFFFFFFF0u); return g; }(),
        [&] { auto g = f; write_le32(g.data() + 24, 6); return g; }(),
    };
    for (const auto& g : broken) {
        EXPECT_FALSE(kasm::disassemble(g, listing)) << listing;
    }
}

} // namespace
