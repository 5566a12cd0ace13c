/*
 * Looks up a map file by exact name, returning the first match or null.
 */
#include "tools/mapgen/common/map_files.h"

namespace mapgen {

const MapFile* MapFiles::find(const std::string& name) const
{
    for (const MapFile& f : files) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

} // namespace mapgen
