#pragma once
// Code written into the body of a script function, run through the decoded
// forms and through the plain interpreter, each in a child process (a fault
// ends the program), which must tell the same story: messages, exit status,
// results and every byte of the arena. A run that outlasts its processor time
// is left uncompared; a difference aborts, for the fuzzer to keep.
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/kcontext.h"
#include "script/kdecode.h"
#include "script/kio.h"
#include "script/klabels.h"
#include "script/klink.h"
#include "script/krun.h"
#include "tests/support/child_output.h"
#include "tools/kasm/kasm_assembler.h"

namespace decode_pair {

constexpr uint32_t BODY = 256;  // bytes of code the body may fill

// Processor time a run may take, in microseconds: random code loops often.
constexpr long RUN_MICROSECONDS = 100000;

// The body of f follows its frame size; g is a function the code may call,
// and a word of data follows the code so that every byte of f has a form.
inline const char* const program = R"(
.global main, f, g
.code
.func main, 0
    ret
.func f, 96
    .space 256
    ret
.func g, 16
    pushargs
    load1
    push 1
    add
    ret1
.data
    .word 1, 2, 3, 4, 5, 6, 7, 8
)";

inline std::vector<uint8_t>& object()
{
    static std::vector<uint8_t> bytes;
    return bytes;
}

inline void note(void*, kcontext_t*, const uint8_t* args, uint32_t bytes)
{
    child_output::put(args, bytes < 16 ? bytes : 16);
}

// Writes at most BODY bytes of code at body, given the addresses of f's body and of g.
using BodyWriter = void (*)(uint8_t* body, uint32_t at, uint32_t g, const uint8_t* data, size_t size);

inline void run(bool decoded, BodyWriter write, const uint8_t* data, size_t size)
{
    struct itimerval budget = {};
    budget.it_value.tv_usec = RUN_MICROSECONDS;
    setitimer(ITIMER_VIRTUAL, &budget, nullptr);
    // A fault ends the program through exit(255): end the child before the
    // fuzzer's own exit handler takes it for a finding.
    std::atexit([] { _exit(255); });
    static const kbuiltin_t builtins[] = {{"note", note, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
    kcontext_t* c = K_AllocContext(nullptr, builtins, nullptr, 4u << 20);
    if (c == nullptr) {
        _exit(91);
    }
    kiofuncs_t io{};
    io.puts = [](void*, const char* text) { child_output::put(text, std::strlen(text)); };
    io.fileread = [](const char*, char** buffer) {
        *buffer = static_cast<char*>(std::malloc(object().size()));
        std::memcpy(*buffer, object().data(), object().size());
        return static_cast<uint32_t>(object().size());
    };
    kio_install(c, &io);
    kdecode_enable(c, decoded);
    const char* names[] = {"f.kob", nullptr};
    const kinit_t init = {16, 8, 64};
    if (K_Link(c, names) != 1 || K_AllocResources(c, &init) != 1) {
        _exit(91);
    }
    const uint32_t f = labels_address_of(c->labels, "f");
    const uint32_t g = labels_address_of(c->labels, "g");
    write(c->arena.at(f + 4, BODY), f + 4, g, data, size);
    kdecode_rebuild(c);
    const uint32_t args[2] = {3, g};
    call_address(c, f, args);
    child_output::put(c->result, sizeof(c->result));
    for (int tick = 0; tick < 4; ++tick) {
        run_tick(c);
    }
    child_output::put(c->arena.base() + KARENA_LOW, c->arena.mark() - KARENA_LOW);
    _exit(0);
}

// Both runs of the body; aborts when they differ.
inline void compare(BodyWriter write, const uint8_t* data, size_t size)
{
    if (object().empty()) {
        const kasm::Assembly a = kasm::assemble(program, "f");
        if (!a.ok()) {
            std::abort();
        }
        object() = a.bytes();
    }
    const auto child = [&](bool decoded) {
        return child_output::run([&] { run(decoded, write, data, size); });
    };
    const child_output::Outcome plain = child(false);
    const child_output::Outcome decoded = child(true);
    const auto timed_out = [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGVTALRM; };
    const bool out_of_time = timed_out(plain.status) || timed_out(decoded.status);
    if (!out_of_time && (plain.status != decoded.status || plain.seen != decoded.seen)) {
        std::fprintf(stderr, "decoded run differs: status %d against %d, %zu against %zu bytes\n", decoded.status,
                     plain.status, decoded.seen.size(), plain.seen.size());
        std::abort();
    }
}

} // namespace decode_pair
