// The guide's sentences about the script machine, each run as a small
// script: the left operand of a binary operation is the top (scripts.md, and
// the comment of builtins.md's impulse loop), and the run-time messages that
// scripts.md's table marks *reported only* are written in the table's words
// while the script goes on; how many tasks the task table holds; and a
// saved float comes back as saving.md's examples say.
#include "page_tables.h"
#include "tests/script/script_fixture.h"
#include "tests/script/state_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// The messages of scripts.md's run-time table whose meaning says
// "reported only", as patterns: 0xA a number, ADDRESS a place.
std::vector<std::regex> reported_only_messages()
{
    std::vector<std::regex> found;
    for (const docs::Row& r : docs::rows_under(docs::read_page("scripts.md"), "Message")) {
        if (r.size() < 2 || r[1].find("*reported only*") == std::string::npos) {
            continue;
        }
        // A cell may hold more than one message, each in double quotes.
        for (size_t a = r[0].find('"'); a != std::string::npos;) {
            const size_t b = r[0].find("!\"", a + 1);
            if (b == std::string::npos) {
                break;
            }
            std::string pattern;
            for (const char ch : r[0].substr(a + 1, b + 1 - (a + 1))) {
                pattern += std::string(std::strchr(".()[]{}*+?^$|\\", ch) != nullptr && ch != '\0' ? "\\" : "") + ch;
            }
            pattern = std::regex_replace(pattern, std::regex("0xA"), "0x[0-9a-f]+");
            pattern = std::regex_replace(pattern, std::regex("ADDRESS"), ".+");
            found.emplace_back(pattern);
            a = r[0].find('"', b + 2);
        }
    }
    return found;
}

class ScriptSentences : public ScriptFixture {};

TEST_F(ScriptSentences, EachRunsAsThePageSays)
{
    struct Case {
        const char* why;
        const char* code;                  // the body of one function, which notes what it sees
        std::vector<uint32_t> notes;
        const char* reported;              // a text of the error stream, or ""
    };
    const Case cases[] = {
        {"scripts.md: push 2, push 7, sub gives 7 - 2", "push 2\n push 7\n sub\n", {5}, ""},
        {"builtins.md's impulse loop: type, then 3, then sub is 3 - type", "push 2\n push 3\n sub\n", {1}, ""},
        {"a kill of what is no waiting task is reported and the script goes on",
         "push 0x12345\n kill\n push 7\n", {7}, "KRun: kill of 0x00012345, which is no waiting task, at "},
        {"a division by zero is reported and divides by 1", "push 0\n push 9\n idiv\n", {9}, "KRun: checkzero() at "},
    };
    std::string source = ".global ";
    for (size_t i = 0; i < std::size(cases); ++i) {
        source += (i == 0 ? "f" : ", f") + std::to_string(i);
    }
    source += "\n.code\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        source += ".func f" + std::to_string(i) + ", 64\n " + cases[i].code + " callnative @note, 4\n ret\n";
    }
    ASSERT_NO_FATAL_FAILURE(load(source));
    const std::vector<std::regex> on_page = reported_only_messages();
    ASSERT_GE(on_page.size(), 3u) << "scripts.md marks the messages that do not end the program";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].why);
        notes.clear();
        io_text[KFD_STDERR].clear();
        EXPECT_TRUE(call_address(c, address(("f" + std::to_string(i)).c_str()), {}));
        EXPECT_EQ(values(), cases[i].notes);
        const std::string said = io_text[KFD_STDERR];
        if (cases[i].reported[0] == '\0') {
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_NE(said.find(cases[i].reported), std::string::npos) << said;
        const std::string line = said.substr(0, said.find('\n'));
        EXPECT_TRUE(std::any_of(on_page.begin(), on_page.end(), [&](const std::regex& p) { return std::regex_match(line, p); }))
            << line << " is not among the messages scripts.md marks reported only";
    }
}

class ObjectHeap : public ScriptFixture {};

