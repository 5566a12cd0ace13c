// The builtins page and the instruction table of the script page against the
// server's builtin table and the assembler's opcode table: a row added,
// removed or resized in the code without its page fails here.
#include "page_tables.h"

#include "script/kcontext.h"
#include "script/kio.h"
#include "server/builtin_table.h"
#include "server/server.h"
#include "tools/kasm/kasm_opcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's report of a script fault, and its end: the program's own end
// runs every exit handler of the test program, which takes long.
void report_and_end(void*, const char* text)
{
    const size_t n = std::strlen(text);
    if (write(STDERR_FILENO, text, n) != static_cast<ssize_t>(n)) {
        _exit(2);
    }
    _exit(1);
}

// The rows of a page's tables headed `first`, by the name in backticks of their first cell.
std::map<std::string, docs::Row> rows_by_name(const std::string& page, const std::string& first)
{
    std::map<std::string, docs::Row> rows;
    for (const docs::Row& r : docs::rows_under(page, first)) {
        const std::string name = docs::code_name(r[0]);
        EXPECT_FALSE(name.empty()) << "a row without a name in backticks: " << r[0];
        EXPECT_TRUE(rows.emplace(name, r).second) << name << " is listed twice";
    }
    return rows;
}

// The argument bytes the builtin's handler needs, learnt as a script learns
// them: called with none, a handler that needs some ends the program with
// "N argument bytes given, M needed". Each call runs in a child process,
// since that message ends it; a handler that needs none runs its body
// there on a server with no world, whatever becomes of it.
int needed_bytes(Server& server, kcontext_t* c, knative_t handler)
{
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        handler(&server, c, nullptr, 0);
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::smatch m;
    if (std::regex_search(said, m, std::regex("0 argument bytes given, ([0-9]+) needed"))) {
        return std::stoi(m[1].str());
    }
    return 0;
}

TEST(BuiltinsPage, ListsEveryBuiltinOfTheServerWithItsArgumentBytes)
{
    const std::string page = docs::read_page("builtins.md");
    ASSERT_FALSE(page.empty()) << "docs/builtins.md";
    std::map<std::string, docs::Row> listed = rows_by_name(page, "Builtin");
    Server server;
    kcontext_t* const c = K_AllocContext(&server, builtin_table(), required_names(), 1u << 20);
    ASSERT_NE(c, nullptr);
    kio_defaults(c);
    c->io.puts = report_and_end;
    int natives = 0;
    for (const kbuiltin_t* b = builtin_table(); b->name != nullptr; ++b) {
        if (b->handler == nullptr) {
            continue;
        }
        ++natives;
        const auto row = listed.find(b->name);
        if (row == listed.end()) {
            ADD_FAILURE() << b->name << " is not on docs/builtins.md";
            continue;
        }
        ASSERT_GE(row->second.size(), 2u) << b->name;
        EXPECT_EQ(row->second[1], std::to_string(needed_bytes(server, c, b->handler))) << b->name << "'s argument bytes";
        listed.erase(row);
    }
    K_FreeContext(c);
    for (const auto& [name, row] : listed) {
        ADD_FAILURE() << name << " is on docs/builtins.md but not in the server's table";
    }
    // The page says how many there are.
    EXPECT_NE(page.find(std::to_string(natives) + " builtins"), std::string::npos) << natives;
}

// The operand column of an instruction: its inline words.
std::string operand_words_text(const kasm::Opcode& o)
{
    switch (o.operands) {
    case kasm::Operands::SwitchTable: return "3+n";
    case kasm::Operands::SwitchSearch: return "2+2n";
    default: return std::to_string(kasm::operand_words(o.operands));
    }
}

TEST(ScriptPage, ListsEveryInstructionOfTheAssemblerWithItsOperandWords)
{
    const std::string page = docs::read_page("scripts.md");
    ASSERT_FALSE(page.empty()) << "docs/scripts.md";
    std::map<std::string, docs::Row> listed = rows_by_name(page, "Instruction");
    for (const kasm::Opcode& o : kasm::opcodes) {
        const auto row = listed.find(o.name);
        if (row == listed.end()) {
            ADD_FAILURE() << o.name << " is not in the instruction table of docs/scripts.md";
            continue;
        }
        ASSERT_GE(row->second.size(), 2u) << o.name;
        EXPECT_EQ(row->second[1], operand_words_text(o)) << o.name << "'s operand words";
        listed.erase(row);
    }
    for (const auto& [name, row] : listed) {
        ADD_FAILURE() << name << " is in the instruction table of docs/scripts.md but not in the assembler's";
    }
}

} // namespace
