// The addresses and prefixes of Ban and bans.txt: what is taken, what is
// refused, and which addresses a prefix holds.
#include "server/ban_file.h"
#include "server/ban_list.h"
#include "server/server_client.h"
#include "support/print_capture.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(bans.size(), 0u);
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
        EXPECT_EQ(static_cast<int>(bans.size()), k.entries);
        EXPECT_EQ(capture.contains(k.line), k.line[0] != '\0');
    }
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    capture.clear();
    EXPECT_FALSE(bans.load(path));
    EXPECT_TRUE(capture.contains("is not a file: no bans read"));
    EXPECT_EQ(bans.size(), 0u);
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A host's file is never written over with less than it held: large files
// are read whole, lines not taken go back as they were, and a file that
// could not be read is left alone.
TEST(BanList, ABanKeepsEveryLineTheFileHeld)
{
    PrintCapture capture;
    scratch::ScratchDir folder{"ostrel_bans_test_"};
    const std::string path = (folder.root() / "bans.txt").string();
    const auto address = [](uint32_t i) {
        return std::to_string(10 + (i >> 16)) + "." + std::to_string(i >> 8 & 0xFF) + "." + std::to_string(i & 0xFF) + ".1";
    };
    const struct {
        const char* why;
        uint32_t lines; // addresses, then the odd lines below
        size_t note;    // the length of a comment after each address
    } cases[] = {{"12,001 lines", 12001, 0}, {"over 4 MB", 44000, 90}};
    const std::string odd = std::string(300, '7') + "\nnot-an-address # kept\r\n\n";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        std::string bytes;
        const std::string note = k.note > 0 ? " # " + std::string(k.note, 'n') : "";
        for (uint32_t i = 0; i < k.lines; ++i) {
            bytes += address(i) + note + "\n";
        }
        bytes += odd;
        ASSERT_TRUE(k.lines < 20000 || bytes.size() > (4u << 20));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        BanList bans;
        ASSERT_TRUE(bans.load(path));
        EXPECT_EQ(bans.size(), k.lines);
        BanEntry entry;
        std::string why;
        ASSERT_TRUE(BanList::parse("192.168.7.0/24", &entry, &why));
        ASSERT_TRUE(bans.add(entry));
        ASSERT_EQ(ban_file::append(path, entry), "");
        EXPECT_EQ(read_all(path), bytes + "192.168.7.0/24\n");
        BanList again;
        ASSERT_TRUE(again.load(path));
        for (uint32_t i = 0; i < k.lines; i += 997) {
            ASSERT_TRUE(BanList::parse(address(i).c_str(), &entry, &why));
            EXPECT_TRUE(again.matches(entry.address)) << address(i);
        }
        EXPECT_TRUE(again.matches(0xC0A80763)) << "192.168.7.99";
        EXPECT_FALSE(again.matches(0xC0A80863)) << "192.168.8.99";
        EXPECT_TRUE(capture.contains("line " + std::to_string(k.lines + 1) + " is longer than 256 characters"));
        EXPECT_TRUE(capture.contains("line " + std::to_string(k.lines + 2) + ": 'not-an-address' is no IPv4 address"));
    }

    // Files it cannot read: a folder, and one far too large (sparse here).
    BanEntry entry;
    std::string why;
    ASSERT_TRUE(BanList::parse("1.2.3.4", &entry, &why));
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    const std::string huge = (folder.root() / "huge.txt").string();
    std::ofstream(huge, std::ios::binary) << "5.6.7.8\n";
    std::filesystem::resize_file(huge, 65u << 20);
    for (const std::string& p : {path, huge}) {
        capture.clear();
        BanList bans;
        EXPECT_FALSE(bans.load(p));
        EXPECT_TRUE(capture.contains("no bans read, and new bans hold only for this run")) << p;
        EXPECT_TRUE(bans.add(entry));
        EXPECT_TRUE(bans.matches(0x01020304)) << "the ban holds for this run";
        EXPECT_FALSE(bans.writable()) << p;
    }
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(std::filesystem::file_size(huge), 65u << 20);
}

