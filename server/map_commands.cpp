// The server's console commands Load, Save, Map and CloseMap, beside the
// built-in commands of its command set.
#include "core/cons_cmd.h"
#include "core/kassert.h"
#include "core/print.h"
#include "fsys/fsys.h"
#include "server/game_protocol.h"
#include "server/saved_game.h"
#include "server/server_command.h"
#include "server/server.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int MAP_COMMAND_LOAD = 1;
constexpr int MAP_COMMAND_SAVE = 2;
constexpr int MAP_COMMAND_MAP = 3;
constexpr int MAP_COMMAND_CLOSEMAP = 4;

const ServerCommand map_commands[] = {
    {"Load", MAP_COMMAND_LOAD, "Load <map> <save>\n     Load game", 1, 3, 3, "Only administrators can load game"},
    {"Save", MAP_COMMAND_SAVE, "Save <save>\n     Save game", 1, 2, 2, "Only administrators can save game"},
    {"Map", MAP_COMMAND_MAP, "Map <map_directory>\n     Load map", 1, 2, 2, "Only administrators can change map"},
    {"CloseMap", MAP_COMMAND_CLOSEMAP, "CloseMap\n     Quiticus mapus", 0, 1, 0, "Only administrators can close map"},
};

// Says why a command does nothing, here and to the client that sent it (a
// remote client gets the line printed here with the rest of its answer).
void refuse(Server& s, int requester, const char* format, ...) __attribute__((format(printf, 3, 4)));
void refuse(Server& s, int requester, const char* format, ...)
{
    char why[NETM_TEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
    print_shown(P_ERROR, "Server: %s", why);
    if (requester >= 0 && !Server::is_remote(s.client[requester].socket)) {
        s.send_text(requester, P_MESSAGE, why);
    }
}

bool base_has(const char* path)
{
    FileStream* const stream = fsys != nullptr ? fsys->open(path, FSYS_TEXT) : nullptr;
    if (stream == nullptr) {
        return false;
    }
    stream->close();
    return true;
}

// Whether the base holds the map's first file: a name that is no map is
// refused before the load begins, whose failures say only which file.
bool map_exists(const char* name)
{
    char path[SERVER_MAPNAME_SIZE + 24];
    std::snprintf(path, sizeof path, "maps/%s/rplanes.txt", name);
    return base_has(path);
}

void execute_map_command(int id, int argc, const char* const* argv, void* context)
{
    K_ASSERT(context);
    Server& s = *static_cast<Server*>(context);
    const int requester = command_requester(s);
    const ServerCommand* const m = admitted_command(s, map_commands, id, argc);
    if (m == nullptr) {
        return;
    }
    // Names are joined to folders of the base directory: they may not leave them.
    for (int i = 1; i < m->max_argc; ++i) {
        if (!plain_name(argv[i])) {
            refuse(s, requester, "'%s' is not a plain name", argv[i]);
            return;
        }
    }
    // The bound of the path, before the scripts' archive runs or a map closes.
    const char* const save = id == MAP_COMMAND_SAVE ? argv[1] : id == MAP_COMMAND_LOAD ? argv[2] : nullptr;
    const char* const map = id == MAP_COMMAND_SAVE ? s.map_name : argv[1];
    if (save != nullptr && save_path(map, save).size() > SAVED_PATH_MAX) {
        refuse(s, requester, "'%.40s...' is too long: a save's path 'maps/MAP/NAME' holds at most %d characters",
               save_path(map, save).c_str(), SAVED_PATH_MAX);
        return;
    }
    // The messages that carry a map's name to the clients hold SERVER_MAPNAME_SIZE - 1 characters.
    if ((id == MAP_COMMAND_MAP || id == MAP_COMMAND_LOAD) && std::strlen(argv[1]) >= SERVER_MAPNAME_SIZE) {
        refuse(s, requester, "'%s' is too long for a map's name: it has at most %d characters", argv[1],
               SERVER_MAPNAME_SIZE - 1);
        return;
    }
    if ((id == MAP_COMMAND_MAP || id == MAP_COMMAND_LOAD) && !map_exists(argv[1])) {
        refuse(s, requester, "There is no map '%s' (no maps/%s/ in the base)", argv[1], argv[1]);
        return;
    }
    // A mistyped save's name would otherwise close the running game before its load fails.
    if (id == MAP_COMMAND_LOAD && !base_has(save_path(argv[1], argv[2]).c_str())) {
        refuse(s, requester, "There is no save '%s' (no %s in the base)", argv[2], save_path(argv[1], argv[2]).c_str());
        return;
    }
    if (id == MAP_COMMAND_SAVE && map_file_name(argv[1])) {
        refuse(s, requester, "Can't save into '%s': it is one of the map's own files", argv[1]);
        return;
    }
    switch (id) {
    case MAP_COMMAND_MAP:
        (void)s.start_map(argv[1], nullptr);
        break;
    case MAP_COMMAND_LOAD:
        (void)s.start_map(argv[1], argv[2]);
        break;
    case MAP_COMMAND_SAVE:
        (void)save_game(s, argv[1]);
        break;
    case MAP_COMMAND_CLOSEMAP:
        s.unload_map();
        break;
    default:
        break;
    }
}

} // namespace

int Server::register_map_commands()
{
    unregister_map_commands();
    cmd = new (std::nothrow) ConsCmd;
    if (cmd == nullptr || cmd->register_builtins() == 0) {
        return 0;
    }
    if (!add_server_commands(*this, map_commands, execute_map_command) || register_admin_commands() == 0) {
        return 0;
    }
    set_server_permissions();
    return 1;
}

// Text the server queues itself runs with every right; a client's text runs
// with the client's and never leaves them behind.
void Server::set_server_permissions() { cmd->set_permissions(0, 0, 0, 0, 0); }

void Server::unregister_map_commands()
{
    if (cmd == nullptr) {
        return;
    }
    remove_server_commands(*this, map_commands);
    unregister_admin_commands();
    delete cmd;
    cmd = nullptr;
}
