#pragma once
// A scratch host file that each fuzz input is written to, and quiet print
// streams: the file system reads host files, not memory.
#include "core/print.h"
#include "fsys/fsys.h"
#include "tests/support/scratch_dir.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace fuzz {

inline void quiet(int, const char*, uintptr_t) {}

// Scratch files live in a folder of their own in the temporary directory,
// which goes at exit.
inline std::string scratch_name(const char* suffix)
{
    static const scratch::ScratchDir folder("ostrel_fuzz_");
    return folder.path(std::string("input") + suffix);
}

inline bool write_scratch(const std::string& name, const uint8_t* data, size_t size)
{
    std::FILE* const f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// A scratch directory tree mounted as the file system (`fsys`), with the
// folders named below its root; all of it goes at exit.
class ScratchTree {
public:
    ScratchTree(const char* prefix, std::initializer_list<const char*> folders) : folder(prefix)
    {
        set_stream_handler(quiet, 0);
        for (const char* name : folders) {
            std::filesystem::create_directories(root / name);
        }
        files.init();
        files.mount(root.string().c_str(), 1, 10);
        fsys = &files;
    }
    ~ScratchTree()
    {
        files.close();
        fsys = nullptr;
    }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    scratch::ScratchDir folder;
    const std::filesystem::path& root = folder.root();
    FSys files;
};

} // namespace fuzz
