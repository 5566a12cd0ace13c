#include "tools/mapgen/level_compiler.h"

namespace mapgen {

bool compile_level(const LevelModel&, MapFiles& out, CompileReport&, std::string& error)
{
    out.files.clear();
    error = "this build of mapgen reads brush maps but does not compile them yet";
    return false;
}

} // namespace mapgen
