// The addresses and prefixes of Ban and bans.txt: what is taken, what is
// refused, and which addresses a prefix holds.
#include "server/ban_list.h"
#include "server/server_client.h"
#include "support/print_capture.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(BanList, AddressesAndPrefixes)
{
    const struct {
        const char* text;
        bool taken;
        const char* shown; // as BanList::text gives it back
    } cases[] = {
        {"192.168.1.20", true, "192.168.1.20"},
        {"10.1.2.0/24", true, "10.1.2.0/24"},
        {"10.1.2.3/24 (bits past the prefix are cleared)", false, ""},
        {"10.1.2.3/24", true, "10.1.2.0/24"},
        {"0.0.0.0/0", true, "0.0.0.0/0"},
        {"255.255.255.255/32", true, "255.255.255.255"},
        {"", false, ""},
        {"10.1.2", false, ""},
        {"10.1.2.3.", false, ""},
        {"10.1.2.3.4", false, ""},
        {"1..2.3", false, ""},
        {"256.1.1.1", false, ""},
        {"1000.1.1.1", false, ""},
        {"+1.2.3.4", false, ""},
        {" 1.2.3.4", false, ""},
        {"1.2.3.4 ", false, ""},
        {"1.2.3.4/", false, ""},
        {"1.2.3.4/33", false, ""},
        {"1.2.3.4/-1", false, ""},
        {"1.2.3.4/008", false, ""},
        {"localhost", false, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        BanEntry e;
        std::string why;
        EXPECT_EQ(BanList::parse(k.text, &e, &why), k.taken);
        if (k.taken) {
            EXPECT_EQ(BanList::text(e), k.shown);
        } else {
            EXPECT_NE(why.find(k.text), std::string::npos) << why; // the line names what was typed
        }
    }
}

TEST(BanList, APrefixHoldsExactlyItsAddresses)
{
    BanList bans;
    BanEntry e;
    std::string why;
    ASSERT_TRUE(BanList::parse("10.1.2.0/23", &e, &why));
    EXPECT_TRUE(bans.add(e));
    EXPECT_FALSE(bans.add(e));
    ASSERT_TRUE(BanList::parse("192.168.1.20", &e, &why));
    EXPECT_TRUE(bans.add(e));
    const struct {
        uint32_t address;
        bool banned;
    } cases[] = {
        {0x0A010200u, true},  {0x0A0103FFu, true},  {0x0A0101FFu, false}, {0x0A010400u, false},
        {0xC0A80114u, true},  {0xC0A80115u, false}, {0xC0A80113u, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(bans.matches(k.address), k.banned) << std::hex << k.address;
    }
    EXPECT_TRUE(bans.remove(e));
    EXPECT_FALSE(bans.remove(e));
    EXPECT_FALSE(bans.matches(0xC0A80114u));
}

// Files a host may leave there by mistake: each is told, and nothing of
// what is no address becomes a ban, nor takes the line after it.
TEST(BanList, OddFilesAreToldAndReadNoFurtherThanTheyShould)
{
    PrintCapture capture;
    scratch::ScratchDir folder{"ostrel_bans_test_"};
    const std::string path = (folder.root() / "bans.txt").string();
    BanList bans;
    EXPECT_TRUE(bans.load(path)); // none: no bans
    EXPECT_TRUE(bans.entries().empty());
    const struct {
        const char* why;
        std::string bytes;
        int entries;
        const char* line;
    } cases[] = {
        {"a zero byte in an address", std::string("1.2.3.4\0junk\n5.6.7.8\n", 21), 1, "line 1 holds a zero byte"},
        {"a line too long, then an address", std::string(300, '1') + "\n5.6.7.8\n", 1,
         "line 1 is longer than 256 characters"},
        {"Windows line ends", "1.2.3.4\r\n5.6.7.0/24\r\n", 2, ""},
        {"the same twice", "1.2.3.4\n1.2.3.4 # again\n", 1, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        capture.clear();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << k.bytes;
        EXPECT_TRUE(bans.load(path));
        EXPECT_EQ(static_cast<int>(bans.entries().size()), k.entries);
        EXPECT_EQ(capture.contains(k.line), k.line[0] != '\0');
    }
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    capture.clear();
    EXPECT_FALSE(bans.load(path));
    EXPECT_TRUE(capture.contains("is not a file: no bans read"));
    EXPECT_TRUE(bans.entries().empty());
}

// The share of resent reliable datagrams counts the last minute only.
TEST(ResendWindow, CountsTheLastMinute)
{
    ResendWindow w;
    EXPECT_LT(w.share(0.0, 0, 0), 0.0); // nothing sent
    // A bad first minute (half resent), then a clean one.
    int64_t sends = 0;
    int64_t resends = 0;
    for (int t = 0; t <= 120; ++t) {
        w.sample(t, sends, resends);
        if (t == 60) {
            EXPECT_NEAR(w.share(t, sends, resends), 0.5, 0.01);
        }
        sends += 10;
        resends += t < 60 ? 5 : 0;
    }
    EXPECT_DOUBLE_EQ(w.share(121.0, sends, resends), 0.0);
}

} // namespace
