// Whole lines from a pipe, read without blocking: a line waits for its end,
// the end of the input is remembered and its last unended line still comes.
#include "host/host_input_lines.h"
#include "host/host_wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Owns both ends of a pipe. The write end can be closed early so that the reader sees the end of
// input. If pipe() fails, both descriptors stay -1 and nothing is ever closed.
class Pipe {
public:
    Pipe() { ok_ = pipe(fds_) == 0; }
    ~Pipe()
    {
        // close_writer() sets the write descriptor to -1, so a test that has already closed it is
        // not closed twice here.
        close_writer();
        if (ok_) {
            close(fds_[0]);
        }
    }
    bool ok() const { return ok_; }
    int reader() const { return fds_[0]; }
    // A short write fails the test. The ASSERT returns from this helper only, so the test body
    // carries on.
    void write_text(const std::string& text) { ASSERT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void close_writer()
    {
        if (ok_ && fds_[1] >= 0) {
            close(fds_[1]);
            fds_[1] = -1;
        }
    }

private:
    int fds_[2] = {-1, -1};
    bool ok_ = false;
};

// Takes lines until take() refuses. The cap of 100 keeps a take() that never stops returning lines
// from hanging the test.
std::vector<std::string> take_all(host::InputLines& lines)
{
    std::vector<std::string> taken;
    std::string line;
    for (int i = 0; i < 100 && lines.take(line); ++i) {
        taken.push_back(line);
    }
    return taken;
}

TEST(InputLines, GivesWholeLinesAndKeepsAPartOneForItsEnd)
{
    Pipe p;
    ASSERT_TRUE(p.ok());
    host::InputLines lines(p.reader());
    EXPECT_TRUE(lines.pump()) << "an empty pipe does not block and has not ended";
    EXPECT_TRUE(take_all(lines).empty());

    // "Stat" has no line end yet, so it is held back. The next write completes it as "Status",
    // with the \r before the \n dropped, and the bare \n after it comes as an empty line.
    p.write_text("Map demo\nStat");
    EXPECT_TRUE(lines.pump());
    EXPECT_EQ(take_all(lines), std::vector<std::string>{"Map demo"});
    p.write_text("us\r\n\nQuit\n");
    EXPECT_TRUE(lines.pump());
    EXPECT_EQ(take_all(lines), (std::vector<std::string>{"Status", "", "Quit"}));
    EXPECT_FALSE(lines.ended());
    EXPECT_EQ(lines.fd(), p.reader());
}

TEST(InputLines, TheEndIsRememberedAndItsLastLineComes)
{
    Pipe p;
    ASSERT_TRUE(p.ok());
    host::InputLines lines(p.reader());
    p.write_text("Echo last");
    p.close_writer();
    // The text and then the end of file may each need a pump. Ten pumps bound the loop if the end
    // is never seen.
    for (int i = 0; i < 10 && !lines.ended(); ++i) {
        (void)lines.pump();
    }
    EXPECT_TRUE(lines.ended());
    EXPECT_EQ(take_all(lines), std::vector<std::string>{"Echo last"});
    EXPECT_FALSE(lines.pump()) << "pumped again after the end";
    EXPECT_EQ(lines.fd(), -1) << "an ended input is no longer waited on";
}

TEST(InputLines, ALineLongerThanTheLimitIsRefusedUpToItsEnd)
{
    // Each case: what is written, in pieces pumped one by one, and the lines
    // that come. The tail of a long line must never come as a line.
    const std::string longest(host::INPUT_LINE_MAX, 'a');
    // Together with "Echo ", over is INPUT_LINE_MAX + 5 characters: already over the limit with no
    // line end in sight. A refused length counts the characters up to the line end, without the \r
    // or \n. "one over" gives MAX + 1, the same write's "Quit" gives over.size() + 4, and the
    // later "AAAA" plus "Quit" gives over.size() + 8.
    const std::string over = "Echo " + std::string(host::INPUT_LINE_MAX, 'A');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        std::vector<size_t> refused; // their lengths
    } cases[] = {
        {"the longest line taken", {longest + "\r\nEcho b\n"}, {longest, "Echo b"}, {}},
        {"one over", {longest + "a\r\nEcho b\n"}, {"Echo b"}, {host::INPUT_LINE_MAX + 1}},
        {"one over, tail on the same write", {over + "Quit\nEcho b\n"}, {"Echo b"}, {over.size() + 4}},
        {"its end comes in a later write", {over, "AAAA", "Quit\nEcho b\n"}, {"Echo b"}, {over.size() + 8}},
        {"two long lines in a row", {over + "\n" + over + "\nEcho c\n"}, {"Echo c"}, {over.size(), over.size()}},
    };
    for (const Case& c : cases) {
        Pipe p;
        ASSERT_TRUE(p.ok());
        host::InputLines lines(p.reader());
        std::vector<std::string> taken;
        for (const std::string& piece : c.pieces) {
            p.write_text(piece);
            // Several pumps per piece let all of a piece be read before its lines are taken.
            for (int i = 0; i < 10; ++i) {
                (void)lines.pump();
            }
            const std::vector<std::string> some = take_all(lines);
            taken.insert(taken.end(), some.begin(), some.end());
        }
        EXPECT_EQ(taken, c.lines) << c.what;
        // take_refused() hands over the refused lengths and clears them, as the next line checks.
        EXPECT_EQ(lines.take_refused(), c.refused) << c.what;
        EXPECT_TRUE(lines.take_refused().empty()) << c.what;
    }
}

TEST(WaitForInput, WakesForADescriptorThatCanBeRead)
{
    Pipe p;
    ASSERT_TRUE(p.ok());
    // A -1 entry sits beside the pipe, and the test expects it not to keep the wait from waking
    // for the pipe. A time-out of 0.0 only looks, without sleeping.
    const int fds[] = {-1, p.reader()};
    EXPECT_FALSE(host::wait_for_input(fds, 2, 0.0)) << "nothing to read yet";
    p.write_text("x");
    // Bounded by the time-out should it not wake: the answer tells which.
    EXPECT_TRUE(host::wait_for_input(fds, 2, 5.0));
    EXPECT_FALSE(host::wait_for_input(nullptr, 0, 0.001)) << "with nothing to wait on it only sleeps";
}

} // namespace
