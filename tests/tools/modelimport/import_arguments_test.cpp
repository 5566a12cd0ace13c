// modelimport's command line: options with their values anywhere, the files
// before the base and the name, and bad values refused.
#include "tools/modelimport/import_arguments.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One command line and what parse_arguments should give: ok chooses whether the job's sources,
// scale, y_up and rate are checked or only the error text, and the failing cases leave those
// fields zero.
struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> sources;
    float scale;
    bool y_up;
    float rate;
    const char* error;
};

// gtest prints a parameter through PrintTo, so a failure names its case, such as options_anywhere,
// rather than dumping the struct's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class ImportArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ImportArguments, GiveTheJobOrSayWhatIsWrong)
{
    const ArgumentCase& c = GetParam();
    modelimport::ImportJob job;
    std::string error;
    // ASSERT stops the test on a wrong outcome, so the error or the job's fields are compared only
    // when success matched.
    ASSERT_EQ(modelimport::parse_arguments(c.args, job, error), c.ok) << error;
    if (!c.ok) {
        EXPECT_EQ(error, c.error);
        return;
    }
    EXPECT_EQ(job.sources, c.sources);
    // Every accepted case ends with base and crate as its last two words that are not options, so
    // these need no column.
    EXPECT_EQ(job.base, "base");
    EXPECT_EQ(job.name, "crate");
    EXPECT_EQ(job.placement.scale, c.scale);
    EXPECT_EQ(job.placement.y_up, c.y_up);
    EXPECT_EQ(job.rate, c.rate);
}

// The last argument names each generated test after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Lines, ImportArguments,
    ::testing::Values(
        ArgumentCase{"defaults", {"a.obj", "base", "crate"}, true, {"a.obj"}, 1.0f, true, 10.0f, ""},
        ArgumentCase{"options_anywhere",
                     {"--scale", "2.5", "a.obj", "--up", "z", "b.obj", "base", "--rate", "4", "crate"},
                     true,
                     {"a.obj", "b.obj"},
                     2.5f,
                     false,
                     4.0f,
                     ""},
        ArgumentCase{"a_scale_must_be_above_0", {"--scale", "0", "a.obj", "base", "crate"}, false, {}, 0, 0, 0,
                     "bad value '0' for --scale"},
        ArgumentCase{"the_up_axis_is_y_or_z", {"--up", "x", "a.obj", "base", "crate"}, false, {}, 0, 0, 0,
                     "bad value 'x' for --up"},
        ArgumentCase{"an_option_needs_its_value", {"a.obj", "base", "crate", "--rate"}, false, {}, 0, 0, 0,
                     "--rate needs a value"},
        ArgumentCase{"a_file_a_base_and_a_name", {"a.obj", "base"}, false, {}, 0, 0, 0,
                     "a model file, a base directory and a name are needed"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
