/*
 * Builds a GLIBC_TUNABLES value with the heap large-page tunable added to the one set now, and
 * runs the program again through /proc/self/exe with it.
 */
#include "tools/support/large_pages.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tools {

namespace {

constexpr const char* NAME = "glibc.malloc.hugetlb";

} // namespace

std::optional<std::string> tunables_with_large_pages(const char* tunables)
{
    const std::string now = tunables != nullptr ? tunables : "";
    // Any mention of the tunable, whatever its value, means nothing is added.
    if (now.find(NAME) != std::string::npos) {
        return std::nullopt;
    }
    return (now.empty() ? "" : now + ":") + NAME + "=1";
}

void run_with_large_pages(char** argv)
{
    const std::optional<std::string> tunables = tunables_with_large_pages(std::getenv("GLIBC_TUNABLES"));
    if (!tunables || setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
}

} // namespace tools
