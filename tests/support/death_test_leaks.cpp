// Linked into every test program of a sanitizer build.
//
// A death test forks the test program, and the child ends on exit() with
// all that the parent held still reachable. Its leak check at exit would scan
// the parent's whole heap, which grows as a program runs one test after
// another, and can find nothing that the parent's own check at its end does
// not: in the suites of death tests that check alone took half the time.
// The child leaves the leak check to the parent.
#include <unistd.h>

namespace {
const pid_t test_program_pid = getpid();
}

extern "C" int __lsan_is_turned_off()
{
    return getpid() != test_program_pid ? 1 : 0;
}
