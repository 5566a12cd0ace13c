/*
 * Runs a tool's body; any exception it throws is turned into a message for failed, which prints it
 * and returns 1.
 */
#include "tools/support/tool_main.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace tools {

namespace {

int failed(const char* name, std::string what)
{
    // Line breaks become spaces, so the message stays one line.
    for (char& c : what) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    // Anything already written to stdout is flushed first, so it appears before the error line.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", name, what.c_str());
    return 1;
}

} // namespace

int run_tool(const char* name, int (*body)(int, char**), int argc, char** argv)
{
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        return failed(name, "out of memory");
    } catch (const std::exception& e) {
        return failed(name, e.what());
    } catch (...) {
        return failed(name, "stopped by an unknown error");
    }
}

} // namespace tools
