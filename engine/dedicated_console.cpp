/*
 * Connects a server that runs without a client to standard input and output. take_output swaps the
 * print handler for one that writes each line to stdout. start registers Quit and Exit on the
 * server's command console against a Quit variable and queues server.cfg. pump moves typed lines
 * into the command buffer, and quit_asked reads the variable. stop removes only commands whose
 * handler and context are still this object's, so it may run before start, twice, or from the
 * destructor.
 */
#include "engine/dedicated_console.h"

#include "core/config_variable.h"
#include "core/cons_cmd.h"
#include "core/print.h"
#include "host/host_process.h"
#include "server/server.h"

#include <cstdio>
#include <string>

namespace {

constexpr int COMMAND_QUIT = 1;
constexpr const char* QUIT_NAMES[] = {"Quit", "Exit"};
constexpr const char* QUIT_HELP = "Quit\n     Shut the server down";
// Lines of the input queued in one frame; the rest wait for the next frames.
constexpr int LINES_PER_FRAME = 64;

// Each line is written with its own newline; lines of the error stream are also passed to
// host::debug_output.
void dedicated_print(int stream, const char* text, uintptr_t)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    // A host that reads a pipe sees each line as it comes.
    std::fflush(stdout);
    if (stream == P_ERROR) {
        host::debug_output(text);
    }
}

} // namespace

void DedicatedConsole::take_output() { set_stream_handler(dedicated_print, 0); }

void DedicatedConsole::give_back_output() { set_stream_handler(default_print_handler, 0); }

int DedicatedConsole::start(Server& server)
{
    // Stopping first means a second start unregisters the earlier server's commands and releases
    // the earlier variable before linking anew.
    stop();
    server_ = &server;
    quit_ = cvar_list->link(CVTYPE_BOOL, 0x100, "Quit", nullptr, 1);
    // A missing variable or command console fails before any command is registered.
    if (quit_ == nullptr || server.cmd == nullptr) {
        return 0;
    }
    for (const char* name : QUIT_NAMES) {
        // On a failed add, names already registered stay until stop removes them.
        if (server.cmd->add_command(name, COMMAND_QUIT, command, this, QUIT_HELP, 0) == 0) {
            return 0;
        }
    }
    return server.cmd->add_text("Call server.cfg");
}

void DedicatedConsole::stop()
{
    if (server_ != nullptr && server_->cmd != nullptr) {
        for (const char* name : QUIT_NAMES) {
            const ConsoleCommand* const c = server_->cmd->find_command(name);
            // Matching handler and context removes only the entries this console added, so a
            // same-named command of another owner survives.
            if (c != nullptr && c->handler == command && c->context == this) {
                (void)server_->cmd->remove_command(name);
            }
        }
    }
    server_ = nullptr;
    release_variable(quit_);
}

void DedicatedConsole::pump()
{
    if (server_ == nullptr || server_->cmd == nullptr) {
        return;
    }
    (void)input_.pump();
    std::string line;
    // At most LINES_PER_FRAME lines per call, so a flood of input cannot stall one frame; the rest
    // stay in input_ for later pumps.
    for (int i = 0; i < LINES_PER_FRAME && input_.take(line); ++i) {
        line += '\n';
        if (server_->cmd->add_text(line.c_str()) == 0) {
            print_string(P_WARNING, "Server: Console line dropped: the command buffer is full");
        }
    }
    // Refused lines are reported by length only; their text is not queued.
    for (const size_t length : input_.take_refused()) {
        print_format(P_WARNING, "Server: Console line refused: longer than %zu characters (%zu)", host::INPUT_LINE_MAX,
                     length);
    }
}

bool DedicatedConsole::quit_asked() const { return quit_ != nullptr && quit_->is_true(); }

void DedicatedConsole::command(int id, int, const char* const*, void* context)
{
    auto* const self = static_cast<DedicatedConsole*>(context);
    // Only the Quit id acts, and only by setting the variable, which quit_asked reports on the
    // engine's next frame.
    if (id == COMMAND_QUIT && self->quit_ != nullptr) {
        (void)self->quit_->set_bool(1);
    }
}
