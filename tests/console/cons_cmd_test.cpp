/*
 * Tests the command buffer of ConsCmd through the ConsCmdTest fixture. Text handed to run() or
 * add_text() is executed by exec_buffer, calls_ holds the tokens of each Rec call, and prints_
 * holds what was printed. The tests cover how one call splits and runs the buffer, comments and
 * parse errors, the length limits and the bound on work per call, text put in front while commands
 * run, the buffer's growth and limit, and Wait. They also cover registering and removing commands,
 * aliases and their recursion stop, name completion, and exec_isolated, which leaves pending text
 * untouched.
 */
#include "cons_cmd_fixture.h"

#include <cctype>
#include <cstring>
#include <string>

using Call = std::vector<std::string>;

TEST_F(ConsCmdTest, RunsEveryCommandOfTheBufferInOneCall)
{
    // Semicolon and newline both separate commands. One pass runs all three and leaves the buffer
    // empty.
    run("Rec a;Rec b\nRec c d");
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "a"}, {"Rec", "b"}, {"Rec", "c", "d"}}));
    EXPECT_EQ(cmd_->buffer_used(), 0u);
}

TEST_F(ConsCmdTest, EmptyBlankAndCommentOnlyBuffersPrintNothing)
{
    // An unclosed block comment swallows the rest of the text without a message.
    for (const char* text : {"", "   \t ", "// one\n// two\n", "/* all\n of it */", "/* never closed"}) {
        run(text);
        EXPECT_TRUE(prints_.lines().empty()) << text;
        EXPECT_EQ(cmd_->buffer_used(), 0u) << text;
    }
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ConsCmdTest, CommentsEndACommandAndAreSkipped)
{
    run("Rec a // Rec b\nRec c /* Rec d\n Rec e */ Rec f");
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "a"}, {"Rec", "c"}, {"Rec", "f"}}));
}

TEST_F(ConsCmdTest, StrayClosingParenthesisIsReportedOnceAndTheRestRuns)
{
    run(")Rec a");
    // The stray parenthesis is reported once, and the command right after it still runs.
    EXPECT_EQ(prints_.count("Console: Parse error (char ')')!"), 1);
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "a"}}));
}

TEST_F(ConsCmdTest, CommandOfAThousandCharactersIsDroppedAndOneOf999Runs)
{
    // The newline that ends the line is not counted: 999 typed characters run.
    const std::string run999 = "Rec " + std::string(995, 'x');
    run(run999.c_str());
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_FALSE(prints_.contains("too long"));
    calls_.clear();
    const std::string drop1000 = run999 + "y";
    run((drop1000 + "\nRec after").c_str());
    EXPECT_EQ(messages(), (std::vector<std::string>{"Warning: Console: Command too long (1000 chars)"}));
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "after"}}));
}

// The count said is of the characters typed, whatever ends the command; a
// line of many commands as long as the host's input allows runs whole.
TEST_F(ConsCmdTest, ACommandTooLongIsCountedAsTyped)
{
    const struct {
        const char* why;
        std::string text;
        const char* line; // "" when it runs
        size_t runs;
    } cases[] = {
        {"a line of 4096", "Rec " + std::string(4092, 'x') + "\n", "Warning: Console: Command too long (4096 chars)", 0},
        {"its newline added", "Rec " + std::string(4092, 'x'), "Warning: Console: Command too long (4096 chars)", 0},
        {"ended by a semicolon, which counts", "Rec " + std::string(995, 'x') + ";", "Warning: Console: Command too long (1000 chars)", 0},
        {"a line of 4096 in eight commands", [] {
             std::string line;
             for (int i = 0; i < 8; ++i) {
                 // Seven commands of 4 + 507 + 1 = 512 characters and a last one of 4 + 508 = 512
                 // make 4096 in all. Each is far below the limit, so all eight run.
                 line += "Rec " + std::string(i < 7 ? 507 : 508, 'x') + (i < 7 ? ";" : "");
             }
             return line;
         }(), "", 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        prints_.clear();
        calls_.clear();
        // Only the eight-command row has its total length checked.
        if (k.runs == 8) {
            ASSERT_EQ(k.text.size(), 4096u);
        }
        run(k.text.c_str());
        EXPECT_EQ(calls_.size(), k.runs);
        EXPECT_EQ(messages(), k.line[0] != '\0' ? std::vector<std::string>{k.line} : std::vector<std::string>{});
    }
}

TEST_F(ConsCmdTest, HugeLinesAndBuffersCostBoundedWork)
{
    // One unbroken megabyte: dropped as too long, nothing else happens.
    run(std::string(1 << 20, 'x').c_str());
    // A megabyte with no separator gives a single warning and leaves the buffer empty.
    EXPECT_EQ(prints_.count("Command too long"), 1);
    EXPECT_EQ(cmd_->buffer_used(), 0u);

    // More commands than one call runs: the rest waits for the next call.
    std::string many;
    // With 5 more commands than one call may run, the first call runs the limit and warns, and the
    // next call runs the remaining 5.
    for (int i = 0; i < CONSCMD_MAX_COMMANDS_PER_CALL + 5; ++i) {
        many += "Rec\n";
    }
    run(many.c_str());
    EXPECT_EQ(calls_.size(), static_cast<size_t>(CONSCMD_MAX_COMMANDS_PER_CALL));
    EXPECT_TRUE(prints_.contains("commands in one frame"));
    cmd_->exec_buffer();
    EXPECT_EQ(calls_.size(), static_cast<size_t>(CONSCMD_MAX_COMMANDS_PER_CALL + 5));
}

TEST_F(ConsCmdTest, FaultyTextCountsTowardsTheWorkOfOneCall)
{
    // Every stray parenthesis is reported; a buffer of them is worked off in
    // bounded steps, not in one call.
    const size_t strays = 3 * CONSCMD_MAX_COMMANDS_PER_CALL;
    run((std::string(strays, ')') + "Rec end").c_str());
    EXPECT_EQ(prints_.count("Console: Parse error (char ')')!"), CONSCMD_MAX_COMMANDS_PER_CALL);
    EXPECT_TRUE(calls_.empty());
    for (int i = 0; i < 3; ++i) {
        cmd_->exec_buffer();
    }
    EXPECT_EQ(prints_.count("Console: Parse error (char ')')!"), static_cast<int>(strays));
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "end"}}));
    EXPECT_EQ(cmd_->buffer_used(), 0u);
}

