/*
 * Registers a table of ServerCommand rows on the server console and vets each call before it runs.
 * admitted_command finds the row by id, refuses remote non-administrators and prints help when the
 * word count is out of range.
 */
#include "server/server_command.h"

#include "core/print.h"
#include "server/server.h"

bool add_server_commands(Server& s, std::span<const ServerCommand> table, ConsoleHandler handler)
{
    for (const ServerCommand& c : table) {
        // The first failure stops the loop; rows added before it stay registered.
        if (s.cmd->add_command(c.name, c.id, handler, &s, c.help, c.needs_arguments) == 0) {
            return false;
        }
    }
    return true;
}

void remove_server_commands(Server& s, std::span<const ServerCommand> table)
{
    for (const ServerCommand& c : table) {
        // Only names still present are removed, so a table added in part can be removed too.
        if (s.cmd->find_command(c.name) != nullptr) {
            s.cmd->remove_command(c.name);
        }
    }
}

int command_requester(const Server& s)
{
    return s.current_client >= 0 && s.current_client < SERVER_MAXCLIENTS ? s.current_client : -1;
}

const ServerCommand* admitted_command(Server& s, std::span<const ServerCommand> table, int id, int argc)
{
    const ServerCommand* m = nullptr;
    for (const ServerCommand& c : table) {
        // There is no break: with duplicate ids the last matching row wins.
        m = c.id == id ? &c : m;
    }
    if (m == nullptr) {
        print_format(P_ERROR, "Server: Unknown command type %d !", id);
        return nullptr;
    }
    const int requester = command_requester(s);
    // The host's console (requester -1) skips the administrator check.
    if (requester >= 0 && (s.client[requester].flags & SCFLAG_ADMINISTRATOR) == 0) {
        s.answer_client(requester, P_MESSAGE, m->refusal);
        return nullptr;
    }
    // max_argc 0 sets no upper bound; with min 2 and max 3, an argc of 4 prints help.
    if (argc < m->min_argc || (m->max_argc != 0 && argc > m->max_argc)) {
        s.cmd->print_command_help();
        return nullptr;
    }
    return m;
}
