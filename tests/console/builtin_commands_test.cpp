/*
 * Tests the built-in console commands through the ConsCmdTest fixture. Each test makes variables
 * with variable(), hands a command line to run(), then reads the result back with string() or
 * as_int() and checks the lines gathered in prints_. Most tests are tables of named rows run in a
 * loop, and they clear prints_ after the variables exist so that a message check sees only that
 * row's own output. The cases cover arithmetic and copy conversions, clipping, Set, Toggle and
 * Echo with their refusals and escaping, the permission flags of the client set, the default deny
 * mask of a fresh set, and Help's pattern listing.
 */
#include "cons_cmd_fixture.h"

#include <cstdint>
#include <string>

namespace {

// One row of the arithmetic table: Dest of dest_type holds dest, Src of src_type holds src, and
// the line run is "command Dest Src".
struct ArithmeticCase {
    const char* name;
    int dest_type;
    const char* dest;
    int src_type;
    const char* src;
    const char* command;
    const char* result;
    const char* message; // expected among the prints, or null
};

} // namespace

TEST_F(ConsCmdTest, ArithmeticAndCopyConvertByTheDestinationType)
{
    // Results are read back as Dest's text, so they follow the destination type. Int sums and
    // products wrap: 2147483647 + 1 gives -2147483648, and 65536 * 65536 gives 0 because 2^32
    // wraps to 0. A string source counts as its length, so 1.5 times "abcd" gives 6. Division by
    // zero leaves 0 and prints a message. A bool or string destination is refused and keeps its
    // text.
    const ArithmeticCase cases[] = {
        {"int division truncates", CVTYPE_INT, "7", CVTYPE_INT, "2", "Cv_Div", "3", nullptr},
        {"negative int division truncates toward zero", CVTYPE_INT, "-7", CVTYPE_INT, "2", "Cv_Div", "-3", nullptr},
        {"int division by zero gives 0", CVTYPE_INT, "7", CVTYPE_INT, "0", "Cv_Div", "0", "Cv_Div: divide by zero !"},
        {"smallest int by -1 stays the smallest", CVTYPE_INT, "-2147483648", CVTYPE_INT, "-1", "Cv_Div",
         "-2147483648", nullptr},
        {"smallest int by 0 gives 0", CVTYPE_INT, "-2147483648", CVTYPE_INT, "0", "Cv_Div", "0",
         "Cv_Div: divide by zero !"},
        {"smallest int times -1 wraps", CVTYPE_INT, "-2147483648", CVTYPE_INT, "-1", "Cv_Mul", "-2147483648",
         nullptr},
        {"int product wraps", CVTYPE_INT, "65536", CVTYPE_INT, "65536", "Cv_Mul", "0", nullptr},
        {"int sum wraps", CVTYPE_INT, "2147483647", CVTYPE_INT, "1", "Cv_Add", "-2147483648", nullptr},
        {"float quotient", CVTYPE_FLOAT, "1.0", CVTYPE_FLOAT, "4.0", "Cv_Div", "0.25", nullptr},
        {"float by negative zero gives 0", CVTYPE_FLOAT, "1.0", CVTYPE_FLOAT, "-0.0", "Cv_Div", "0",
         "Cv_Div: divide by zero !"},
        {"int plus float truncates the float", CVTYPE_INT, "1", CVTYPE_FLOAT, "2.9", "Cv_Add", "3", nullptr},
        {"float times string length", CVTYPE_FLOAT, "1.5", CVTYPE_STRING, "abcd", "Cv_Mul", "6", nullptr},
        {"int plus bool", CVTYPE_INT, "1", CVTYPE_BOOL, "true", "Cv_Add", "2", nullptr},
        {"int from string length", CVTYPE_INT, "0", CVTYPE_STRING, "abc", "Cv_Copy", "3", nullptr},
        {"int from float truncates", CVTYPE_INT, "0", CVTYPE_FLOAT, "-2.7", "Cv_Copy", "-2", nullptr},
        {"float from bool", CVTYPE_FLOAT, "0", CVTYPE_BOOL, "1", "Cv_Copy", "1", nullptr},
        {"bool from empty string", CVTYPE_BOOL, "true", CVTYPE_STRING, "", "Cv_Copy", "False", nullptr},
        {"bool from float", CVTYPE_BOOL, "false", CVTYPE_FLOAT, "0.5", "Cv_Copy", "True", nullptr},
        {"string from bool", CVTYPE_STRING, "", CVTYPE_BOOL, "1", "Cv_Copy", "True", nullptr},
        {"bool destination refused", CVTYPE_BOOL, "true", CVTYPE_INT, "1", "Cv_Add", "True",
         "Can't add/mul/div boolean/string variable !"},
        {"string destination refused", CVTYPE_STRING, "ab", CVTYPE_INT, "1", "Cv_Div", "ab",
         "Can't add/mul/div boolean/string variable !"},
    };
    // Every row reuses the names Dest and Src and sets both again before its command runs.
    for (const ArithmeticCase& c : cases) {
        ConfigVariable* const dest = variable(c.dest_type, "Dest", c.dest);
        variable(c.src_type, "Src", c.src);
        // A row with a null message expects no printed line at all, so a silent conversion is
        // checked as well as its value.
        prints_.clear();
        run((std::string(c.command) + " Dest Src").c_str());
        EXPECT_STREQ(dest->string(), c.result) << c.name;
        if (c.message != nullptr) {
            EXPECT_TRUE(prints_.contains(c.message)) << c.name;
        } else {
            EXPECT_TRUE(prints_.lines().empty()) << c.name;
        }
    }
}

