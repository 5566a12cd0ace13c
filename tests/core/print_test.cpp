#include "core/config_variable.h"
#include "core/log_file.h"
#include "core/print.h"
#include "core/stand_in.h"
#include "support/print_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string read_file(const char* name)
{
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A variable list and a log for the duration of a test. The log is named
// after the test: tests of one binary run in parallel in one folder.
class PrintFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_name_ = std::string("print_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        print_reset();
        print_init();
        cvar_list = new ConfigVariableList;
        log_file = new LogFile;
        ASSERT_EQ(log_file->open(1, log_name_.c_str(), nullptr), 1);
    }
    void TearDown() override
    {
        release_print_filters();
        delete log_file;
        delete cvar_list;
        std::remove(log_name_.c_str());
        print_reset();
        print_init();
    }
    const char* log_name() const { return log_name_.c_str(); }

private:
    std::string log_name_;
};

} // namespace

TEST_F(PrintFixture, FiltersChooseStreamsByLetter)
{
    PrintCapture capture;
    update_print_filters();
    cvar_list->find("Print_Filter")->set_string("de");
    cvar_list->find("Log_Filter")->set_string("");
    for (int s = 0; s < 7; ++s) {
        print_format(s, "line %d", s);
    }
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].stream, 3);
    EXPECT_EQ(capture.lines()[0].text, "Error: line 3");
    EXPECT_EQ(capture.lines()[1].stream, 4);
    EXPECT_EQ(capture.lines()[1].text, "Debug: line 4");
    log_file->close();
    EXPECT_EQ(read_file(log_name()), "-------------------------------------------------------\n\n");
}

TEST_F(PrintFixture, DefaultFiltersGiveTheInitialMasks)
{
    const uint32_t expected[7] = {1, 3, 3, 3, 0, 0, 2};
    cvar_list->link(CVTYPE_STRING, 0, "Print_Filter", "x", 0)->set_string("mMwe");
    update_print_filters(); // links the existing variables, then recomputes
    for (int s = 0; s < 7; ++s) {
        EXPECT_EQ(stream_mask(s), expected[s]) << s;
    }
}

TEST_F(PrintFixture, ErrorLinesAreFlushedAtOnce)
{
    PrintCapture capture;
    print_string(P_ERROR, "disk on fire");
    print_string(P_LOG, "quiet note");
    // Only the error line is guaranteed on disk before close.
    EXPECT_NE(read_file(log_name()).find("Error: disk on fire\n"), std::string::npos);
    EXPECT_EQ(capture.count("quiet note"), 0); // stream 6 is log-only
    log_file->close();
    EXPECT_NE(read_file(log_name()).find("Log: quiet note\n"), std::string::npos);
}

// Before the console takes over, and in the tools: error lines go to
// standard error, once, and the other lines to standard output.
TEST(Print, DefaultHandlerSendsErrorLinesToStandardError)
{
    print_reset();
    print_init();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (int s = P_MESSAGE; s <= P_ERROR; ++s) {
        print_format(s, "line %d", s);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "line 0\nline 1\nWarning: line 2\n");
    EXPECT_EQ(err, "Error: line 3\n");
}

TEST(Print, TrailingNewlinesAreRemoved)
{
    EXPECT_STREQ(format_temp("two%s", "\n\n"), "two");
    EXPECT_STREQ(format_temp("\n\n\n"), "");
    EXPECT_STREQ(format_temp("in\nside\n"), "in\nside");
}

namespace {
// A text that fills the whole ring leaves the write position at its start.
void rewind_ring() { format_temp("%s", std::string(PRINT_RING_SIZE - 1, '.').c_str()); }
} // namespace

TEST(Print, RingWrapsAndOverwritesOldTexts)
{
    rewind_ring();
    const std::string big(700, 'a');
    const char* first = format_temp("%s", big.c_str());
    const char* second = format_temp("%s", big.c_str());
    EXPECT_EQ(second, first + 701);
    const char* third = format_temp("%s", std::string(700, 'b').c_str()); // no room left: wraps
    EXPECT_EQ(third, first);
    EXPECT_EQ(std::string(first), std::string(700, 'b'));
}

// The new text wraps to the start of the ring, where its own argument lies.
TEST(Print, TextFormattedFromTheRingSurvivesTheWrap)
{
    const std::string body(1000, 'a');
    rewind_ring();
    const char* const earlier = format_temp("%s", body.c_str());
    EXPECT_EQ(std::string(format_temp("<%s>", earlier)), "<" + body + ">");

    PrintCapture capture;
    rewind_ring();
    print_format(P_WARNING, "%s", body.c_str()); // the prefixed line is made from this one
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "Warning: " + body);
}

TEST(Print, OverlongTextIsCutToTheRing)
{
    const std::string huge(5000, 'z');
    const std::string got = format_temp("%s", huge.c_str());
    EXPECT_EQ(got.size(), static_cast<size_t>(PRINT_RING_SIZE - 1));
    EXPECT_STREQ(format_temp("after"), "after");
}

