#pragma once
// What every tool does with its command line before it reads its arguments:
// "--help" or "-h" anywhere shows the usage on standard output and ends with
// 0, writing nothing; a word that begins with "-" and is neither one of the
// tool's options nor a number (a path was expected) is named on standard
// error with the usage, and ends with 2.
//
//   constexpr const char* KASM_OPTIONS[] = {"-o", "-d"};
//   const tools::ToolUsage usage{"kasm", "usage: kasm source.kas -o object.kob\n"
//                                        "       kasm -d object.kob\n", KASM_OPTIONS};
//   if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
//       return *done;
//   }
//   ...
//   if (argc != 4) {
//       return tools::usage_error(usage);
//   }
#include <optional>
#include <span>

namespace tools {

struct ToolUsage {
    // The tool's name as its messages begin ("kasm: ...").
    const char* name;
    // Every line ends in "\n"; the first begins with "usage: " and the name.
    const char* text;
    // The options it reads, exactly as written ("-o", "--loss"); the words
    // that follow them are checked like any other.
    std::span<const char* const> options = {};
};

// The exit code to end with when the command line asks for help or holds an
// unknown option, after the usage was shown; std::nullopt to go on.
std::optional<int> answer_usage(const ToolUsage& usage, int argc, const char* const* argv);

// The answer to arguments the tool can't use: the usage on standard error, and 2.
int usage_error(const ToolUsage& usage);

} // namespace tools
