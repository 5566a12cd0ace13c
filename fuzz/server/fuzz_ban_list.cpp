// bans.txt read from any bytes: each entry's text must read as that entry,
// and the file written again without its first ban must hold the rest.
#include "core/print.h"
#include "server/ban_file.h"
#include "server/ban_list.h"
#include "tests/support/scratch_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void quiet(int, const char*, uintptr_t) {}

// Kept for good: its folder goes at exit.
struct Scratch {
    scratch::ScratchDir folder{"ostrel_fuzz_bans_"};
    const std::string file = (folder.root() / "bans.txt").string();
    Scratch()
    {
        print_init();
        set_stream_handler(quiet, 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch* s = new Scratch;
    std::ofstream(s->file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    BanList bans;
    if (!bans.load(s->file)) {
        return 0;
    }
    for (size_t i = 0; i < bans.size(); ++i) {
        const BanEntry e = bans.entry(i);
        BanEntry again;
        std::string why;
        if (!BanList::parse(BanList::text(e).c_str(), &again, &why) || !(again == e)) {
            std::abort();
        }
    }
    // The file written again without one of its bans holds the others still.
    if (bans.size() == 0 || !ban_file::drop(s->file, {bans.entry(0)}).empty()) {
        return 0;
    }
    BanList reread;
    if (!reread.load(s->file) || reread.size() + 1 != bans.size()) {
        std::abort();
    }
    for (size_t i = 0; i < reread.size(); ++i) {
        if (!(reread.entry(i) == bans.entry(i + 1))) {
            std::abort();
        }
    }
    return 0;
}