TEST(Print, TaggedLinesNeedAHookAndLeaveTheRingAlone)
{
    set_tagged_hook(nullptr, 0);
    rewind_ring();
    const char* before = format_temp("x");
    print_tagged(make_tag("FPS0"), "%s", std::string(200, 'q').c_str());
    const char* after = format_temp("y");
    EXPECT_EQ(after, before + 2);

    struct Seen {
        uint32_t tag = 0;
        std::string text;
    } seen;
    set_tagged_hook([](uint32_t tag, const char* text, uintptr_t c) {
        reinterpret_cast<Seen*>(c)->tag = tag;
        reinterpret_cast<Seen*>(c)->text = text;
    }, reinterpret_cast<uintptr_t>(&seen));
    print_tagged(make_tag("FPS1"), "FPS: %.1f", 60.0);
    set_tagged_hook(nullptr, 0);
    EXPECT_EQ(seen.tag, 0x31535046u); // "FPS1", first character lowest
    EXPECT_EQ(seen.text, "FPS: 60.0");
}

TEST(Print, StreamsWithoutHandlerOrMaskAreOff)
{
    PrintCapture capture;
    set_stream_handler(P_MESSAGE, nullptr, 0);
    print_string(P_MESSAGE, "gone");
    set_stream_mask(P_IMPORTANT, 0);
    print_string(P_IMPORTANT, "gone too");
    print_string(P_WARNING, "kept");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "Warning: kept");
    print_init();
}

TEST(Print, PrefixIsCutTo31Characters)
{
    PrintCapture capture;
    set_stream_prefix(7, std::string(40, 'p').c_str());
    set_stream_mask(7, P_SHOW);
    print_string(7, "!");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, std::string(31, 'p') + "!");
    print_init();
}

TEST(LogFile, OpenWritesHeaderAndModeZeroOnlyCloses)
{
    LogFile log;
    ASSERT_EQ(log.open(1, "logfile_test.log", "*** Kavrin started, %s ***\n"), 1);
    log.write_line("hello", 0);
    EXPECT_EQ(log.open(0, nullptr, nullptr), 1);
    EXPECT_FALSE(log.is_open());
    const std::string text = read_file("logfile_test.log");
    EXPECT_EQ(text.rfind("*** Kavrin started, ", 0), 0u);
    EXPECT_NE(text.find(" ***\nhello\n-------------------------------------------------------\n\n"), std::string::npos);
    ASSERT_EQ(log.open(2, "logfile_test.log", nullptr), 1);
    log.write_line("more", LOG_FLUSH);
    log.close();
    EXPECT_NE(read_file("logfile_test.log").find("\n\nmore\n---"), std::string::npos);
    std::remove("logfile_test.log");
}

TEST(LogFile, UnopenableFileFails)
{
    LogFile log;
    EXPECT_EQ(log.open(1, "no/such/dir/x.log", nullptr), 0);
    EXPECT_FALSE(log.is_open());
}

TEST(PrintDeath, BadStreamStopsTheProgram)
{
    EXPECT_EXIT(print_string(16, "x"), ::testing::ExitedWithCode(1), "Assertion failed");
}

// A text from outside shows each control character by a caret pair wherever
// the line is written, in the log as on the screen, while stand-ins are in
// scope; the text itself is not changed, and other lines are written as they are.
TEST_F(PrintFixture, StandInsShowControlCharactersInTheLogAndOnTheScreen)
{
    PrintCapture capture;
    const char* const name = "x\nError: FORGED \x1b[31mRED\x7f\t\x01\x1f";
    const std::string shown = "x^JError: FORGED ^[[31mRED^?^I^A^_";
    print_shown(P_ERROR, "Server: Client %s joined", name);
    {
        const ScopedStandIns outer;
        const ScopedStandIns inner;
        print_format(P_WARNING, "%s", name);
    }
    {
        const ScopedStandIns off(false);
        print_format(P_ERROR, "line one\nline two");
    }
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[0].text, "Error: Server: Client " + shown + " joined");
    EXPECT_EQ(capture.lines()[1].text, "Warning: " + shown);
    EXPECT_EQ(capture.lines()[2].text, "Error: line one\nline two");
    log_file->close();
    const std::string log = read_file(log_name());
    EXPECT_NE(log.find("Error: Server: Client " + shown + " joined\nWarning: " + shown + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find("\nError: FORGED"), std::string::npos);
}

TEST(StandIn, CopiesAreCutBetweenPairs)
{
    char out[6];
    stand_in_copy(out, sizeof out, "ab\ncd");
    EXPECT_STREQ(out, "ab^Jc");
    stand_in_copy(out, sizeof out, "abcd\n");
    EXPECT_STREQ(out, "abcd") << "a pair that does not fit is left out whole";
    EXPECT_TRUE(has_control("a\x7f"));
    EXPECT_FALSE(has_control("plain ~ text"));
}

