#pragma once
// Large memory pages for a tool that allocates gigabytes on many threads.
// Each small page a thread first writes costs a trip to the system, and on
// some machines (virtual ones most) those trips made the map compiler's
// passes wait on one another: a 40,000-brush level compiled in 21 s with
// small pages and 16.5 s with large ones. The C library takes large pages for
// its heaps only when told so as the program starts, by its tunable
// "glibc.malloc.hugetlb=1" in GLIBC_TUNABLES; so the tool starts itself
// again with it set, once.
//
//   int main(int argc, char** argv) { tools::run_with_large_pages(argv); ... }
#include <optional>
#include <string>

namespace tools {

// GLIBC_TUNABLES with large pages added, from its value now (nullptr when
// unset); none when it already says how the heaps take their pages, so that
// a user's choice stands and the tool starts again at most once.
std::optional<std::string> tunables_with_large_pages(const char* tunables);

// Runs the program again (the same arguments) with large pages when they
// are not on yet; where that fails, returns and the run goes on as it is.
void run_with_large_pages(char** argv);

} // namespace tools
