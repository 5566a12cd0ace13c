// One polygon of a hundred thousand corners under --simplify once took 12 GB
// (each triangle kept copied its polygon's corners) and 35 s: it is refused
// now, as any polygon is whose corners would take the simplifier minutes.
// So are triangles crowded at shared points, which cost the simplifier the
// same: two million copies of one triangle once ran for hours.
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

// `copies` copies of one triangle at each of `places` places.
std::string repeated_obj(int places, int copies)
{
    std::string obj;
    for (int p = 0; p < places; ++p) {
        obj += "v " + std::to_string(p) + " 0 0\nv " + std::to_string(p) + " 1 0\nv " + std::to_string(p) + " 0 1\n";
    }
    for (int p = 0; p < places; ++p) {
        const std::string face = "f " + std::to_string(3 * p + 1) + " " + std::to_string(3 * p + 2) + " " +
                                 std::to_string(3 * p + 3) + "\n";
        for (int c = 0; c < copies; ++c) {
            obj += face;
        }
    }
    return obj;
}

// `n` triangles hinged on the edge from (0 0 0) to (1 0 0), fanned around it.
std::string hinged_obj(int n)
{
    std::string obj = "v 0 0 0\nv 1 0 0\n";
    for (int i = 0; i < n; ++i) {
        const double a = M_PI * i / n;
        obj += "v 0.5 " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + "\n";
    }
    for (int i = 0; i < n; ++i) {
        obj += "f 1 2 " + std::to_string(i + 3) + "\n";
    }
    return obj;
}

TEST_F(ModelImport, TrianglesCrowdedAtSharedPointsUnderSimplifyAreRefused)
{
    const struct {
        const char* name;
        std::string obj;
        const char* most;
    } cases[] = {
        {"repeated", repeated_obj(1, 70000), "(70000 at (0 0 0), the most)"},
        {"places", repeated_obj(10, 30000), "(30000 at (0 0 0), the most)"},
        {"hinged", hinged_obj(90000), "(90000 at (0 0 0), the most)"},
    };
    simplify_ = true;
    for (const auto& k : cases) {
        const std::string path = source(std::string(k.name) + ".obj", k.obj);
        EXPECT_FALSE(import({path}, k.name)) << k.name;
        EXPECT_EQ(error_, path + ": too many triangles meet at shared points " + k.most +
                              " for --simplify, which would take hours: remove the repeated or stacked triangles "
                              "in the modelling program")
            << k.name;
        EXPECT_TRUE(nothing_written()) << k.name;
    }
    // Fewer go to the simplifier as before.
    const std::string path = source("few.obj", repeated_obj(3, 3000));
    import({path}, "few");
    EXPECT_EQ(error_.find("meet at shared points"), std::string::npos) << error_;
}

} // namespace