TEST(StandIn, InvalidUtf8AndItsControlsBecomeReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        const char* text;
        std::string shown;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xE9z", "a" + r + "z"},                       // a Latin-1 byte
        {"\xC2\x9B" "2J", r + r + "2J"},                // C1 CSI in its UTF-8 form
        {"\xC0\xAF", r + r},                             // an overlong slash
        {"\xED\xA0\x80", r + r + r},                    // a surrogate
        {"\xE2\x82", r + r},                             // cut short at the end
        {"\xF4\x90\x80\x80", r + r + r + r},           // past U+10FFFF
        {"x\x1b[0m\xFF", "x^[[0m" + r},
    };
    for (const auto& c : cases) {
        char out[64];
        stand_in_copy(out, sizeof out, c.text);
        EXPECT_EQ(std::string(out), c.shown) << c.text;
        EXPECT_EQ(needs_stand_ins(c.text), c.shown != c.text) << c.text;
    }
    char small[6];
    stand_in_copy(small, sizeof small, "ab\xE9\xE9");
    EXPECT_EQ(std::string(small), "ab" + r) << "a replacement that does not fit is left out whole";
    stand_in_copy(small, sizeof small, "abc\xE2\x82\xAC");
    EXPECT_EQ(std::string(small), "abc") << "a character is never cut";
}

// Characters that reorder, hide or break the reader's line are shown by their
// code; their neighbours among the same three-byte forms pass.
TEST(StandIn, DirectionAndSeparatorCharactersShowTheirCode)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"a\xE2\x80\x8E" "b", "a<U+200E>b"},          // left-to-right mark
        {"\xE2\x80\x8F", "<U+200F>"},                 // right-to-left mark
        {"\xE2\x80\xAA", "<U+202A>"},                 // embedding, first of its row
        {"evil\xE2\x80\xAEgnp.exe", "evil<U+202E>gnp.exe"}, // right-to-left override
        {"\xE2\x81\xA6x\xE2\x81\xA9", "<U+2066>x<U+2069>"}, // isolates
        {"\xE2\x80\xA8\xE2\x80\xA9", "<U+2028><U+2029>"},   // line and paragraph separators
        {"\xEF\xBB\xBFname", "<U+FEFF>name"},         // zero-width no-break space
        {"\xE2\x80\x8D", "\xE2\x80\x8D"},             // U+200D joins emoji: kept
        {"\xE2\x80\xAF", "\xE2\x80\xAF"},             // U+202F narrow no-break space: kept
        {"\xE2\x81\xA5", "\xE2\x81\xA5"},             // U+2065 unassigned: kept
        {"\xE2\x81\xAA", "\xE2\x81\xAA"},             // U+206A: kept
    };
    for (const auto& c : cases) {
        char out[64];
        stand_in_copy(out, sizeof out, c.text);
        EXPECT_EQ(std::string(out), c.shown) << c.shown;
        EXPECT_EQ(needs_stand_ins(c.text), std::string(c.shown) != c.text) << c.shown;
    }
    char small[10];
    stand_in_copy(small, sizeof small, "a\xE2\x80\xAE");
    EXPECT_EQ(std::string(small), "a<U+202E>");
    stand_in_copy(small, sizeof small, "ab\xE2\x80\xAE");
    EXPECT_EQ(std::string(small), "ab") << "a stand-in that does not fit is left out whole";
}

// A copy sees every line of the streams 0 to 3 printed in its scope, without
// the stream's prefix, also where this program hides the stream or a gate
// holds the line back; not the debugging streams, nor what the gate itself
// prints. The host's line is the one it would be without the copy.
TEST_F(PrintFixture, ACopySeesTheLinesAFarEndReads)
{
    PrintCapture capture;
    set_stream_mask(P_MESSAGE, 0);
    using Copied = std::vector<std::pair<int, std::string>>;
    Copied copied;
    const PrintCopy copy = [](int stream, const char* text, uintptr_t context) {
        reinterpret_cast<Copied*>(context)->emplace_back(stream, text);
        print_string(P_ERROR, "printed by the copy");
    };
    // Holds every warning, and says so.
    const PrintGate gate = [](int stream, uintptr_t) {
        if (stream != P_WARNING) {
            return true;
        }
        print_string(P_IMPORTANT, "held by the gate");
        return false;
    };
    {
        const ScopedPrintCopy scope(copy, reinterpret_cast<uintptr_t>(&copied));
        const ScopedPrintGate gated(gate, 0);
        print_format(P_MESSAGE, "hidden %d", 1);
        print_string(P_WARNING, "held");
        print_format(P_ERROR, "%s", "error");
        print_string(P_DEBUG, "debug");
        print_format(P_IMPORTANT, "two\nlines");
    }
    print_string(P_ERROR, "after");
    EXPECT_EQ(copied,
              (Copied{{P_MESSAGE, "hidden 1"}, {P_WARNING, "held"}, {P_ERROR, "error"}, {P_IMPORTANT, "two\nlines"}}));
    std::vector<std::string> shown;
    for (const PrintCapture::Line& l : capture.lines()) {
        shown.push_back(l.text);
    }
    const std::string by_copy = "Error: printed by the copy";
    EXPECT_EQ(shown, (std::vector<std::string>{by_copy, "held by the gate", by_copy, by_copy, "Error: error", by_copy,
                                               "two\nlines", "Error: after"}));
}
