#include "tools/support/tool_usage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tools {

namespace {

bool asks_help(const char* word) { return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0; }

// A negative number ("-90", "-.5") is a value, as a pose's angle or a
// coordinate, never an option.
bool is_number(const char* word)
{
    const unsigned char first = static_cast<unsigned char>(word[1]);
    if (std::isdigit(first) == 0 && first != '.') {
        return false;
    }
    char* end = nullptr;
    std::strtod(word, &end);
    return end != word && *end == '\0';
}

bool is_unknown_option(const ToolUsage& usage, const char* word)
{
    if (word[0] != '-' || is_number(word)) {
        return false;
    }
    return std::none_of(usage.options.begin(), usage.options.end(),
                        [word](const char* option) { return std::strcmp(option, word) == 0; });
}

} // namespace

std::optional<int> answer_usage(const ToolUsage& usage, int argc, const char* const* argv)
{
    // Help wins over an unknown option anywhere, so that "--help" always answers.
    for (int i = 1; i < argc; ++i) {
        if (asks_help(argv[i])) {
            std::fputs(usage.text, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (is_unknown_option(usage, argv[i])) {
            std::fprintf(stderr, "%s: unknown option '%s'\n", usage.name, argv[i]);
            return usage_error(usage);
        }
    }
    return std::nullopt;
}

int usage_error(const ToolUsage& usage)
{
    std::fputs(usage.text, stderr);
    return 2;
}

} // namespace tools
