// chunk_pack: writes a chunked file from files, one chunk each.
//   chunk_pack output FORM ID=file...
// FORM and each ID are four characters.
#include "tools/fsys/chunk_writer.h"
#include "tools/support/input_file.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const tools::InputKind CHUNK{"a chunk's file", 1024 * tools::MB};

// Copies the first four characters and terminates them; text shorter than four fails.
bool four(const char* text, char (&out)[5])
{
    if (std::strlen(text) < 4) {
        return false;
    }
    std::memcpy(out, text, 4);
    out[4] = '\0';
    return true;
}

} // namespace

namespace {

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"chunk_pack", "usage: chunk_pack output FORM ID=file...\n"
                                               "  a chunk's file is at most 1 GiB\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    char form[5];
    if (argc < 3 || std::strlen(argv[2]) != 4 || !four(argv[2], form)) {
        return tools::usage_error(usage);
    }
    tools::ChunkWriter writer(form);
    for (int i = 3; i < argc; ++i) {
        char id[5];
        // An argument needs four ID characters, '=', and a file name of at least one character,
        // which starts at offset 5.
        if (std::strlen(argv[i]) < 6 || argv[i][4] != '=' || !four(argv[i], id)) {
            std::fprintf(stderr, "chunk_pack: '%s' is not ID=file\n", argv[i]);
            // A malformed argument exits with 2, while read or write failures exit with 1.
            return 2;
        }
        std::vector<uint8_t> data;
        std::string fault;
        if (!tools::read_input(argv[i] + 5, CHUNK, data, fault)) {
            std::fprintf(stderr, "chunk_pack: %s\n", tools::quoted(argv[i] + 5, fault).c_str());
            return 1;
        }
        // Chunks follow argument order.
        writer.add(id, data);
    }
    // Nothing is written until every input has been read, so a bad input leaves no output file.
    if (!writer.write(argv[1])) {
        std::fprintf(stderr, "chunk_pack: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("chunk_pack", run, argc, argv); }