TEST_F(ConsCmdTest, ClipRoundsIntegerBoundsInward)
{
    // One Clip row: the variable V of the given type and value, the full Clip line, the text
    // expected afterwards, and a message or null.
    struct Case {
        const char* name;
        int type;
        const char* value;
        const char* command;
        const char* result;
        const char* message;
    };
    // On an int, the bounds 2.5 and 7.5 become 3 and 7, so 10 clips to 7 and 1 clips to 3. A value
    // already inside keeps its written form "0x5". Bounds beyond the int range saturate, so 1e20
    // brings 1 up to 2147483647.
    const Case cases[] = {
        {"int above max", CVTYPE_INT, "10", "Cv_Clip V 2.5 7.5", "7", nullptr},
        {"int below min", CVTYPE_INT, "1", "Cv_Clip V 2.5 7.5", "3", nullptr},
        {"int inside stays untouched", CVTYPE_INT, "0x5", "Cv_Clip V 2.5 7.5", "0x5", nullptr},
        {"huge bounds saturate", CVTYPE_INT, "1", "Cv_Clip V 1e20 1e30", "2147483647", nullptr},
        {"float above max", CVTYPE_FLOAT, "9.5", "Cv_Clip V -1 2.25", "2.25", nullptr},
        {"float below min", CVTYPE_FLOAT, "-3", "Cv_Clip V -1 2.25", "-1", nullptr},
        {"bad bound", CVTYPE_INT, "10", "Cv_Clip V low 3", "10", "Can't clip by 'low' !"},
        {"min above max", CVTYPE_INT, "10", "Cv_Clip V 5 3", "10", "Min is greater than max !"},
        {"bool refused", CVTYPE_BOOL, "true", "Cv_Clip V 0 1", "True", "Can't clip boolean/string variable !"},
    };
    // Rows with a null message check only the value, not the absence of prints.
    for (const Case& c : cases) {
        ConfigVariable* const v = variable(c.type, "V", c.value);
        prints_.clear();
        run(c.command);
        EXPECT_STREQ(v->string(), c.result) << c.name;
        if (c.message != nullptr) {
            EXPECT_TRUE(prints_.contains(c.message)) << c.name;
        }
    }
}

