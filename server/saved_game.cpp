/*
 * Checks save names, builds their paths under the map's folder, tells the map's own file names
 * apart, and writes the script state as a saved game. save_game only works with a ready world. It
 * runs the script's archive function when one is given, then writes the state into a ".new" file
 * beside the save and renames that file over the save only after a good write.
 */
#include "server/saved_game.h"

#include "core/compare_nocase.h"
#include "core/print.h"
#include "fsys/dir.h"
#include "fsys/plain_name.h"
#include "script/k_io.h"
#include "script/krun.h"
#include "script/ksave.h"
#include "server/builtin_table.h"
#include "server/script_glue.h"
#include "server/server.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Compared by map_file_name without regard to letter case.
const char* const map_files[] = {"rplanes.txt",  "rtrees.txt",  "pvs.bin",  "lightmap.bin",
                                 "volume.txt",   "graph.txt",   "textures.txt", "patches.txt",
                                 "info.txt",     "geometry.txt", "lights.txt", "entities.txt"};

} // namespace

bool plain_name(const char* name) { return is_plain_name(name) && std::strlen(name) <= SAVED_NAME_MAX; }

// For map "base" and save "s1" this gives "maps/base/s1". An empty save gives "maps/base/", the
// folder alone.
std::string save_path(const char* map, const char* save) { return std::string("maps/") + map + "/" + save; }

bool map_file_name(const char* name)
{
    for (const char* const file : map_files) {
        if (compare_nocase(name, file) == 0) {
            return true;
        }
    }
    return false;
}

int save_game(Server& s, const char* save)
{
    if ((s.world_flags & SWF_READY) != SWF_READY) {
        print_string(P_ERROR, "Server: World not active - can't save");
        return 0;
    }
    const std::string path = save_path(s.map_name, save);
    std::string folder;
    std::string full;
    // Both names must be plain so the joined path stays in the map's folder. Both the folder and
    // the file must resolve under the base directory.
    if (!plain_name(save) || !plain_name(s.map_name) || path.size() > SAVED_PATH_MAX ||
        !base_path(save_path(s.map_name, "").c_str(), folder) || !base_path(path.c_str(), full)) {
        print_format(P_ERROR, "Server: Can't open '%s'", path.c_str());
        return 0;
    }
    // Written beside the old save and put in its place only when whole. The
    // folder alone is made: the whole path with its base may be longer than a Dir.
    const std::string part = full + ".new";
    // Any result of make is ignored: a folder that can't be made shows up as the create failing
    // just below.
    Dir(folder.c_str(), DIR_DIRECTORY).make();
    const int slot = host_create_file(part.c_str(), 0);
    if (slot < 0) {
        print_format(P_ERROR, "Server: Can't open '%s'", path.c_str());
        return 0;
    }
    const uint32_t archive = s.k_context->required[REQUIRED_ARCHIVE].address;
    // Address 0 means the script gave no archive function, so the state is saved as it stands.
    if (archive != 0) {
        (void)call_address(s.k_context, archive, {});
    }
    const bool saved = save_state(s.k_context, slot) != 0;
    host_close_file(slot);
    // On a failed write or rename the partial file is removed, and any earlier save keeps its
    // contents.
    if (!saved || std::rename(part.c_str(), full.c_str()) != 0) {
        std::remove(part.c_str());
        print_format(P_ERROR, "Server: Can't save game into '%s'", path.c_str());
        return 0;
    }
    print_format(P_IMPORTANT, "Saving game into '%s'...", path.c_str());
    return 1;
}