// The writes of Ban and Unban: a line added at the end, or the file written
// again without the lines of one ban; through a symbolic link to the file it
// names (one list for several servers), the file's mode kept.
TEST(BanFile, WritesGoThroughALinkAndKeepTheFilesMode)
{
    namespace fs = std::filesystem;
    scratch::ScratchDir folder{"ostrel_bans_test_"};
    const fs::path shared = folder.root() / "shared.txt";
    const fs::path link = folder.root() / "bans.txt";
    fs::create_symlink(shared, link);
    BanEntry a;
    BanEntry b;
    std::string why;
    ASSERT_TRUE(BanList::parse("10.1.2.0/24", &a, &why));
    ASSERT_TRUE(BanList::parse("192.168.7.7", &b, &why));
    const struct {
        const char* why;
        std::string before;
        bool add;
        const BanEntry& entry;
        std::string after;
    } cases[] = {
        {"a ban makes the file", "", true, a, "10.1.2.0/24\n"},
        {"a ban after a last line without its end", "# list", true, b, "# list\n192.168.7.7\n"},
        {"an unban takes every line that names it, however written", "10.1.2.3/24 # x\n1.2.3.4\n10.1.2.0/24\n", false,
         a, "1.2.3.4\n"},
        {"an unban keeps comments, blanks and refused lines", "#c\n\n10.1.2.0/24\nnope\r\n" + std::string(300, '7'),
         false, a, "#c\n\nnope\r\n" + std::string(300, '7') + "\n"},
        {"an unban of what is not there leaves the file as it was", "1.2.3.4\n", false, b, "1.2.3.4\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        if (k.before.empty()) {
            fs::remove(shared);
        } else {
            std::ofstream(shared, std::ios::binary | std::ios::trunc) << k.before;
            fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        EXPECT_EQ(k.add ? ban_file::append(link.string(), k.entry) : ban_file::drop(link.string(), {k.entry}), "");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(read_all(shared.string()), k.after);
        if (!k.before.empty()) {
            EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        EXPECT_FALSE(fs::exists(shared.string() + ".new"));
    }
}

// A ban never makes the file grow past what a start reads: it would lose
// every ban at the next start.
TEST(BanFile, ABanIsNotWrittenPastTheBound)
{
    scratch::ScratchDir folder{"ostrel_bans_test_"};
    const std::string path = (folder.root() / "bans.txt").string();
    std::ofstream(path, std::ios::binary) << "5.6.7.8\n";
    std::filesystem::resize_file(path, BAN_FILE_MAX - 4); // sparse
    BanEntry entry;
    std::string why;
    ASSERT_TRUE(BanList::parse("1.2.3.4", &entry, &why));
    EXPECT_NE(ban_file::append(path, entry).find("would grow past 64 MB"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(path), BAN_FILE_MAX - 4);
}

// The list kept sorted in memory answers as a plain set of bans does, over
// random bans and unbans of addresses and prefixes, enough of them that its
// chunks split and empty.
TEST(BanList, MatchesAsASetOfBansDoes)
{
    BanList bans;
    std::vector<BanEntry> model;
    uint32_t seed = 90;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int step = 0; step < 16000; ++step) {
        const int prefix = static_cast<int>(next() >> 28) + 17; // 17-32
        const uint32_t mask = ~0u << (32 - prefix);
        BanEntry e{(0x0A000000u | (next() >> 16)) & mask, prefix};
        // Mostly bans at first, then mostly unbans of what is there.
        const bool adding = step < 10000 ? next() % 4 != 0 : next() % 4 == 0;
        if (!adding && !model.empty() && next() % 2 == 0) {
            e = model[next() % model.size()];
        }
        const bool there = std::find(model.begin(), model.end(), e) != model.end();
        if (adding) {
            EXPECT_EQ(bans.add(e), !there);
            if (!there) {
                model.push_back(e);
            }
        } else {
            EXPECT_EQ(bans.remove(e), there);
            std::erase(model, e);
        }
        const uint32_t probe = 0x0A000000u | (next() >> 16);
        const bool banned = std::any_of(model.begin(), model.end(), [probe](const BanEntry& m) {
            return (probe & ~0u << (32 - m.prefix)) == m.address;
        });
        ASSERT_EQ(bans.matches(probe), banned) << step;
    }
    ASSERT_EQ(bans.size(), model.size());
    for (size_t i = 1; i < bans.size(); ++i) {
        const BanEntry a = bans.entry(i - 1);
        const BanEntry b = bans.entry(i);
        EXPECT_TRUE(a.address < b.address || (a.address == b.address && a.prefix < b.prefix)) << "address order";
    }
}

// A file read at once takes the bans, and tells the lines, that its lines
// read one by one take and tell: over many random lines of every form, across
// the blocks the file is read in, the last without its '\n'. A list read from a
// file then changes as a set does, its chunks leaving the block they were read into.
TEST(BanList, AFileReadsAsItsLinesOneByOneDo)
{
    PrintCapture capture;
    scratch::ScratchDir folder{"ostrel_bans_test_"};
    const std::string path = (folder.root() / "bans.txt").string();
    const std::string forms[] = {
        "10.%.%.%",                // an address alone
        "%.%.%.%",                 // in any network
        "%.%.0.0/16",              // a prefix in any network
        "10.%.%.%\r",              // Windows line end
        "10.%.0.0/16",             // a prefix
        "10.%.%.7/24",             // bits past the prefix
        "  10.%.%.% # note",       // blanks and a comment
        "10.%.%.%#",               // a comment at once
        "\t10.%.%.%\t",            // tabs
        "",                        // blank
        "   ",                     // blanks only
        "# 10.%.%.%",              // commented out
        "10.%.%.%/33",             // no prefix length
        "10.%.%.%/",               // nothing after the slash
        "10.%.%.%/8x",             // something after the prefix
        "10.%.%.%x",               // something after the address
        "10.%.%",                  // three parts
        "010.%.%.%",               // leading zeros: taken
        "1000.%.%.%",              // four digits
        "10.%.%.256",              // a part too large
        "10.%.%.% 10.1.1.1",       // two addresses
        std::string("10.%.\0.%", 8), // a zero byte
        std::string(300, '9'),     // too long
    };
    uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<std::string> lines;
    size_t bytes = 0;
    while (bytes < (3u << 20)) { // three blocks and some
        std::string line;
        for (const char c : forms[next() % std::size(forms)]) {
            line += c == '%' ? std::to_string(next() >> 24) : std::string(1, c);
        }
        bytes += line.size() + 1;
        lines.push_back(std::move(line));
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    text.pop_back();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

    std::vector<uint64_t> model;
    std::vector<std::string> told;
    for (size_t i = 0; i < lines.size(); ++i) {
        BanEntry e;
        std::string why;
        const BanLine kind = BanList::read_line(lines[i], &e, &why);
        if (kind == BanLine::BAN) {
            model.push_back(uint64_t(e.address) << 8 | uint64_t(e.prefix));
        } else if (kind == BanLine::REFUSED) {
            told.push_back("line " + std::to_string(i + 1) + why);
        }
    }
    std::sort(model.begin(), model.end());
    model.erase(std::unique(model.begin(), model.end()), model.end());
    const auto same = [&](const BanList& bans) {
        ASSERT_EQ(bans.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
            const BanEntry e = bans.entry(i);
            ASSERT_EQ(uint64_t(e.address) << 8 | uint64_t(e.prefix), model[i]) << i;
        }
    };

    BanList bans;
    ASSERT_TRUE(bans.load(path));
    same(bans);
    ASSERT_GT(told.size(), 10u);
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(capture.contains(told[i]), i < 10) << told[i];
    }
    EXPECT_TRUE(capture.contains(std::to_string(told.size() - 10) + " more lines not taken"));

    for (size_t i = 0; i < model.size(); i += 3) {
        ASSERT_TRUE(bans.remove({static_cast<uint32_t>(model[i] >> 8), static_cast<int>(model[i] & 0xFF)}));
    }
    for (size_t i = 0; i < model.size(); i += 3) {
        model[i] = 0;
    }
    std::erase(model, uint64_t{0});
    for (int i = 0; i < 5000; ++i) {
        const BanEntry e{0x0B000000u | (next() >> 8), 32};
        const uint64_t k = uint64_t(e.address) << 8 | 32u;
        const bool there = std::binary_search(model.begin(), model.end(), k);
        ASSERT_EQ(bans.add(e), !there);
        model.insert(std::lower_bound(model.begin(), model.end(), k), k);
        model.erase(std::unique(model.begin(), model.end()), model.end());
    }
    same(bans);
    EXPECT_TRUE(bans.matches(static_cast<uint32_t>(model.back() >> 8)));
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