TEST_F(ConsCmdTest, TextPutInFrontWhileRunningKeepsItsOrder)
{
    // Aliases expand in front of a long pending text, one after another and
    // nested, with and without room left in front of it.
    run("Define two (Rec x; Rec y)");
    run("Define four (two; Rec z; two)");
    std::string text;
    std::vector<Call> expected;
    // Every third line (i % 3 == 0) calls four, which records five calls, and the others call two,
    // which records two. Each line is followed by its own "Rec n", so expected mirrors the text in
    // order.
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        text += (i % 3 == 0 ? "four\nRec " : "two\nRec ") + n + "\n";
        if (i % 3 == 0) {
            expected.insert(expected.end(), {{"Rec", "x"}, {"Rec", "y"}, {"Rec", "z"}, {"Rec", "x"}, {"Rec", "y"}});
        } else {
            expected.insert(expected.end(), {{"Rec", "x"}, {"Rec", "y"}});
        }
        expected.push_back({"Rec", n});
    }
    run(text.c_str());
    EXPECT_EQ(calls_, expected);
    EXPECT_EQ(cmd_->buffer_used(), 0u);
    EXPECT_TRUE(prints_.lines().empty());
    // Inserting after part of the buffer was taken out reuses the room in front.
    ASSERT_EQ(cmd_->add_text("Rec p;Wait 1;Rec q"), 1);
    cmd_->exec_buffer();
    ASSERT_EQ(cmd_->insert_text("Rec i"), 1);
    EXPECT_STREQ(cmd_->buffer(), "Rec i\nRec q\n");
}

TEST_F(ConsCmdTest, BufferDoublesAndRefusesTextBeyondItsLimit)
{
    // The buffer starts at CONSCMD_BUFFER_SIZE. Text of that size plus its added newline no longer
    // fits, so the capacity doubles, and the used count includes the newline.
    EXPECT_EQ(cmd_->buffer_capacity(), CONSCMD_BUFFER_SIZE);
    const std::string big(CONSCMD_BUFFER_SIZE, 'x');
    ASSERT_EQ(cmd_->add_text(big.c_str()), 1);
    EXPECT_EQ(cmd_->buffer_capacity(), 2 * CONSCMD_BUFFER_SIZE);
    EXPECT_EQ(cmd_->buffer_used(), CONSCMD_BUFFER_SIZE + 1);
    const std::string huge(CONSCMD_BUFFER_LIMIT, 'y');
    // Text of CONSCMD_BUFFER_LIMIT is refused with a message and leaves the buffer as it was.
    EXPECT_EQ(cmd_->add_text(huge.c_str()), 0);
    EXPECT_TRUE(prints_.contains("Console: Not enough memory in get_space() !"));
    EXPECT_EQ(cmd_->buffer_used(), CONSCMD_BUFFER_SIZE + 1);
}

