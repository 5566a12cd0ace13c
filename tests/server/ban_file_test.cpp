// The writes of bans.txt when the disk fills up, while lines are added during
// a rewrite, and through a link to a file of another owner.
#include "server/ban_file.h"
#include "support/file_text.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// No file of this process grows past bytes while it lives: a disk that is
// full at exactly that length (the write is cut short there, as on a full
// disk, and fails with "File too large").
class FileSizeLimit {
public:
    explicit FileSizeLimit(uintmax_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit before_{};
    void (*handler_)(int) = SIG_DFL;
    bool set_ = false;
};

BanEntry entry_of(const char* text)
{
    BanEntry e;
    std::string why;
    EXPECT_TRUE(BanList::parse(text, &e, &why)) << text;
    return e;
}

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A ban whose line does not fit leaves the file as it was, at every length
// the disk may cut it: never "10.0.0.0/1" of "10.0.0.0/16" (half of all
// addresses at the next start), nor "10.1.2.3" of "10.1.2.34".
TEST(BanFile, ABanCutShortByAFullDiskLeavesTheFileAsItWas)
{
    scratch::ScratchDir folder{"ostrel_ban_file_test_"};
    const fs::path path = folder.root() / "bans.txt";
    const struct {
        const char* why;
        const char* before; // nullptr: no file
        const char* ban;
        std::string after; // once it fits
    } cases[] = {
        {"a prefix after a list", "1.2.3.4\n", "10.0.0.0/16", "1.2.3.4\n10.0.0.0/16\n"},
        {"an address after a list", "1.2.3.4\n", "10.1.2.34", "1.2.3.4\n10.1.2.34\n"},
        {"after a last line without its end", "# list", "10.0.0.0/16", "# list\n10.0.0.0/16\n"},
        {"in a file it makes", nullptr, "10.0.0.0/16", "10.0.0.0/16\n"},
    };
    for (const auto& k : cases) {
        const std::string before = k.before != nullptr ? k.before : "";
        // Every length short of the whole line, then the whole.
        for (size_t room = 0; room <= k.after.size() - before.size(); ++room) {
            SCOPED_TRACE(std::string(k.why) + ", room for " + std::to_string(room) + " bytes");
            fs::remove(path);
            if (k.before != nullptr) {
                write_bytes(path, before);
            }
            std::string answer;
            {
                FileSizeLimit full(before.size() + room);
                ASSERT_TRUE(full.set());
                answer = ban_file::append(path.string(), entry_of(k.ban));
            }
            if (room == k.after.size() - before.size()) {
                EXPECT_EQ(answer, "");
                EXPECT_EQ(read_file(path), k.after);
                continue;
            }
            EXPECT_NE(answer.find("Server: Can't write '" + path.string() + "' (File too large): this ban holds only"),
                      std::string::npos)
                << answer;
            EXPECT_EQ(fs::exists(path), k.before != nullptr);
            if (k.before != nullptr) {
                EXPECT_EQ(read_file(path), before);
            }
        }
    }

    // Through a link to a file that is not there: the file it made goes, the link stays.
    fs::remove(path);
    fs::create_symlink(folder.root() / "shared.txt", path);
    {
        FileSizeLimit full(4);
        ASSERT_TRUE(full.set());
        EXPECT_NE(ban_file::append(path.string(), entry_of("10.0.0.0/16")), "");
    }
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_FALSE(fs::exists(folder.root() / "shared.txt"));
}

// A rewrite that does not fit (its new file cut short) leaves the old file
// as it was, and nothing beside it.
TEST(BanFile, AnUnbanCutShortByAFullDiskLeavesTheFileAsItWas)
{
    scratch::ScratchDir folder{"ostrel_ban_file_test_"};
    const fs::path path = folder.root() / "bans.txt";
    std::string before;
    for (int i = 0; i < 4000; ++i) {
        before += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\n";
    }
    write_bytes(path, before);
    std::string answer;
    {
        FileSizeLimit full(before.size() / 2);
        ASSERT_TRUE(full.set());
        answer = ban_file::drop(path.string(), {entry_of("10.0.0.0")});
    }
    EXPECT_EQ(answer, "Server: Can't write '" + path.string() + "' (File too large)");
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(fs::exists(path.string() + ".new"));
}

// Lines added at the end while a rewrite runs (a Ban, another server's Ban
// in a shared list) are in the file it puts in place, after the lines it
// keeps; a line it takes out that comes back in the meantime stays.
TEST(BanFile, LinesAddedWhileARewriteRunsAreKept)
{
    scratch::ScratchDir folder{"ostrel_ban_file_test_"};
    const fs::path path = folder.root() / "bans.txt";
    // Over a block of the reads, so that the rewrite takes steps.
    std::string many;
    for (int i = 0; i < 90000; ++i) {
        many += "10." + std::to_string(i >> 16) + "." + std::to_string(i >> 8 & 0xFF) + "." + std::to_string(i & 0xFF) + "\n";
    }
    ASSERT_GT(many.size(), 1u << 20);
    const struct {
        const char* why;
        std::string before;
        std::vector<const char*> added; // while it runs
        std::string after;
    } cases[] = {
        {"a ban added", "1.1.1.1\n2.2.2.2\n", {"3.3.3.3"}, "2.2.2.2\n3.3.3.3\n"},
        {"the ban taken out, added again", "1.1.1.1\n2.2.2.2\n", {"1.1.1.1"}, "2.2.2.2\n1.1.1.1\n"},
        {"after a last line without its end", "1.1.1.1\n# end", {"3.3.3.3"}, "# end\n3.3.3.3\n"},
        {"the last line taken out, without its end", "2.2.2.2\n1.1.1.1", {"3.3.3.3"}, "2.2.2.2\n3.3.3.3\n"},
        {"in a long file", "1.1.1.1\n" + many, {"3.3.3.3", "4.4.4.4"}, many + "3.3.3.3\n4.4.4.4\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        write_bytes(path, k.before);
        ban_file::Rewrite rewrite(path.string(), {entry_of("1.1.1.1")});
        ASSERT_TRUE(rewrite.step() || k.before.size() < (1u << 20));
        for (const char* added : k.added) {
            ASSERT_EQ(ban_file::append(path.string(), entry_of(added)), "");
        }
        EXPECT_TRUE(rewrite.end()) << rewrite.failure();
        EXPECT_TRUE(read_file(path) == k.after) << read_file(path).substr(0, 200);
        EXPECT_FALSE(fs::exists(path.string() + ".new"));
    }
}

// A rewrite through a link writes the file the link names in its place:
// the link stays, and the file keeps its owner, group and mode (one list
// that several servers of other users share).
TEST(BanFile, ARewriteKeepsTheOwnerOfTheFileALinkNames)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can make a file of another owner";
    }
    scratch::ScratchDir folder{"ostrel_ban_file_test_"};
    const fs::path shared = folder.root() / "shared.txt";
    const fs::path link = folder.root() / "bans.txt";
    write_bytes(shared, "1.1.1.1\n2.2.2.2\n");
    ASSERT_EQ(chown(shared.c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0640), 0);
    fs::create_symlink(shared, link);
    EXPECT_EQ(ban_file::drop(link.string(), {entry_of("1.1.1.1")}), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(shared), "2.2.2.2\n");
    struct stat after = {};
    ASSERT_EQ(stat(shared.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// What a rewrite that was killed left beside the file is removed, and told;
// anything else there is left alone.
TEST(BanFile, ALeftoverOfAKilledRewriteIsRemoved)
{
    scratch::ScratchDir folder{"ostrel_ban_file_test_"};
    const fs::path path = folder.root() / "bans.txt";
    const std::string part = path.string() + ".new";
    EXPECT_EQ(ban_file::remove_leftover(path.string()), "") << "no file";
    write_bytes(path, "1.1.1.1\n");
    EXPECT_EQ(ban_file::remove_leftover(path.string()), "") << "no leftover";
    write_bytes(part, "1.1.");
    EXPECT_NE(ban_file::remove_leftover(path.string()).find("Server: Removed '" + part + "', left by a rewrite"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(part));
    fs::create_directory(part);
    EXPECT_EQ(ban_file::remove_leftover(path.string()), "") << "a folder of that name";
    EXPECT_TRUE(fs::is_directory(part));
    EXPECT_EQ(read_file(path), "1.1.1.1\n");
}

} // namespace
