#pragma once
// Saved games: the script state written into a file of the map's folder,
// under the base directory. Loading one is starting the map with it in place
// of "initial.ksv".
#include "fsys/dir.h"

#include <string>

class Server;

// Not empty, not ".", at most SAVED_NAME_MAX characters, and no '/', '\',
// ':' or "..": a name that stays inside the folder it is joined to.
constexpr int SAVED_NAME_MAX = 255;
bool plain_name(const char* name);
// The save's path "maps/MAP/NAME": the file system opens no longer path.
constexpr int SAVED_PATH_MAX = DIR_MAX;
std::string save_path(const char* map, const char* save);
// Whether the name is one of the files the map's loaders read from its
// folder ("info.txt", "pvs.bin", ...), in any letter case: a save of that
// name would overwrite the map itself.
bool map_file_name(const char* name);

// 1, or 0 after a message, with an earlier save of that name left whole.
int save_game(Server& s, const char* save);
