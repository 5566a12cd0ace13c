// A stop asked from outside (a termination signal's, see krun_ask_stop) is
// taken at the next jump or call of every kind of loop, decoded or not: the
// machine names the place and the program ends with 128 + the signal.
#include "script_fixture.h"

#include <unistd.h>

namespace {

const char* const looping_program = R"(
.global by_jump, by_branch, by_fused, by_call, leaf
.code
.func by_jump, 8
    push 15
    callnative @ask_stop, 4
.again:
    jump .again
.func by_branch, 8
    push 15
    callnative @ask_stop, 4
.again:
    push 1
    jnz .again
; the counted loop's test, one fused form when decoded: 0 - 0 >= 0 for ever
.func by_fused, 16
    push 0
    push 15
    callnative @ask_stop, 4
.again:
    pushargs
    load1
    pushspofs 4
    load1
    sub
    jge .again
    ret
.func by_call, 8
    push 15
    callnative @ask_stop, 4
    call leaf, 0
    ret
.func leaf, 8
    ret
)";

class StopScript : public ScriptFixture {
protected:
    void SetUp() override
    {
        load(looping_program);
        kio_defaults(c);
    }
};

TEST_F(StopScript, EveryKindOfLoopStopsNamingItsPlace)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const struct {
        const char* function;
        bool decoded;
    } cases[] = {
        {"by_jump", true}, {"by_branch", true}, {"by_fused", true}, {"by_fused", false}, {"by_call", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.function) + (k.decoded ? "" : ", not decoded"));
        kdecode_enable(c, k.decoded);
        const uint32_t zero = 0;
        // Past the native's call: the place is in the loop, not the function's entry.
        const std::string message =
            std::string("KRun: stopped by signal 15 at 0x[0-9a-f]{8} \\(") + k.function + "\\+[1-9][0-9]*\\)!";
        // A loop that misses its stop would run for ever: the alarm ends it as a failure.
        EXPECT_EXIT((alarm(60), call_address(c, address(k.function), std::span<const uint32_t>(&zero, 1))),
                    ::testing::ExitedWithCode(128 + 15), message);
    }
}

} // namespace
