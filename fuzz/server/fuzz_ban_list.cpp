// bans.txt read from any bytes; what it takes must come back the same when
// written and read again, and each entry's text must read as that entry.
#include "core/print.h"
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
    for (const BanEntry& e : bans.entries()) {
        BanEntry again;
        std::string why;
        if (!BanList::parse(BanList::text(e).c_str(), &again, &why) || !(again == e)) {
            std::abort();
        }
    }
    if (!bans.save(s->file)) {
        return 0;
    }
    BanList reread;
    if (!reread.load(s->file) || reread.entries() != bans.entries()) {
        std::abort();
    }
    return 0;
}
