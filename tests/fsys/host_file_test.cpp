/*
 * Tests how the host file layer maps engine-style names (backslashes, any case, doubled slashes,
 * dot segments) onto the real mixed-case names in a scratch tree. Each test writes files into a
 * TempTree, makes it the current directory with enter(), then calls host functions with relative
 * names. Some tests call forget_resolved_names first, so lookups start with nothing remembered.
 * One test checks that files added or removed after a directory was looked up are still seen
 * correctly. The pipe test uses PipeGuard, so an open that blocks makes the test fail instead of
 * hanging.
 */
#include "core/command_line.h"
#include "fsys/archive_driver.h"
#include "fsys/dir_driver.h"
#include "host/host_file.h"
#include "pipe_guard.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Reads to EOF byte by byte and closes f, so f must be non-null and callers must not close it
// again.
std::string read_all(std::FILE* f)
{
    std::string s;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
        s += static_cast<char>(c);
    }
    std::fclose(f);
    return s;
}

} // namespace

TEST(HostFile, EngineNamesFindMixedCaseFiles)
{
    TempTree tree;
    tree.write("Kavrin/Maps/E1/Info.TXT", "mixed");
    tree.enter();
    // Clears remembered resolutions, so names looked up in earlier tests cannot answer these.
    host::forget_resolved_names();
    struct Case {
        const char* name;
        const char* content; // null: not found
    };
    // The null-content rows must fail: a missing file, a file used as a directory, a directory
    // itself, and the empty name.
    const Case cases[] = {
        {"kavrin\\maps\\e1\\info.txt", "mixed"},
        {"KAVRIN/MAPS/E1/INFO.TXT", "mixed"},
        {"kavrin/maps/e1//info.txt", "mixed"},
        {"./kavrin/./maps/e1/info.txt", "mixed"},
        {"kavrin/maps/e1/../e1/info.txt", "mixed"},
        {"kavrin\\maps\\e1\\none.txt", nullptr},
        {"kavrin\\maps\\e1\\info.txt\\x", nullptr},
        {"kavrin\\maps", nullptr}, // a directory is no file
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::FILE* const f = host::open_file(c.name, host::FileMode::READ);
        if (c.content == nullptr) {
            EXPECT_EQ(f, nullptr) << c.name;
            if (f != nullptr) {
                std::fclose(f);
            }
        } else {
            // ASSERT ends the test before read_all could be handed a null stream.
            ASSERT_NE(f, nullptr) << c.name;
            EXPECT_EQ(read_all(f), c.content) << c.name;
        }
    }
    // Absolute names resolve the same way.
    std::string upper = tree.path("KAVRIN/MAPS/E1/INFO.TXT");
    // Only the part below the tree root is upper-cased; the root keeps its real case.
    std::FILE* const f = host::open_file(upper.c_str(), host::FileMode::READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "mixed");
}

TEST(HostFile, ExactNameWinsOverCaseVariants)
{
    TempTree tree;
    tree.write("data/A.txt", "upper");
    tree.write("data/a.txt", "lower");
    tree.enter();
    // With both A.txt and a.txt present, an exact match is taken before any case-folded one.
    // "DATA" has no exact match and folds to data, where A.txt then matches exactly.
    std::FILE* f = host::open_file("data/a.txt", host::FileMode::READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "lower");
    f = host::open_file("DATA/A.txt", host::FileMode::READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "upper");
}

TEST(HostFile, StatusAndExistence)
{
    TempTree tree;
    tree.write("Base/Patch1.MUF", "12345");
    tree.enter();
    host::FileStatus status;
    ASSERT_TRUE(host::file_status("base\\patch1.muf", status));
    EXPECT_EQ(status.mode & host::FILE_TYPE_MASK, host::FILE_TYPE_REGULAR);
    EXPECT_EQ(status.size, 5);
    ASSERT_TRUE(host::file_status("BASE", status));
    EXPECT_EQ(status.mode & host::FILE_TYPE_MASK, host::FILE_TYPE_DIRECTORY);
    // An empty name gives the current directory here, whereas open_file refuses it.
    ASSERT_TRUE(host::file_status("", status)); // the current directory
    EXPECT_TRUE(host::file_exists("base/PATCH1.muf"));
    EXPECT_FALSE(host::file_exists("base/patch2.muf"));
    std::string path;
    ASSERT_TRUE(host::resolve_path("base\\patch1.muf", path));
    // The result is the name as it is on disk, with forward slashes, relative to the current
    // directory.
    EXPECT_EQ(path, "Base/Patch1.MUF");
}