TEST_F(ConsCmdTest, InsertedTextRunsBeforePendingText)
{
    ASSERT_EQ(cmd_->add_text("Rec b"), 1);
    // Inserted text goes before the text already pending, each ending with a newline.
    ASSERT_EQ(cmd_->insert_text("Rec a"), 1);
    EXPECT_STREQ(cmd_->buffer(), "Rec a\nRec b\n");
    cmd_->exec_buffer();
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "a"}, {"Rec", "b"}}));
}

TEST_F(ConsCmdTest, WaitDelaysTheRestOfTheBuffer)
{
    // "Wait 2" holds "Rec b" back: run does "Rec a", the next call still waits, and the call after
    // that runs "Rec b".
    run("Rec a\nWait 2\nRec b");
    EXPECT_EQ(calls_.size(), 1u);
    cmd_->exec_buffer();
    EXPECT_EQ(calls_.size(), 1u);
    cmd_->exec_buffer();
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "a"}, {"Rec", "b"}}));

    calls_.clear();
    // A zero or negative Wait does not delay anything.
    run("Wait 0;Rec c;Wait -3;Rec d");
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "c"}, {"Rec", "d"}}));

    calls_.clear();
    // A non-numeric Wait prints its usage, and the rest runs at once.
    run("Wait soon;Rec e");
    EXPECT_TRUE(prints_.contains("Wait <frames>"));
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "e"}}));
}

TEST_F(ConsCmdTest, UnknownCommandIsReported)
{
    run("Nothing here");
    EXPECT_EQ(messages(), (std::vector<std::string>{"Warning: Console: Unknown command 'Nothing' !"}));
}

TEST_F(ConsCmdTest, HelpTextInsteadOfRunning)
{
    // Bare has no help text and a final argument of 1. Run without arguments, it prints "No help
    // available" and is not called.
    ASSERT_EQ(cmd_->add_command("Bare", 1, &ConsCmdTest::record, this, nullptr, 1), 1);
    run("Set");
    run("Set -h");
    run("Rec -help");
    run("Bare");
    // A lone Set and "Set -h" both print the usage line, and "-help" works too, so none of these
    // reach Rec.
    EXPECT_EQ(prints_.count("Set <variable> [<value>]"), 2);
    EXPECT_TRUE(prints_.contains("Rec <anything>"));
    EXPECT_TRUE(prints_.contains("Bare: No help available"));
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ConsCmdTest, CommandsAreKeptSortedAndUniqueWithoutRegardToCase)
{
    // Names compare without regard to case, so "rec" is refused as a duplicate of Rec.
    EXPECT_EQ(cmd_->add_command("rec", 1, &ConsCmdTest::record, this, nullptr, 0), 0);
    EXPECT_TRUE(prints_.contains("Console: Duplicate command 'rec' !"));
    ASSERT_EQ(cmd_->add_command("aaa", 1, &ConsCmdTest::record, this, nullptr, 0), 1);
    ASSERT_EQ(cmd_->add_command("Zzz", 1, &ConsCmdTest::record, this, nullptr, 0), 1);
    std::string previous;
    // The list is walked in order, and each case-folded name must be strictly greater than the one
    // before it, which checks both order and uniqueness.
    for (const ConsoleCommand* c = cmd_->first_command(); c != nullptr; c = c->next) {
        std::string folded = c->name;
        for (char& ch : folded) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        EXPECT_LT(previous, folded);
        previous = folded;
    }
    run("REC x");
    EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(ConsCmdTest, RemovingCommands)
{
    ASSERT_EQ(cmd_->add_command("Rec2", 7, &ConsCmdTest::record, this, nullptr, 0), 1);
    EXPECT_EQ(cmd_->remove_command("nope"), 0);
    EXPECT_TRUE(prints_.contains("Console: Can't remove command 'nope' - not found !"));
    // Every command with that handler is removed, here Rec and Rec2, and the count is returned.
    // The built-in Echo stays.
    EXPECT_EQ(cmd_->remove_handler_commands(&ConsCmdTest::record), 2);
    EXPECT_EQ(cmd_->find_command("Rec"), nullptr);
    EXPECT_NE(cmd_->find_command("Echo"), nullptr);
}

TEST_F(ConsCmdTest, HandlerThatRemovesItsOwnCommandMayStillAskForHelp)
{
    // The handler removes its own command and then asks for help. The first "Once" gets through
    // this, and the second one finds the command gone.
    const ConsoleHandler quit = [](int, int, const char* const*, void* context) {
        auto* const set = static_cast<ConsCmd*>(context);
        EXPECT_EQ(set->remove_command("Once"), 1);
        set->print_command_help();
    };
    ASSERT_EQ(cmd_->add_command("Once", 1, quit, cmd_, "Once\n     Runs once", 0), 1);
    run("Once;Once");
    EXPECT_EQ(messages(), std::vector<std::string>{"Warning: Console: Unknown command 'Once' !"});
}

TEST_F(ConsCmdTest, RegisteringTwiceFails)
{
    // cmd_ already has the built-ins, so a second registration returns 0.
    EXPECT_EQ(cmd_->register_builtins(), 0);
}

TEST_F(ConsCmdTest, AliasesRunTheirTextAndPrintItWithDashH)
{
    // Arguments after an alias are ignored, and "-h" prints the alias's text instead of running
    // it.
    run("Define greet (Rec hello; Rec world)");
    run("greet ignored arguments");
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "hello"}, {"Rec", "world"}}));
    run("GREET -h");
    EXPECT_TRUE(prints_.contains("Rec hello; Rec world"));
    // Define on an existing alias replaces it, and a quoted body works as well as parentheses.
    run("Define greet \"Rec again\"");
    calls_.clear();
    run("greet");
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "again"}}));
    run("Undefine greet");
    run("Undefine greet");
    EXPECT_TRUE(prints_.contains("Console: Can't remove alias 'greet' - not found !"));
    // A command of the same name wins over an alias.
    run("Define Rec (Echo shadowed)");
    calls_.clear();
    run("Rec x");
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "x"}}));
}

