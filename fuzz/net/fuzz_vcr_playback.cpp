// Plays arbitrary bytes as a recording through the playback protocol.
#include "core/print.h"
#include "fsys/fsys.h"
#include "net/net_socket.h"
#include "net/net_stream_in.h"
#include "net/vcr_protocol.h"
#include "tests/support/scratch_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void quiet(int, const char*, uintptr_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The scratch folder, the print setup and the file system mount are made once, on the first
    // input, and kept for every later one.
    static const scratch::ScratchDir folder("ostrel_fuzz_vcr_");
    static const std::string directory = [] {
        print_init();
        set_stream_handler(quiet, 0);
        fsys = new FSys;
        fsys->init();
        fsys->mount(folder.root().string().c_str(), 1, 0);
        return folder.root().string();
    }();
    std::FILE* const f = std::fopen((directory + "/input.vcr").c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    VCRProtocol protocol;
    NetSocket* socket = nullptr;
    // Opens the recording just written through the playback protocol; any result but 10 leaves no
    // socket to read, so the input ends there.
    if (protocol.connect(&socket, "vcr.input", "", 0) != 10) {
        return 0;
    }
    // The guard stops after 100000 messages, so a recording that never ends can't hang the run;
    // reading also stops once the socket's state leaves 0.
    for (int guard = 0; guard < 100000 && socket->state == 0; ++guard) {
        NetStreamIn in;
        int id = 0;
        int32_t bits = 0;
        if (socket->read(&in, &id, &bits) != 0) {
            break;
        }
        // An id outside 0 to 255 or a bit count outside 0 to 64000 traps, so the fuzzer keeps the
        // input.
        if (id < 0 || id > 255 || bits < 0 || bits > 64000) {
            __builtin_trap();
        }
        // Consumes every bit of the message: 70 bits take two read32 calls, then read_bits(6).
        while (in.length() >= 32) {
            in.read32();
        }
        if (in.length() > 0) {
            in.read_bits(in.length());
        }
        in.detach();
    }
    protocol.close_socket(socket);
    return 0;
}
