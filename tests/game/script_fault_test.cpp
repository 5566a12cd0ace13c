// What a game maker meets when a script of theirs goes wrong in the running
// program: a fatal script error is on the terminal, not only in the log, and a
// script that never waits, which holds its frame for ever, still gives way to
// termination signals.
#include "demo_run.h"
#include "support/scratch_dir.h"
#include "support/spawn_script.h"
#include "tools/kasm/kasm_assembler.h"
#include "tools/kasm/script_world.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The demo's base with the scripts of `source` in place of the demo's.
bool write_world(const fs::path& run, const std::string& source, std::string& error)
{
    demo_run::copy_base(run / "kavrin");
    const kasm::Assembly a = kasm::assemble_world(source, "game");
    if (!a.ok()) {
        error = a.errors.empty() ? "assembly failed" : a.errors.front();
        return false;
    }
    const std::vector<uint8_t> bytes = a.bytes();
    std::ofstream(run / "kavrin" / "k" / "game.kob", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(run / "kavrin" / "k" / "koblist.txt", std::ios::binary) << "textualKOBlist,version000\n1\nk/game.kob\n";
    return true;
}

// The least scripts a map needs, and _init_0_, which the map starts as a task
// at its first tick.
const std::string WORLD_FUNCTIONS = std::string(SPAWN_SCRIPT) + ".global _init_0_\n";

// Counts the places where `text` occurs in `in`.
int occurrences(const std::string& in, const std::string& text)
{
    int n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size())) {
        ++n;
    }
    return n;
}

TEST(ScriptFault, AFatalScriptErrorIsOnStandardErrorWithoutALog)
{
    const scratch::ScratchDir folder("ostrel_script_fatal_");
    const fs::path& run = folder.root();
    std::string error;
    ASSERT_TRUE(write_world(run, WORLD_FUNCTIONS + R"(
.func _init_0_, 8
    push 0
    callnative @@set_lamp_value, 4
    ret
)",
                            error))
        << error;
    demo_run::RunningProgram program(run, "-width 320 -height 240");
    ASSERT_TRUE(program.started());
    const int status = program.wait_for_end(1200);
    ASSERT_GE(status, 0) << "still running after 60 s:\n" << program.output() << program.errors();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    const std::string errors = program.errors();
    EXPECT_EQ(occurrences(errors, "KRun: @set_lamp_value: 4 argument bytes given, 8 needed, at "), 1) << errors;
    EXPECT_FALSE(fs::exists(run / "kavrin.log"));
}

// A task that never waits: a division by zero first, whose report the log has
// at once (error lines are flushed), so that the test knows the loop is near;
// then a line on stream 1, which the log holds back, and the loop.
constexpr const char* SPIN = R"(
.func _init_0_, 8
    call spin, 0
    ret
.global spin
.func spin, 8
    push 0
    push 1
    idiv
    pop1
    push spinning
    push 1
    callnative @@print, 8
.again:
    push 1
    push 2
    add
    pop1
    jump .again
.rodata
spinning: .string "spin: looping for ever"
)";

TEST(ScriptFault, AScriptThatNeverWaitsGivesWayToSignals)
{
    struct Case {
        const char* what;
        // Seconds the loop has run when the first signal comes; between signals, a second.
        int after;
        std::vector<int> signals;
    } const cases[] = {
        // The first asks for the orderly shutdown, which cannot come; the second ends it at once.
        {"SIGTERM twice", 0, {SIGTERM, SIGTERM}},
        // The frame has run for seconds: the first ends it at once.
        {"SIGINT once, the loop running for seconds", 4, {SIGINT}},
        // The one request, never taken, ends it once the frame has run for seconds.
        {"SIGTERM once, as the loop begins", 0, {SIGTERM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const scratch::ScratchDir folder("ostrel_script_spin_");
        const fs::path& run = folder.root();
        std::string error;
        ASSERT_TRUE(write_world(run, WORLD_FUNCTIONS + SPIN, error)) << error;
        demo_run::RunningProgram program(run, "-log -width 320 -height 240");
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.log_shows("KRun: checkzero() at ", 1200))
            << "log:\n" << program.log() << "\noutput:\n" << program.output() << program.errors();
        std::this_thread::sleep_for(std::chrono::seconds(c.after));
        for (size_t i = 0; i < c.signals.size(); ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            ASSERT_EQ(kill(program.pid(), c.signals[i]), 0);
        }
        const int status = program.wait_for_end(400);
        ASSERT_GE(status, 0) << "still running 20 s after the signal:\n" << program.log();
        const int signal = c.signals.back();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << status;
        // The place is the loop's jump in spin, named as the machine names addresses.
        const std::regex stop("Error: KRun: stopped by signal " + std::to_string(signal) +
                              " at 0x[0-9a-f]{8} \\(spin\\+[0-9]+\\)!\n");
        const std::string log = program.log();
        const std::string errors = program.errors();
        std::smatch in_log;
        ASSERT_TRUE(std::regex_search(log, in_log, stop)) << log;
        EXPECT_EQ(occurrences(errors, in_log.str()), 1) << errors;
        // The lines held back came out before the end.
        const size_t held = log.find("spin: looping for ever");
        EXPECT_NE(held, std::string::npos) << log;
        EXPECT_LT(held, static_cast<size_t>(in_log.position())) << log;
    }
}

} // namespace