// scripts.md's limits table: how many objects of the largest class the
// object heap holds at the engine's defaults, for its two examples.
TEST_F(ObjectHeap, HoldsAsManyObjectsOfTheLargestClassAsTheLimitsTableSays)
{
    std::string page = docs::read_page("scripts.md");
    std::replace(page.begin(), page.end(), '\n', ' ');
    struct Case {
        int fields;
        std::string says;
        uint32_t objects;
    };
    const Case cases[] = {
        {8, "2000 when the largest class's fields plus 8 is a power of two (`.class Ball@vt, 8`: cells of 16)",
         KINIT_DEFAULT_HEAP},
        {12, "at least 1000 in any case (`.class Ball@vt, 12`: 1250 cells of 32)", 1250},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fields);
        EXPECT_NE(page.find(k.says), std::string::npos) << "not on scripts.md";
        const std::string fields = std::to_string(k.fields);
        const std::string source = ".global make, Ball@vt\n.code\n.func make, 16\n new " + fields +
                                   " + 4, Ball@vt\n ret1\n.data\n.class Ball@vt, " + fields + "\n.endclass\n";
        if (c != nullptr) {
            K_FreeContext(c);
            c = nullptr;
        }
        ASSERT_NO_FATAL_FAILURE(load(source, {KINIT_DEFAULT_TASKS, KINIT_DEFAULT_STACKS, KINIT_DEFAULT_HEAP}));
        for (uint32_t i = 0; i < k.objects; ++i) {
            ASSERT_TRUE(call_address(c, address("make"), {})) << "object " << i;
            ASSERT_NE(c->result[0], 0u) << "object " << i;
        }
        // The next `new` would end the program with "KRun: full object table!".
        bool broken = false;
        EXPECT_EQ(cellheap_alloc(c->arena, c->objectheap, static_cast<uint32_t>(k.fields) + 4, &broken), 0u);
        EXPECT_FALSE(broken);
    }
}

class TaskTable : public ScriptFixture {};

// scripts.md's limits table: how many tasks of one delay a task starts at
// the engine's defaults before the table is full.
TEST_F(TaskTable, HoldsAsManyTasksAsTheLimitsTableSays)
{
    std::string page = docs::read_page("scripts.md");
    std::replace(page.begin(), page.end(), '\n', ' ');
    const std::string says = "a task that starts others, all of one delay, starts ";
    const size_t at = page.find(says);
    ASSERT_NE(at, std::string::npos);
    std::string count = page.substr(at + says.size(), page.find(' ', at + says.size()) - at - says.size());
    count.erase(std::remove(count.begin(), count.end(), ','), count.end());
    const int started = std::stoi(count);
    ASSERT_NO_FATAL_FAILURE(load(".global starter, sleeper\n.code\n.func starter, 16\n push 10\n push 0\n push sleeper\n"
                                 " start\n ret\n.func sleeper, 8\n ret\n",
                                 {KINIT_DEFAULT_TASKS, KINIT_DEFAULT_STACKS, KINIT_DEFAULT_HEAP}));
    const uint32_t starter = address("starter");
    const auto start = [&](int tasks) {
        for (int i = 0; i < tasks; ++i) {
            call_address(c, starter, {});
        }
    };
    EXPECT_EXIT(
        {
            start(started);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "the page's count starts";
    // The message goes to the scripts' error stream, which this fixture keeps.
    EXPECT_EXIT(start(started + 1), ::testing::ExitedWithCode(255), "") << "one more is past it";
}

class SavedFloats : public StateFixture {
protected:
    void SetUp() override { setup_state(); }
};

TEST_F(SavedFloats, AFloatComesBackRoundedToSixDigitsAsTheFileShowsIt)
{
    std::string page = docs::read_page("saving.md");
    std::replace(page.begin(), page.end(), '\n', ' ');
    struct Case {
        const char* says; // on the page
        float kept;
        const char* shown; // in the file
        float back;
    };
    const Case cases[] = {
        {"a place x of 1234.5678 as 1234.57", 1234.5678f, "1234.57", 1234.57f},
        {"a float of 2345678.0 ticks as 2345680 (the file shows \"2.34568e+06\")", 2345678.0f, "2.34568e+06",
         2345680.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.says);
        EXPECT_NE(page.find(k.says), std::string::npos) << "not on saving.md";
        const uint32_t thing = make_thing();
        set_float(thing + THING_F, k.kept);
        const std::string text = save();
        EXPECT_NE(text.find(std::string("\nf ") + k.shown + "\n"), std::string::npos) << text;
        cellheap_free(c->arena, c->objectheap, thing - 4);
        ASSERT_EQ(load_text(text), 1) << text;
        const std::vector<uint32_t> loaded = objects();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(get_float(loaded[0] + THING_F), k.back);
        cellheap_free(c->arena, c->objectheap, loaded[0] - 4);
    }
}

} // namespace