TEST(HostFile, NewFilesAreSeenAfterTheDirectoryWasCached)
{
    TempTree tree;
    tree.make_dir("Dir");
    tree.enter();
    host::forget_resolved_names();
    // This lookup happens while Dir is still empty; each file written afterwards must still be
    // found.
    EXPECT_FALSE(host::file_exists("dir/one.txt"));
    for (int i = 0; i < 20; ++i) {
        const std::string name = "Dir/New" + std::to_string(i) + ".TXT";
        tree.write(name.substr(0), "x");
        const std::string engine_name = "dir\\new" + std::to_string(i) + ".txt";
        EXPECT_TRUE(host::file_exists(engine_name.c_str())) << engine_name;
    }
    std::filesystem::remove(tree.path("Dir/New0.TXT"));
    // Removing a file is noticed as well.
    EXPECT_FALSE(host::file_exists("dir\\new0.txt"));
}

TEST(HostFile, WritingReusesExistingDirectoriesAndFiles)
{
    TempTree tree;
    tree.write("Saves/Slot.SAV", "old");
    tree.enter();
    // WRITE on a case variant reuses the existing Slot.SAV and replaces its contents, as reading
    // back "new" shows.
    std::FILE* f = host::open_file("saves\\slot.sav", host::FileMode::WRITE);
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    f = host::open_file("Saves/Slot.SAV", host::FileMode::READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "new");
    // The directory resolves to Saves, while the new file keeps the case it was given, Other.sav.
    f = host::open_file("saves\\Other.sav", host::FileMode::WRITE);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(tree.exists("Saves/Other.sav"));
    // A missing directory is not created by opening.
    EXPECT_EQ(host::open_file("nowhere\\x.sav", host::FileMode::WRITE), nullptr);
    EXPECT_TRUE(host::make_directory("NOWHERE"));
    // This succeeds because NOWHERE already exists under another case, and no second directory is
    // made.
    EXPECT_TRUE(host::make_directory("nowhere"));
    EXPECT_TRUE(tree.exists("NOWHERE"));
    EXPECT_FALSE(tree.exists("nowhere"));
}

TEST(HostFile, ListingGivesLongNamesAndKinds)
{
    TempTree tree;
    tree.write("D/A Very Long File Name.Archive", "1234");
    tree.make_dir("D/Sub Directory");
    tree.enter();
    std::vector<host::DirEntry> entries;
    // A trailing backslash is accepted, and names come back exactly as stored, spaces and length
    // included.
    ASSERT_TRUE(host::list_directory("d\\", entries));
    // Sorted so the checks do not depend on the order of the listing.
    std::sort(entries.begin(), entries.end(),
              [](const host::DirEntry& a, const host::DirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "A Very Long File Name.Archive");
    EXPECT_FALSE(entries[0].directory);
    EXPECT_EQ(entries[0].size, 4u);
    EXPECT_EQ(entries[1].name, "Sub Directory");
    EXPECT_TRUE(entries[1].directory);
    entries.clear();
    // A missing directory makes the listing return false.
    EXPECT_FALSE(host::list_directory("none", entries));
}

TEST(HostFile, ResponseFilesAreFoundWhateverTheirCase)
{
    TempTree tree;
    tree.write("Main.OPT", "-base game\r\n");
    tree.enter();
    CommandLine line;
    const char* argv[] = {"ostrel", "@main.opt"};
    // "@main.opt" finds Main.OPT despite the case difference, and the CR LF line ending does not
    // end up in the "game" parameter.
    line.parse(2, argv);
    ASSERT_TRUE(line.find_option("base"));
    ASSERT_EQ(line.parameter_count(), 1);
    EXPECT_STREQ(line.parameter(0), "game");
}

// A named pipe with nobody at its other end would hold an open for ever: where
// the engine wants a file it refuses one at once, and a response file may
// still be a pipe.
TEST(HostFile, PipesAreRefusedAtOnceWhereAFileIsWanted)
{
    TempTree tree;
    tree.make_dir("base");
    // The second pipe sits where the archive driver expects the file pak0.muf.
    PipeGuard pipes({tree.path("base/pipe"), tree.path("base/pak0.muf")});
    ASSERT_TRUE(pipes.made());
    tree.enter();
    // Plain READ is left out of this loop; only the modes that want a file are tried.
    for (const host::FileMode mode : {host::FileMode::READ_REGULAR, host::FileMode::WRITE}) {
        std::FILE* const f = host::open_file("base/PIPE", mode);
        EXPECT_EQ(f, nullptr) << static_cast<int>(mode);
        if (f != nullptr) {
            std::fclose(f);
        }
    }
    tree.write("base/file", "data");
    std::FILE* const f = host::open_file("base/file", host::FileMode::READ_REGULAR);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "data");
    EXPECT_EQ(ArchiveMuf::mount("base/pak0.muf"), nullptr);
    FileDriver* const base = DirDriver::mount("base");
    ASSERT_NE(base, nullptr);
    // The directory driver refuses the pipe as well.
    EXPECT_EQ(base->open("pipe", FSYS_BINARY), nullptr);
    delete base;
    // This stays false only if no open blocked until the guard's first wake-up after ten seconds.
    EXPECT_FALSE(pipes.waited());
}
