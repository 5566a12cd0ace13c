#pragma once
// A tool's whole run, so that nothing it throws (std::bad_alloc when memory
// runs out, a filesystem error) ends it with an abort: the exception becomes
// one line on standard error, "NAME: WHAT", and exit code 1.
//
//   int run(int argc, char** argv);
//   int main(int argc, char** argv) { return tools::run_tool("kasm", run, argc, argv); }
namespace tools {

int run_tool(const char* name, int (*body)(int, char**), int argc, char** argv);

} // namespace tools
