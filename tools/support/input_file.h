#pragma once
// How a tool opens the files it is given: only a regular file is read (a
// folder, a pipe, a socket or a device is refused by what it is, as a pipe
// would be waited on for ever and /dev/zero read without end), and a file
// larger than the tool can use is refused before a byte of it is read.
//
//   const tools::InputKind IMAGE{"an image file", 512 * tools::MB};
//   std::string fault;
//   if (!tools::read_input(path, IMAGE, bytes, fault)) {
//       // "'photo' is a folder, not an image file"
//       std::fprintf(stderr, "teximport: %s\n", tools::quoted(path, fault).c_str());
//   }
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr uint64_t MB = uint64_t{1} << 20;

struct InputKind {
    const char* what;   // with its article: "an image file"
    uint64_t max_bytes; // the largest file the tool can use
};

// Empty when `path` names a regular file of at most kind.max_bytes; else
// what is wrong, to follow the quoted path: "is a folder, not an image
// file", "can't be opened: No such file or directory", "is larger than an
// image file may be (512 MB)".
std::string input_fault(const std::string& path, const InputKind& kind);

// Empty when `path` names a folder (a base, a folder of pictures); else what
// it is: "is a file, not a folder".
std::string folder_fault(const std::string& path);

// The whole file, after input_fault found none; false with the fault, the
// file changed since or unreadable, and `bytes` left empty.
bool read_input(const std::string& path, const InputKind& kind, std::string& bytes, std::string& fault);
bool read_input(const std::string& path, const InputKind& kind, std::vector<uint8_t>& bytes, std::string& fault);

// "'path' fault".
std::string quoted(const std::string& path, const std::string& fault);

// A bound as --help names it: "512 MB", "4 GiB".
std::string size_words(uint64_t bytes);

} // namespace tools
