// The file system's part of engine start-up: the current directory, the base
// directories with their archives, and the sources of the option `open`.
#include "core/config_variable.h"
#include "engine/engine.h"
#include "fsys/archive_driver.h"
#include "fsys/dir_driver.h"
#include "fsys/fsys.h"
#include "fsys/pipe_guard.h"
#include "fsys/temp_tree.h"
#include "host/host_clock.h"
#include "tools/fsys/muf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Starts an Engine inside a temporary tree that is entered as the current directory, with a manual
// clock installed for the whole test. The engine is deleted either in TearDown or when the log is
// read.
class EngineMountTest : public ::testing::Test {
protected:
    void SetUp() override { tree_.enter(); }
    void TearDown() override { delete engine_; }

    // Writes a MUF archive holding one file, "who", whose text names the archive, so a read shows
    // which mount answered.
    void archive(const std::string& name, const std::string& who)
    {
        tools::MufWriter w;
        w.add("who", who);
        tree_.write(name, w.build());
    }

    // Start-up resets the print streams, so its messages are read from the log.
    std::string log()
    {
        // Deleting the engine first makes its log whole on disk. Resetting the pointer keeps
        // TearDown from deleting the engine again.
        delete engine_;
        engine_ = nullptr;
        std::ifstream in(tree_.path("kavrin.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    int start(std::vector<const char*> args)
    {
        // args is taken by value, so inserting the program name as word zero leaves the caller's
        // list unchanged.
        args.insert(args.begin(), "ostrel");
        engine_ = new Engine;
        return engine_->init(static_cast<int>(args.size()), args.data());
    }

    // "name@priority" of each mount, front first.
    static std::vector<std::string> mounts()
    {
        std::vector<std::string> out;
        // Walks the mount list from the front. Archives are named by their path and directories by
        // their directory. The last mount, at priority 0, has an empty name in every case here.
        for (const FSys::Mount* m = fsys->first(); m != nullptr; m = m->next) {
            std::string name = "?";
            if (const auto* a = dynamic_cast<const ArchiveDriver*>(m->driver)) {
                name = a->path().text();
            } else if (const auto* d = dynamic_cast<const DirDriver*>(m->driver)) {
                name = d->directory().text();
            }
            out.push_back(name + "@" + std::to_string(m->priority));
            EXPECT_EQ(m->sid, 1u);
        }
        return out;
    }

    TempTree tree_;
    host::ManualClock clock_;
    host::ScopedClock scoped_{&clock_};
    Engine* engine_ = nullptr;
};

} // namespace

TEST_F(EngineMountTest, DefaultBaseWithPatchArchives)
{
    // patch3 gets 23 from its number. PatchX has no number and Data.MUF is a plain archive, so
    // both get 10. notes.txt is not an archive and inner.muf lies in a subfolder, so neither is
    // mounted, which leaves five mounts.
    archive("kavrin/patch3", "P3");
    archive("kavrin/PatchX", "PX");
    archive("kavrin/Data.MUF", "D");
    tree_.write("kavrin/notes.txt", "not an archive");
    archive("kavrin/sub/inner.muf", "I");
    ASSERT_EQ(start({}), 1);
    EXPECT_STREQ(cvar_list->find("Base")->string(), "kavrin");
    const std::vector<std::string> m = mounts();
    ASSERT_EQ(m.size(), 5u) << ::testing::PrintToString(m);
    EXPECT_EQ(m.front(), "kavrin\\patch3@23");
    EXPECT_EQ(m.back(), "@0");
    // Once a patch leads the list, every later mount of 10 goes behind the
    // others of 10: the base, mounted after its archives, ends up last of them.
    EXPECT_EQ(m[3], "kavrin\\@10");
    EXPECT_NE(std::find(m.begin(), m.end(), "kavrin\\patchx@10"), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "kavrin\\data.muf@10"), m.end());

    // "who" exists in three archives, and the read returns P3: the mount with the highest priority
    // answers.
    FileStream* const s = fsys->open("who", FSYS_BINARY);
    ASSERT_NE(s, nullptr);
    char text[3] = {};
    EXPECT_EQ(s->read(text, 1, 2), 2u);
    EXPECT_STREQ(text, "P3");
    s->close();
}

TEST_F(EngineMountTest, BaseOptionsInOrderThenTheDefault)
{
    tree_.make_dir("a");
    tree_.make_dir("B");
    tree_.make_dir("c");
    tree_.make_dir("kavrin");
    // -base takes the words after it up to the next option. Base holds only the first, "a", and
    // the default kavrin is mounted after them all. Names come back lower-cased, so "B" is listed
    // as "b".
    ASSERT_EQ(start({"-base", "a", "B", "-base", "c"}), 1);
    EXPECT_STREQ(cvar_list->find("Base")->string(), "a");
    // Each equal-priority mount goes in front of the previous ones.
    EXPECT_EQ(mounts(), (std::vector<std::string>{"kavrin\\@10", "c\\@10", "b\\@10", "a\\@10", "@0"}));
}

TEST_F(EngineMountTest, FirstBaseMustBeAnEightDotThreeName)
{
    // Each name is rejected: one is a path, one has more than eight characters, one has a hyphen.
    // init returns 0 and the reason goes to the log.
    for (const char* bad : {"../up", "much_too_long_name", "a-b"}) {
        EXPECT_EQ(start({"-log", "-base", bad}), 0) << bad;
        EXPECT_NE(log().find("is not a valid basename"), std::string::npos) << bad;
    }
    // Later parameters need not be.
    tree_.make_dir("ok");
    tree_.make_dir("much_too_long_name");
    // Only the first base is checked, so the long second name mounts too and, being mounted last,
    // leads the list.
    ASSERT_EQ(start({"-base", "ok", "much_too_long_name"}), 1);
    EXPECT_EQ(mounts()[0], "much_too_long_name\\@10");
}

TEST_F(EngineMountTest, MissingBasesAndSourcesAreNotFatal)
{
    tree_.write("plain", "a file");
    archive("extra.muf", "E");
    // None of these problems stops start-up: each missing or wrong source only logs a line.
    // extra.muf is the one source mounted, beside the empty-named mount at 0, and the default
    // kavrin directory is missing as well.
    ASSERT_EQ(start({"-log", "-base", "nothere", "plain", "-open", "extra.muf", "missing"}), 1);
    EXPECT_EQ(mounts(), (std::vector<std::string>{"extra.muf@10", "@0"}));
    const std::string text = log();
    for (const char* message : {"Kavrin: Can't find directory 'nothere'", "Kavrin: 'plain' is not a directory",
                                "Kavrin: Can't find directory 'kavrin'", "Kavrin: Can't open source 'missing' !"}) {
        EXPECT_NE(text.find(message), std::string::npos) << message;
    }
}

TEST_F(EngineMountTest, ShutdownClosesTheFileSystem)
{
    ASSERT_EQ(start({}), 1);
    ASSERT_NE(fsys, nullptr);
    // Calling shutdown alone, before the destructor runs, sets the global fsys back to null.
    engine_->shutdown();
    EXPECT_EQ(fsys, nullptr);
}

TEST_F(EngineMountTest, PatchNumberDecidesTheArchivePriority)
{
    struct Case {
        const char* file;
        int32_t priority;
    };
    // A number right after "patch", before any extension, is added to 20: patch3 is 23, patch-2 is
    // 18, and "patch 7" is 27. A name with no number there, or one that does not begin with
    // "patch", keeps the plain 10. Case is ignored.
    const Case cases[] = {
        {"patch3", 23},       {"PATCH12.MUF", 32}, {"Patch0.muf", 20},         {"patch-2.muf", 18},
        {"patch.muf", 10},    {"patchx1", 10},     {"apatch1.muf", 10},        {"patch 7", 27},
        {"patch2147483647", INT32_MAX}, // clamped: higher numbers never wrap below lower ones
    };
    for (const Case& c : cases) {
        archive(std::string("kavrin/") + c.file, c.file);
    }
    ASSERT_EQ(start({}), 1);
    const std::vector<std::string> m = mounts();
    for (const Case& c : cases) {
        // Dir puts the path into the form that mounts() prints, with the same case and separators
        // as the mount list.
        Dir expected((std::string("kavrin/") + c.file).c_str(), DIR_FILE);
        const std::string entry = std::string(expected.text()) + "@" + std::to_string(c.priority);
        EXPECT_NE(std::find(m.begin(), m.end(), entry), m.end()) << entry << " in " << ::testing::PrintToString(m);
    }
}

// A named pipe in a base (a host's console, a list of bans) would hold the
// start for ever if it were opened to see whether it is an archive.
TEST_F(EngineMountTest, PipesInABaseAreSkippedWithALineNamingThem)
{
    // Four named pipes: three in the base and one given to -open. None of them is mounted, and
    // each gets a log line instead.
    archive("kavrin/data.muf", "D");
    PipeGuard pipes({tree_.path("kavrin/console"), tree_.path("kavrin/bans.txt"), tree_.path("kavrin/patch1"),
                     tree_.path("source")});
    ASSERT_TRUE(pipes.made());
    ASSERT_EQ(start({"-log", "-open", "source"}), 1);
    EXPECT_EQ(mounts(), (std::vector<std::string>{"kavrin\\@10", "kavrin\\data.muf@10", "@0"}));
    EXPECT_EQ(fsys->open("console", FSYS_TEXT), nullptr);
    const std::string text = log();
    for (const char* message : {"Kavrin: 'kavrin/console' is not a regular file: skipped",
                                "Kavrin: 'kavrin/bans.txt' is not a regular file: skipped",
                                "Kavrin: 'kavrin/patch1' is not a regular file: skipped",
                                "Kavrin: Can't open source 'source' !"}) {
        EXPECT_NE(text.find(message), std::string::npos) << message << "\n" << text;
    }
    // The guard must report no wait on its pipes, so start-up never blocked on one.
    EXPECT_FALSE(pipes.waited());
}
