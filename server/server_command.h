#pragma once
// A console command of the server that only the host's console and
// administrators may use: the rows of a table, and the checks that come
// before any of them runs.
#include "core/cons_cmd.h"

#include <span>

class Server;

struct ServerCommand {
    const char* name;
    int id;
    const char* help;
    int needs_arguments;
    int min_argc;        // words with the command's own
    int max_argc;        // 0: any
    const char* refusal; // to a client that is no administrator
};

// Adds the table's commands to the server's console: false when one cannot be.
bool add_server_commands(Server& s, std::span<const ServerCommand> table, ConsoleHandler handler);
void remove_server_commands(Server& s, std::span<const ServerCommand> table);

// The row of id when the command may run now: its requester (the client
// whose text runs, if any) is an administrator and its words fit. Else null,
// after the refusal went back to the client or the help was printed.
const ServerCommand* admitted_command(Server& s, std::span<const ServerCommand> table, int id, int argc);
// The client whose text runs, or -1 for the host's console.
int command_requester(const Server& s);