// Set with a name alone prints the current value, and the lookup "count" finds Count whatever the
// case. Hex input keeps its written form "0x10" when it is read back.
TEST_F(ConsCmdTest, SetToggleAndTheirMessages)
{
    ConfigVariable* const i = variable(CVTYPE_INT, "Count", "1");
    ConfigVariable* const b = variable(CVTYPE_BOOL, "Flag", "false");
    run("Set Count 0x10");
    EXPECT_EQ(i->as_int(), 16);
    run("Set count");
    EXPECT_TRUE(prints_.contains("Count Int = 0x10"));
    run("Set Count abc");
    EXPECT_TRUE(prints_.contains("Warning: Can't set 'Count' to 'abc' !"));
    // Only a whole number: what reads back is the value in force.
    run("Set Count 1e12");
    EXPECT_TRUE(prints_.contains("Warning: Can't set 'Count' to '1e12' !"));
    EXPECT_EQ(i->as_int(), 16);
    EXPECT_STREQ(i->string(), "0x10");
    run("Set Nothing 1");
    EXPECT_TRUE(prints_.contains("Warning: Unknown variable 'Nothing' !"));
    // A full-width digit is no digit: the whole word is refused, not read as "000".
    run("Set Count \xEF\xBC\x95" "000");
    EXPECT_TRUE(prints_.contains("Warning: Can't set 'Count' to '\xEF\xBC\x95" "000' !"));
    EXPECT_EQ(i->as_int(), 16);
    // Toggle flips Flag from false to true. On an int it prints a refusal and leaves Count at 16.
    run("Toggle Flag");
    EXPECT_TRUE(b->as_bool());
    prints_.clear();
    run("Toggle Count");
    EXPECT_TRUE(prints_.contains("ConfigVariable: Count in not a boolean variable !"));
    EXPECT_EQ(i->as_int(), 16);
    prints_.clear();
    // Echo given two words prints its usage and nothing of the words. One quoted argument is
    // printed as is, with its semicolon, because a semicolon inside quotes does not end the
    // command.
    run("Echo hello world");
    EXPECT_TRUE(prints_.contains("Echo <string>"));
    EXPECT_FALSE(prints_.contains("hello"));
    run("Echo \"x;y\"");
    EXPECT_TRUE(prints_.contains("x;y"));
    // The host's own text and a string read back show escapes, bells, a
    // right-to-left override and invalid UTF-8 by stand-ins, never raw.
    run("Echo \"a\x1b[2J\x07\xE2\x80\xAE\xFFz\"");
    EXPECT_TRUE(prints_.contains("a^[[2J^G<U+202E>\xEF\xBF\xBDz"));
    run("Set RegS1 \"\x1b]0;t\x7F\x08\"");
    run("Set RegS1");
    EXPECT_TRUE(prints_.contains("RegS1 String = '^[]0;t^?^H'"));
    // The temporary variables exist for scratch work.
    run("Set RegI2 5;Cv_Add RegI2 RegI2;Set RegS0 text");
    ASSERT_NE(cvar_list->find("RegI2"), nullptr);
    EXPECT_EQ(cvar_list->find("RegI2")->as_int(), 10);
    EXPECT_STREQ(cvar_list->find("regs0")->string(), "text");
}

