#pragma once
// A script world: the object files of one game's scripts, which the server
// links only together with the methods of the base class Object that the
// script machine calls. Those the sources leave undefined come with the
// first object, doing nothing; a source that defines one keeps its own.
#include "tools/kasm/kasm_assembler.h"
#include "tools/support/input_file.h"

#include <string>
#include <vector>

namespace kasm {

// The base class's methods that every world defines.
extern const std::vector<std::string> OBJECT_BASE_METHODS;

// A source and an object file are each read whole, up to this size.
constexpr uint64_t SOURCE_MAX_BYTES = 16 * tools::MB;
extern const tools::InputKind SOURCE_FILE;
extern const tools::InputKind OBJECT_FILE;

// The names a file exports.
std::vector<std::string> exported_names(const KObjFile& file);

struct WorldSource {
    std::string name; // in messages ("name:line: message")
    std::string text;
};

// The sources of one world, assembled in order; any with errors leave the
// base methods out.
std::vector<Assembly> assemble_world(const std::vector<WorldSource>& sources);
// One source that is a whole world.
Assembly assemble_world(const std::string& source, const std::string& name = "<source>");

// Writes a world's scripts into a base directory: each source "DIR/NAME.kas"
// assembled into "k/NAME.kob", the list "k/koblist.txt" that names them in
// order, and an empty initial save "initial.ksv". False with the messages
// (the assembler's are "name:line: message"); a source that does not
// assemble leaves the base as it was.
bool install_world(const std::string& base, const std::vector<std::string>& source_paths,
                   std::vector<std::string>& errors);

} // namespace kasm