TEST_F(ConsCmdTest, AliasThatCallsItselfIsStoppedAndTheBufferCleared)
{
    run("Define loop (Rec; loop)");
    run("Define grow (grow; grow)");
    // Each expansion of loop records once, so it stops after CONSCMD_MAX_EXPANSIONS_PER_CALL
    // expansions, and the buffer is cleared. grow only expands and is stopped in the same way.
    run("loop");
    EXPECT_EQ(calls_.size(), static_cast<size_t>(CONSCMD_MAX_EXPANSIONS_PER_CALL));
    EXPECT_TRUE(prints_.contains("command buffer cleared"));
    EXPECT_EQ(cmd_->buffer_used(), 0u);
    run("grow");
    EXPECT_EQ(cmd_->buffer_used(), 0u);
    // A loop with a Wait in it runs one round per call, as intended.
    calls_.clear();
    // run and two further calls give three rounds of tick, one record each.
    run("Define tick (Rec; Wait 1; tick)");
    run("tick");
    cmd_->exec_buffer();
    cmd_->exec_buffer();
    EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(ConsCmdTest, CompletionCyclesThroughCommandsThenAliases)
{
    ASSERT_EQ(cmd_->add_command("Sng_Play", 1, &ConsCmdTest::record, this, nullptr, 0), 1);
    run("Define sx (Rec)");
    // The previous match is passed back in to get the next one. Commands come first in sorted
    // order, then aliases, and after the last the cycle wraps to the first. No match gives null.
    const char* first = cmd_->complete_command("s", nullptr, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "Set");
    const char* second = cmd_->complete_command("s", first, std::strlen(first));
    EXPECT_STREQ(second, "Sng_Play");
    const char* third = cmd_->complete_command("s", second, std::strlen(second));
    EXPECT_STREQ(third, "sx");
    EXPECT_STREQ(cmd_->complete_command("s", third, std::strlen(third)), "Set");
    EXPECT_EQ(cmd_->complete_command("q", nullptr, 0), nullptr);
    // The only match completes to itself.
    EXPECT_STREQ(cmd_->complete_command("Rec", "Rec", 3), "Rec");
}

TEST_F(ConsCmdTest, IsolatedTextRunsAloneAndLeavesThePendingTextAndWaitAsTheyWere)
{
    // Pending text held back by a Wait of two frames.
    run("Wait 2; Rec pending");
    // The first pass used up one frame of the Wait, leaving a count of 1.
    ASSERT_EQ(cmd_->wait_counter(), 1);
    const std::string pending = cmd_->buffer();
    // Only the given text runs. Its own Wait drops what follows it, and the pending buffer and
    // wait counter are left as they were. Two calls later the pending Rec runs.
    cmd_->exec_isolated("Rec mine; Wait 5; Rec dropped");
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "mine"}}));
    EXPECT_EQ(cmd_->buffer(), pending);
    EXPECT_EQ(cmd_->wait_counter(), 1);
    cmd_->exec_buffer();
    cmd_->exec_buffer();
    EXPECT_EQ(calls_, (std::vector<Call>{{"Rec", "mine"}, {"Rec", "pending"}}));
    EXPECT_EQ(cmd_->buffer_used(), 0u);
}
