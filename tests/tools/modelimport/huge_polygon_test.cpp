// One polygon of a hundred thousand corners under --simplify once took 12 GB
// (each triangle kept copied its polygon's corners) and 35 s: it is refused
// now, as any polygon is whose corners would take the simplifier minutes.
#include "model_import_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A convex polygon of n corners in the plane z = 0.
std::string disc_obj(int n)
{
    std::string obj;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        obj += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
    }
    obj += "f";
    for (int i = 1; i <= n; ++i) {
        obj += " " + std::to_string(i);
    }
    return obj + "\n";
}

rlim_t address_space()
{
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(ModelImport, AHugePolygonUnderSimplifyIsRefusedInLittleMemory)
{
    const std::string path = source("disc.obj", disc_obj(100000));
    simplify_ = true;
    // In a child held to 512 MB more than the test: once std::bad_alloc, an abort.
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{address_space() + 512 * 1024 * 1024, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        const bool refused = !import({path}, "disc") && error_.find("a polygon of 100000 corners") != std::string::npos;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    EXPECT_FALSE(import({path}, "disc"));
    EXPECT_EQ(error_, path + ": a polygon of 100000 corners; --simplify takes polygons of at most 65536: cut it into "
                             "smaller polygons (triangulate it) in the modelling program");
    EXPECT_TRUE(nothing_written());
}

} // namespace
