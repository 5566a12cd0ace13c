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
#include "tools/support/tool_usage.h"

namespace {

constexpr const char* OPTIONS[] = {"-o", "-d"};
const tools::ToolUsage USAGE{"kasm", "usage: kasm source.kas -o object.kob\n       kasm -d object.kob\n", OPTIONS};

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> done = tools::answer_usage(USAGE, argc, argv)) {
        return *done;
    }
    if (argc == 3 && std::strcmp(argv[1], "-d") == 0) {
        std::string text;
        if (!kasm::read_file(argv[2], text)) {
            std::fprintf(stderr, "kasm: can't read %s\n", argv[2]);
            return 1;
        }
        std::string listing;
        const bool ok = kasm::disassemble(std::vector<uint8_t>(text.begin(), text.end()), listing);
        std::fputs(listing.c_str(), stdout);
        return ok ? 0 : 1;
    }
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0) {
        return tools::usage_error(USAGE);
    }
    std::string source;
    if (!kasm::read_file(argv[1], source)) {
        std::fprintf(stderr, "kasm: can't read %s\n", argv[1]);
        return 1;
    }
    const kasm::Assembly a = kasm::assemble_world(source, argv[1]);
    for (const std::string& e : a.errors) {
        std::fprintf(stderr, "%s\n", e.c_str());
    }
    if (!a.ok()) {
        return 1;
    }
    if (!tools::write_bytes(argv[3], a.bytes())) {
        std::fprintf(stderr, "kasm: can't write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
