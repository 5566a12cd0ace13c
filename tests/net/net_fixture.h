/*
 * Gives each network test private globals: SetUp points the config-variable list and the file
 * system at fixture members, mounts a per-test scratch directory and resets the manual clock, and
 * TearDown restores the saved globals before removing the directory.
 */
#pragma once
// Common ground of the network tests: a variable list, captured prints,
// a manual engine clock and a scratch directory for recordings, mounted
// in the file system.
#include "core/config_variable.h"
#include "fsys/fsys.h"
#include "host/host_clock.h"
#include "support/print_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_list = cvar_list;
        cvar_list = &variables;
        capture.show_all();
        clock.set_micros(0);
        // The test's name in the prefix keeps each test's recordings apart.
        scratch_ = std::make_unique<scratch::ScratchDir>(
            std::string("ostrel_net_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_");
        dir = scratch_->root();
        ASSERT_FALSE(dir.empty()) << "no scratch folder";
        previous_fsys = fsys;
        fsys = &files;
        files.init();
        ASSERT_EQ(files.mount(dir.string().c_str(), 1, 0), 1);
    }
    void TearDown() override
    {
        cvar_list = previous_list;
        files.close();
        fsys = previous_fsys;
        // Reset only after the file system is closed, so the mounted directory outlives the mount.
        scratch_.reset();
    }

    // A file in the scratch directory.
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Rounds to the nearest microsecond: 0.25 s gives 250000, and 1.0000004 s gives 1000000.
    void set_time(double seconds) { clock.set_micros(static_cast<int64_t>(seconds * 1e6 + 0.5)); }

    void set_variable(const char* name, const char* value)
    {
        ConfigVariable* const v = cvar_list->find(name);
        ASSERT_NE(v, nullptr) << name;
        v->set_string(value);
    }

    ConfigVariableList variables;
    ConfigVariableList* previous_list = nullptr;
    FSys files; // recordings are played from the scratch directory
    FSys* previous_fsys = nullptr;
    PrintCapture capture;
    host::ManualClock clock;
    // Declared after clock, so it is built after the clock it points to and destroyed before it.
    host::ScopedClock clock_guard{&clock};
    std::unique_ptr<scratch::ScratchDir> scratch_;
    std::filesystem::path dir;
};

// A missing or unreadable file gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    return bytes;
}
