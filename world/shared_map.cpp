/*
 * Creates, loads and frees the map shared by server and client. Creation allocates a map and loads
 * its directory. Loading clears everything, records the name and holder, allocates the link pool,
 * then reads the BSP files; read_bsp_files can also replace the files alone.
 */
#include "world/shared_map.h"

#include "core/print.h"
#include "fsys/fsys.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Opens directory/file_name and runs the reader; 1 or 0. A file that cannot
// be opened answers -1 after its message.
int read_map_file(SharedMap& map, const char* directory, const char* file_name, int mode, uint32_t* identifier,
                  int (*reader)(SharedMap&, FileStream*, uint32_t*))
{
    // read_bsp_files limits the directory to MAP_DIRECTORY_MAX, leaving 32 bytes for the slash,
    // the file name and the terminator.
    char path[MAP_DIRECTORY_MAX + 32];
    std::snprintf(path, sizeof path, "%s/%s", directory, file_name);
    FileStream* const stream = fsys != nullptr ? fsys->open(path, mode) : nullptr;
    if (stream == nullptr) {
        print_format(P_ERROR, "KLoad: Can't open %s", path);
        return -1;
    }
    const int result = reader(map, stream, identifier);
    stream->close();
    return result;
}

} // namespace

SharedMap::~SharedMap() { free_world(); }

int SharedMap::match(uint32_t id, va_list args)
{
    const char* const directory = va_arg(args, const char*);
    const int holder = va_arg(args, int);
    // strncmp over MAP_NAME_SIZE compares the possibly unterminated name with the first 16
    // characters of the directory.
    if (id != MAP_SHARE_ID || directory == nullptr || std::strncmp(directory, name, MAP_NAME_SIZE) != 0) {
        return 0;
    }
    return share_with_holder(holders, holder) ? 1 : 0;
}

ShareObject* SharedMap::create(va_list args)
{
    const char* const directory = va_arg(args, const char*);
    const int holder = va_arg(args, int);
    uint32_t* const identifier = va_arg(args, uint32_t*);
    if (directory == nullptr) {
        return nullptr;
    }
    SharedMap* const map = new (std::nothrow) SharedMap;
    if (map == nullptr) {
        return nullptr;
    }
    uint32_t none = 0;
    // A null identifier is replaced by a local word, so the readers always receive a non-null
    // pointer.
    if (map->load_bsp_directory(directory, identifier != nullptr ? identifier : &none, holder) == 0) {
        delete map;
        return nullptr;
    }
    return map;
}

int SharedMap::load_bsp_directory(const char* directory, uint32_t* identifier, int holder)
{
    free_world();
    // 16 characters at most, without a terminator when it has 16 or more.
    const size_t length = std::strlen(directory);
    // free_world zeroed name, so "maps/a" copies 6 bytes and stays terminated.
    std::memcpy(name, directory, length < MAP_NAME_SIZE ? length : MAP_NAME_SIZE);
    holders = share_holder_bit(holder);

    links = new (std::nothrow) EntityLink[MAP_LINKS];
    if (links == nullptr || link_list.create(MAP_LINKS) == 0) {
        print_string(P_ERROR, "KLoad: Can't allocate active entities");
        return 0;
    }
    return read_bsp_files(directory, identifier);
}

int SharedMap::read_bsp_files(const char* directory, uint32_t* identifier)
{
    free_bsp();
    if (std::strlen(directory) > MAP_DIRECTORY_MAX) {
        print_string(P_ERROR, "KLoad: BSP directory name too long");
        return 0;
    }
    // Trees are read only after the planes load; -1 from an unopened file fails like 0.
    if (read_map_file(*this, directory, "rplanes.txt", FSYS_TEXT, identifier, read_rplanes) != 1 ||
        read_map_file(*this, directory, "rtrees.txt", FSYS_TEXT, identifier, read_rtrees) != 1) {
        return 0;
    }
    // The PVS is optional: without it every cell sees every cell.
    read_map_file(*this, directory, "pvs.bin", FSYS_BINARY, identifier, read_pvs);
    return 1;
}

void SharedMap::free_world()
{
    free_bsp();
    link_list.destroy();
    delete[] links;
    links = nullptr;
    // A new map reports an empty pool again.
    link_pool_reported = false;
    links_refused = 0;
    holders = 0;
    std::memset(name, 0, sizeof name);
}

void SharedMap::free_bsp()
{
    models.destroy();
    delete[] pvs_data;
    pvs_data = nullptr;
    delete[] nodes;
    nodes = nullptr;
    delete[] cells;
    cells = nullptr;
    delete[] planes;
    planes = nullptr;
    // Counts go with their arrays, so that nothing walks an array that is gone.
    plane_count = 0;
    cell_count = 0;
    node_count = 0;
    model_count = 0;
    pvs_cells = 0;
    pvs_size = 0;
    // unpack_pvs caches by this pointer, so the cache is forgotten with the data.
    last_pvs = nullptr;
}
