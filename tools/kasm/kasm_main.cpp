// kasm: assembles script source into a "KOBJ" object file, or lists one.
// The object is a whole script world: the base class's methods that the
// source does not define come with it.
//   kasm source.kas -o file.kob
//   kasm -d file.kob
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/fsys/write_bytes.h"
#include "tools/kasm/kasm_assembler.h"
#include "tools/kasm/kasm_disassembler.h"
#include "tools/kasm/script_world.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

namespace {

constexpr const char* OPTIONS[] = {"-o", "-d"};
const tools::ToolUsage USAGE{"kasm",
                             "usage: kasm source.kas -o object.kob\n"
                             "       kasm -d object.kob\n"
                             "  a source or an object file is at most 16 MB\n",
                             OPTIONS};

// Reads a whole input of the given kind; on failure it prints the fault with the path after
// "kasm:" and returns false.
bool read(const char* path, const tools::InputKind& kind, std::string& bytes)
{
    std::string fault;
    if (!tools::read_input(path, kind, bytes, fault)) {
        std::fprintf(stderr, "kasm: %s\n", tools::quoted(path, fault).c_str());
        return false;
    }
    return true;
}

int run(int argc, char** argv)
{
    if (const std::optional<int> done = tools::answer_usage(USAGE, argc, argv)) {
        return *done;
    }
    // Listing mode needs exactly "kasm -d file"; the bytes are copied into a byte vector for the
    // disassembler.
    if (argc == 3 && std::strcmp(argv[1], "-d") == 0) {
        std::string text;
        if (!read(argv[2], kasm::OBJECT_FILE, text)) {
            return 1;
        }
        std::string listing;
        const bool ok = kasm::disassemble(std::vector<uint8_t>(text.begin(), text.end()), listing);
        // The listing is printed even when disassembly fails, so the part before the fault still
        // shows; the exit status carries the failure.
        std::fputs(listing.c_str(), stdout);
        return ok ? 0 : 1;
    }
    // Otherwise the only accepted form is source, "-o", output.
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0) {
        return tools::usage_error(USAGE);
    }
    std::string source;
    if (!read(argv[1], kasm::SOURCE_FILE, source)) {
        return 1;
    }
    // Assembled as a world of one source, so Object base methods it lacks are added. Messages are
    // printed before the ok check, so they appear whether or not assembly succeeded.
    const kasm::Assembly a = kasm::assemble_world(source, argv[1]);
    for (const std::string& e : a.errors) {
        std::fprintf(stderr, "%s\n", e.c_str());
    }
    if (!a.ok()) {
        return 1;
    }
    // Nothing is written unless assembly succeeded.
    if (!tools::write_bytes(argv[3], a.bytes())) {
        std::fprintf(stderr, "kasm: can't write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("kasm", run, argc, argv); }