// For each type a valid value is set, then a refused one. Reading the variable back prints exactly
// one line with the earlier value, while CVF_INVALID stays set on the variable after the refusal.
TEST_F(ConsCmdTest, ARefusedValueReadsBackTheValueInForce)
{
    const struct {
        int type;
        const char* name;
        const char* set;
        const char* refused;
        const char* reads;
    } cases[] = {
        {CVTYPE_INT, "VI", "0x10", "1e12", "VI Int = 0x10"},
        {CVTYPE_BOOL, "VB", "1", "yes", "VB Bool = True"},
        {CVTYPE_FLOAT, "VF", "2.5", "pi", "VF Float = 2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reads);
        // No initial value is given; the first Set provides it.
        ConfigVariable* const v = variable(c.type, c.name, nullptr);
        run((std::string("Set ") + c.name + " " + c.set).c_str());
        run((std::string("Set ") + c.name + " " + c.refused).c_str());
        prints_.clear();
        run((std::string("Set ") + c.name).c_str());
        EXPECT_EQ(messages(), std::vector<std::string>{c.reads});
        EXPECT_NE(v->flags() & CVF_INVALID, 0u);
    }
}

TEST_F(ConsCmdTest, ReadAndWriteRulesOfTheClientSet)
{
    // Hidden from the client: 0x200. Read-only: 0x20 or 0x10.
    ConfigVariable* const hidden = variable(CVTYPE_INT, "Hidden", "1", 0x200);
    // Fixed carries one of the two read-only bits, and Open has no flag bits.
    ConfigVariable* const fixed = variable(CVTYPE_INT, "Fixed", "2", 0x20);
    ConfigVariable* const open = variable(CVTYPE_INT, "Open", "3");
    struct Case {
        const char* command;
        const char* message;
    };
    // Each refusal names the action that was denied: set, toggle, read, copy to, modify or clip.
    // Reading Hidden by name prints "Hidden = ?" instead of its value. An unknown source is
    // reported by name.
    const Case cases[] = {
        {"Set Hidden", "Hidden = ?"},
        {"Set Hidden 5", "Can't set 'Hidden' - permission denied"},
        {"Set Fixed 5", "Can't set 'Fixed' - permission denied"},
        {"Toggle Fixed", "Can't toggle 'Fixed' - permission denied"},
        {"Cv_Copy Open Hidden", "Can't read 'Hidden' - permission denied"},
        {"Cv_Copy Fixed Open", "Can't copy to 'Fixed' - permission denied"},
        {"Cv_Add Fixed Open", "Can't modify 'Fixed' - permission denied"},
        {"Cv_Mul Hidden Open", "Can't modify 'Hidden' - permission denied"},
        {"Cv_Clip Fixed 5 6", "Can't clip 'Fixed' - permission denied"},
        {"Cv_Copy Nope Nada", "Unknown variable 'Nada' !"},
    };
    for (const Case& c : cases) {
        prints_.clear();
        run(c.command);
        EXPECT_TRUE(prints_.contains(c.message)) << c.command;
        // A refusal is an error line: the log takes it and the terminal shows it.
        if (std::string(c.message).find("permission denied") != std::string::npos) {
            ASSERT_EQ(prints_.lines().size(), 1u) << c.command;
            EXPECT_EQ(prints_.lines()[0].stream, P_ERROR) << c.command;
        }
    }
    // None of the refused commands changed a value.
    EXPECT_EQ(hidden->as_int(), 1);
    EXPECT_EQ(fixed->as_int(), 2);
    EXPECT_EQ(open->as_int(), 3);
    prints_.clear();
    // CVarList leaves the hidden variable out entirely but lists the read-only one.
    run("CVarList");
    EXPECT_TRUE(prints_.contains("Open Int = 3"));
    EXPECT_TRUE(prints_.contains("Fixed Int = 2"));
    EXPECT_FALSE(prints_.contains("Hidden"));
}

TEST_F(ConsCmdTest, DefaultPermissionsDenyTheBuiltinsOfTheMask)
{
    // A separate ConsCmd, apart from the fixture's cmd_. Its prints still arrive in prints_, and
    // its default mask reads 0x1B.
    ConsCmd fresh;
    ASSERT_EQ(fresh.register_builtins(), 1);
    EXPECT_EQ(fresh.denied(), 0x1Bu);
    ConfigVariable* const open = variable(CVTYPE_INT, "Open", "3");
    ConfigVariable* const server = variable(CVTYPE_INT, "Server", "3", 0x300);
    const char* const denied[] = {"Call x", "Define a b", "Undefine a", "Wait 1", "Ls ."};
    const char* const names[] = {"Call", "Define", "Undefine", "Wait", "Ls"};
    // Each denied command gets exactly one line naming it, and the refused Wait leaves
    // wait_counter at 0.
    for (int k = 0; k < 5; ++k) {
        prints_.clear();
        ASSERT_EQ(fresh.add_text(denied[k]), 1);
        fresh.exec_buffer();
        EXPECT_EQ(messages(), std::vector<std::string>{"Not allowed to '" + std::string(names[k]) + "'"})
            << denied[k];
    }
    EXPECT_EQ(fresh.wait_counter(), 0);
    prints_.clear();
    // Under the default mask Echo, Help and CVarList still run. Set writes Server, created with
    // flags 0x300, but refuses Open, and "CVarList O*" shows no "Open Int" line.
    ASSERT_EQ(fresh.add_text("Echo fine;Set Open 4;Set Server 4;Help Ec*;CVarList O*"), 1);
    fresh.exec_buffer();
    EXPECT_TRUE(prints_.contains("fine"));
    EXPECT_TRUE(prints_.contains("Can't set 'Open' - permission denied"));
    EXPECT_EQ(open->as_int(), 3);
    EXPECT_EQ(server->as_int(), 4);
    EXPECT_TRUE(prints_.contains("Echo"));
    EXPECT_FALSE(prints_.contains("Open Int"));

    // Every bit set: Echo and Ls are denied too, the listings and the
    // variable commands never are.
    fresh.set_permissions(0xFFFFFFFFu, 0, 0, 0, 0);
    prints_.clear();
    ASSERT_EQ(fresh.add_text("Echo no;Ls .;Help Set;CVarList Open;Set Open 5"), 1);
    fresh.exec_buffer();
    // Help Set prints its one match between the two headers. With the other permission arguments
    // at 0, Set Open 5 now succeeds, where the default refused it.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Not allowed to 'Echo'", "Not allowed to 'Ls'",
                                                     "        *** Commands ***", "Set", "        *** Aliases ***",
                                                     "Open Int = 3"}));
    EXPECT_EQ(open->as_int(), 5);
}

TEST_F(ConsCmdTest, HelpListsCommandsAndAliasesByPattern)
{
    // The alias gives Help's second section one entry to list.
    run("Define cvshow (CVarList)");
    prints_.clear();
    // Several patterns are taken at once. "cv*" matches the command names whatever their case, and
    // aliases follow under their own header.
    run("Help cv* echo");
    EXPECT_EQ(messages(), (std::vector<std::string>{"        *** Commands ***", "Cv_Add", "Cv_Clip", "Cv_Copy",
                                                     "Cv_Div", "Cv_Mul", "CVarList", "Echo",
                                                     "        *** Aliases ***", "cvshow"}));
    prints_.clear();
    run("Help");
    // Two headers, 16 command names and the single alias cvshow: 2 + 16 + 1 lines.
    EXPECT_EQ(prints_.lines().size(), 2u + 16u + 1u);
}
