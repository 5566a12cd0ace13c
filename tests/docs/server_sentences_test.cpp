// The guide's sentences about the server, each held by what the server does
// with a small game: when "config/kcmos.bin" is written (base.md), what a
// bad save name gets, how long a name may be and which names are the map's
// own (saving.md), that an object destroyed before its body is no carrier's
// error (builtins.md), that the class of scripts.md's example
// loads after a save while a label without "@" does not (scripts.md), which
// create_ builtins answer an id for a file that is not there (builtins.md,
// tutorial.md), and which cells of `@get_node_info`'s record the script
// fills (builtins.md), and which angle art.md's example of turning a model
// sets.
#include "page_tables.h"
#include "tests/server/builtin_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

namespace {

class ServerSentences : public BuiltinTexts {
protected:
    void SetUp() override
    {
        // The base SetUp can fail fatally, and without this assert the steps below would run on a
        // fixture that never started.
        ASSERT_NO_FATAL_FAILURE(BuiltinTexts::SetUp());
        // The server writes under the base that "Base" names: the scratch tree.
        tree.enter();
        // This comes after tree.enter(), so the "." given here is read once the scratch tree has
        // been entered.
        variables.link(CVTYPE_STRING, 0, "Base", ".", 0);
    }
    // The added newline ends the command line, and exec_buffer runs what was queued at once, so
    // the next line of a test already sees the command's output.
    void console(const std::string& text)
    {
        server.cmd->add_text((text + "\n").c_str());
        server.cmd->exec_buffer();
    }
};

// Each char goes through unsigned char, because std::toupper on a negative char value is
// undefined; for example "bsp" becomes "BSP".
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The first text in double quotes that follows `after` on the page.
std::string quoted_after(const std::string& page, const std::string& after)
{
    // npos passes down the three finds, so a missing `after`, opening quote or closing quote gives
    // an empty string; for `gets "X" here` the result is X.
    const size_t at = page.find(after);
    const size_t a = at == std::string::npos ? at : page.find('"', at + after.size());
    const size_t b = a == std::string::npos ? a : page.find('"', a + 1);
    return b == std::string::npos ? std::string() : page.substr(a + 1, b - a - 1);
}

TEST_F(ServerSentences, ThePersistentBlockIsWrittenWhenTheMapStops)
{
    const std::string page = docs::read_page("base.md");
    // The table row is matched word for word, so a reworded row fails here before the server is
    // started.
    ASSERT_NE(page.find("\"config/kcmos.bin\" | the scripts' persistent block (`@get_cmos`), when the map stops"),
              std::string::npos);
    ASSERT_NO_FATAL_FAILURE(start_world());
    // The server is only started here, so this check shows the file is not written at the map's
    // start.
    EXPECT_FALSE(std::filesystem::exists(tree.path("config/kcmos.bin"))) << "not at the map's start";
    console("CloseMap");
    EXPECT_TRUE(std::filesystem::exists(tree.path("config/kcmos.bin"))) << "at its stop";
}

TEST_F(ServerSentences, ABadSaveNameGetsTheMessageThePageQuotes)
{
    // The message is taken from the page and then asserted against the literal, so the page and
    // the server's text must both change together.
    const std::string message = quoted_after(docs::read_page("saving.md"), "`Save ../bad` gets");
    ASSERT_EQ(message, "Server: '../bad' is not a plain name");
    ASSERT_NO_FATAL_FAILURE(start_world());
    console("Save ../bad");
    EXPECT_TRUE(capture.contains(message)) << printed();
    // No "Saving game" line means the refusal comes before any save begins.
    EXPECT_FALSE(capture.contains("Saving game"));
}

// A game whose archive says that it ran.
const char* const SAYING_ARCHIVE = R"(
.global spawnclient, archive
.code
.func spawnclient, 8
    push 1
    ret1
.func archive, 8
    push archived
    push 0
    callnative @@print, 8
    ret
.rodata
archived: .string "archived"
)";

// saving.md's bound of a save's path, and what it leaves for the map "first":
// a name at the bound saves and loads with no error, one longer and the name
// "." are refused before the game's archive runs, the longer one with the bound.
TEST_F(ServerSentences, ASaveNameUpToThePagesBoundSavesAndLoadsALongerOneIsRefusedFirst)
{
    std::string page = docs::read_page("saving.md");
    // Newlines become spaces so that a sentence wrapped across lines of the page still matches the
    // sscanf format as one run of text.
    std::replace(page.begin(), page.end(), '\n', ' ');
    int bound = 0;
    int first = 0;
    const size_t at = page.find("holds at most ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(page.c_str() + at, "holds at most %d characters (for the map \"first\", a NAME of up to %d)",
                          &bound, &first),
              2);
    // "maps/first/" is 11 characters, so for a bound of 64 the page must give 53 for the map
    // "first".
    EXPECT_EQ(first, bound - static_cast<int>(std::strlen("maps/first/")));
    const std::string too_long = quoted_after(page, "a name too long gets");
    ASSERT_NE(too_long.find("holds at most " + std::to_string(bound) + " characters"), std::string::npos) << too_long;
    // Only the tail from "' is too long" is kept, so the expected refusal does not depend on which
    // name the page quoted.
    const std::string refusal = too_long.substr(too_long.find("' is too long"));

    ASSERT_NO_FATAL_FAILURE(start_world(SAYING_ARCHIVE));
    // The name fills the bound exactly once "maps/snake/" (11 characters) is put before it; a
    // bound of 64 gives 53 'a's.
    const std::string longest(static_cast<size_t>(bound) - std::strlen("maps/snake/"), 'a');
    // Clearing the capture first means only the output of this save and load is checked.
    capture.clear();
    console("Save " + longest);
    EXPECT_TRUE(capture.contains("Saving game into 'maps/snake/" + longest + "'...")) << printed();
    console("Load snake " + longest);
    EXPECT_TRUE((server.world_flags & SWF_READY) == SWF_READY) << printed();
    EXPECT_FALSE(capture.contains("Can't load")) << printed();
    // Every line printed during the save and the load is checked, so any line on the error stream
    // fails the test.
    for (const PrintCapture::Line& l : capture.lines()) {
        EXPECT_NE(l.stream, P_ERROR) << l.text;
    }
    struct Case {
        const char* why;
        std::string command;
        std::string message;
    };
    const Case cases[] = {
        {"a save's name one longer", "Save " + longest + "b", refusal},
        {"a load's name one longer", "Load snake " + longest + "b", refusal},
        {"the folder itself", "Save .", "Server: '.' is not a plain name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        capture.clear();
        console(c.command);
        EXPECT_TRUE(capture.contains(c.message)) << printed();
        // Only SAYING_ARCHIVE's archive function prints "archived", so its absence shows each
        // refusal came before the game's archive ran.
        EXPECT_FALSE(capture.contains("archived")) << "the archive ran";
        EXPECT_FALSE(capture.contains("Saving game"));
        // A refused command must leave the running map ready.
        EXPECT_TRUE((server.world_flags & SWF_READY) == SWF_READY) << "the running map stays";
    }
}

// scripts.md's class example: the lines from ".class" to ".endclass".
std::string class_example()
{
    // The lines are collected from the first line that starts with ".class " up to ".endclass",
    // each trimmed and cut at ';'. With no ".class" line the result is empty, and with no
    // ".endclass" the collection runs to the page's end.
    std::istringstream in(docs::read_page("scripts.md"));
    std::string block;
    for (std::string line; std::getline(in, line);) {
        const std::string code = docs::trimmed(line.substr(0, line.find(';')));
        if (block.empty() && code.rfind(".class ", 0) != 0) {
            continue;
        }
        block += code + "\n";
        if (code == ".endclass") {
            break;
        }
    }
    return block;
}

// The names in double quotes of saving.md's paragraph on the map's own files.
std::vector<std::string> own_files_on_page()
{
    std::string page = docs::read_page("saving.md");
    std::replace(page.begin(), page.end(), '\n', ' ');
    // The text runs from this sentence to the "([maps.md]" link, and every pair of double quotes
    // in it gives one name.
    const size_t from = page.find("A save is never named after one of the map's own files");
    const size_t to = page.find("([maps.md]", from);
    std::vector<std::string> names;
    const std::string list = page.substr(from, to - from);
    for (size_t a = list.find('"'); a != std::string::npos;) {
        const size_t b = list.find('"', a + 1);
        names.push_back(list.substr(a + 1, b - a - 1));
        a = list.find('"', b + 1);
    }
    return names;
}

TEST_F(ServerSentences, ASaveIsRefusedEveryNameOfTheMapsOwnFilesInAnyCase)
{
    std::vector<std::string> listed = own_files_on_page();
    mapgen::MapFiles files;
    std::string error;
    // A one-room map description is generated here; the file names mapgen writes for it are what
    // the page's list is compared against.
    ASSERT_TRUE(mapgen::generate_map("room hall 0 0 0 512 512 256\n", files, error)) << error;
    std::vector<std::string> written;
    for (const mapgen::MapFile& f : files.files) {
        written.push_back(f.name);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(listed, written) << "the page lists the files mapgen writes into a map's folder";
    ASSERT_NO_FATAL_FAILURE(start_world());
    for (const std::string& name : listed) {
        // Each name is tried as listed and upper-cased, so the refusal has to ignore case.
        for (const std::string& typed : {name, upper(name)}) {
            SCOPED_TRACE(typed);
            capture.clear();
            console("Save " + typed);
            EXPECT_TRUE(capture.contains("Server: Can't save into '" + typed + "': it is one of the map's own files"))
                << printed();
            EXPECT_FALSE(capture.contains("Saving game"));
        }
    }
}

TEST_F(ServerSentences, TheClassExampleLoadsAfterASaveAndALabelWithoutAtDoesNot)
{
    const std::string example = class_example();
    std::smatch m;
    // The pattern takes the label and the size from the first line of the example; the example
    // always starts with ".class".
    ASSERT_TRUE(std::regex_search(example, m, std::regex(R"(^\.class (\S+), (\d+))"))) << example;
    const std::string label = m[1];
    const std::string size = m[2];
    // The search starts at index 1, so a label whose only '@' is its first character does not
    // count.
    ASSERT_NE(label.find('@', 1), std::string::npos) << "the example breaks the rule saving.md states";
    struct Case {
        const char* why;
        std::string label;
        bool loads;
    };
    for (const Case& c : {Case{"the page's label", label, true}, Case{"a label without @", "Ball", false}}) {
        SCOPED_TRACE(c.why);
        // Only the label of the .class line is swapped; the rest of the example stays as the page
        // has it.
        const std::string klass = std::regex_replace(example, std::regex(R"(^\.class \S+,)"), ".class " + c.label + ",");
        // The program gives the example an empty ball_touch function and a make function that
        // allocates one object of the class, so the save holds an object of it.
        const std::string program = ".global spawnclient, archive, make, " + c.label +
                                    "\n.code\n.func spawnclient, 8\n push 1\n ret1\n.func archive, 8\n ret\n"
                                    ".func ball_touch, 8\n ret\n.func make, 16\n new " +
                                    size + " + 4, " + c.label + "\n pop1\n ret\n.data\n" + klass;
        ASSERT_NO_FATAL_FAILURE(write_scripts(program.c_str()));
        ASSERT_NO_FATAL_FAILURE(write_map("snake", "snake4x4"));
        // start_map answers 1 when the map is running.
        ASSERT_EQ(server.start_map("snake", nullptr), 1) << printed();
        call("make");
        console("Save kept");
        ASSERT_TRUE(std::filesystem::exists(tree.path("maps/snake/kept"))) << printed();
        capture.clear();
        // Loading "kept" restarts the map from the save, and it must succeed only with the page's
        // '@' label; with "Ball" the load fails with the message checked next.
        EXPECT_EQ(server.start_map("snake", "kept") == 1, c.loads) << printed();
        EXPECT_EQ(capture.contains("Server: O.0: \"Ball\" is no class"), !c.loads) << printed();
    }
}

TEST_F(ServerSentences, ASoundOrSpriteOfAMissingFileGetsAnIdAMeshModelGetsMinusOne)
{
    static const Forwarder forwarders[] = {{"sound", "create_sound", 2},
                                           {"sprite", "create_sprite", 1},
                                           {"mesh", "create_mesh_model", 1}};
    ASSERT_NO_FATAL_FAILURE(start_world(forwarding_program(forwarders, SCRATCH_DATA).c_str()));
    // The answers are read as int32_t so that -1 compares as negative and not as a large unsigned
    // value.
    EXPECT_GE(static_cast<int32_t>(call("sound", {put_text("nosuch.wav"), 2})[0]), 0);
    EXPECT_GE(static_cast<int32_t>(call("sprite", {put_text("nosuch")})[0]), 0);
    EXPECT_EQ(static_cast<int32_t>(call("mesh", {put_text("nosuch")})[0]), -1);
}

// builtins.md "Cameras and bodies": an object taken off its body, or
// destroyed, before the body goes, is no carrier's; one left bound writes
// the error the page names, frame after frame.
TEST_F(ServerSentences, AnObjectUnboundOrDestroyedBeforeItsBodyIsNoCarriersError)
{
    const std::string page = docs::read_page("builtins.md");
    // The page's line break is part of the expected text.
    ASSERT_NE(page.find("(`@unbind_camera`, `@unbind_visual`, or `@destroy_visual`) before\n`@destroy_physical`"),
              std::string::npos);
    static const Forwarder forwarders[] = {{"body", "create_physical", 6}, {"sprite", "create_sprite", 1},
                                           {"bind", "bind_visual", 2},     {"unbind", "unbind_visual", 1},
                                           {"destroy", "destroy_visual", 1}, {"gone", "destroy_physical", 1}};
    ASSERT_NO_FATAL_FAILURE(start_world(forwarding_program(forwarders, SCRATCH_DATA).c_str()));
    struct Case {
        const char* why;
        const char* before; // what is done to the object before its body goes, if anything
        bool error;
    };
    const Case cases[] = {{"unbound first", "unbind", false}, {"destroyed first", "destroy", false}, {"left bound", nullptr, true}};
    FakeClient player(&hive, "local");
    ASSERT_TRUE(spawn({&player}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const uint32_t body = call("body", {0, cell(16), cell(16), cell(16), u(-1), 0})[0];
        const uint32_t sprite = call("sprite", {put_text("glow")})[0];
        call("bind", {sprite, body});
        // These frames run with the sprite bound to its body before anything is undone.
        for (int n = 0; n < 5; ++n) {
            frame({&player});
        }
        // Messages from before the body goes are dropped, so only what follows destroy_physical
        // counts.
        capture.clear();
        if (c.before != nullptr) {
            call(c.before, {sprite});
        }
        call("gone", {body});
        // The error repeats each frame, so ten frames give it time to appear.
        for (int n = 0; n < 10; ++n) {
            frame({&player});
        }
        EXPECT_EQ(capture.contains("Server: Can't update carrier position"), c.error) << printed();
        // The sprite left bound is destroyed here so that the last check, at CloseMap, sees no
        // carrier error from this case.
        if (c.error) {
            call("destroy", {sprite});
            frame({&player});
        }
    }
    capture.clear();
    console("CloseMap");
    // Closing the map after every case must not print the carrier error either.
    EXPECT_FALSE(capture.contains("Server: Can't update carrier position")) << printed();
}

// art.md's example of turning a model: the first indented block under its
// heading, run on a sprite held in the global "crate".
TEST_F(ServerSentences, TheTurningExampleSetsTheHeadingAQuarterTurn)
{
    const std::string block = docs::indented_block(docs::read_page("art.md"), "## Turning a model");
    ASSERT_NE(block.find("@@set_visual_angles"), std::string::npos) << block;
    static const Forwarder forwarders[] = {{"sprite", "create_sprite", 1}};
    // The page's block becomes the body of turn, with a 64-byte frame and a ret added after it;
    // "crate" is a data word the block reads.
    const std::string extra = ".global turn, crate\n.code\n.func turn, 64\n" + block + "    ret\n.data\ncrate: .word 0\n" +
                              SCRATCH_DATA;
    ASSERT_NO_FATAL_FAILURE(start_world(forwarding_program(forwarders, extra).c_str()));
    const uint32_t id = call("sprite", {put_text("glow")})[0];
    // The sprite's id is put in "crate", where the example's code looks for its object.
    k_store32(server.k_context, address("crate"), id);
    call("turn");
    const SObjCommon* const turned = server.mirror.get_common(static_cast<int32_t>(id));
    ASSERT_NE(turned, nullptr);
    // The angle is in turns, so 0.25 is a quarter turn, which is 90 degrees.
    EXPECT_NEAR(turned->own_angles[0], 0.25f, 1e-4f) << "the heading, in turns";
    EXPECT_EQ(turned->own_angles[1], 0.0f) << "the pitch";
    EXPECT_EQ(turned->own_angles[2], 0.0f) << "the bank";
}

TEST_F(ServerSentences, GetNodeInfoFillsOnlyTheArraysTheScriptGaveRoomFor)
{
    static const Forwarder forwarders[] = {{"node_info", "get_node_info", 2}};
    ASSERT_NO_FATAL_FAILURE(start_world(forwarding_program(forwarders, SCRATCH_DATA).c_str()));
    kcontext_t* const c = server.k_context;
    const uint32_t record = address("scratch");
    // The record sits at "scratch", with the script's two arrays 64 and 128 bytes past it.
    const uint32_t neighbours = record + 64;
    const uint32_t routers = record + 128;
    struct Case {
        const char* why;
        uint32_t capacity;
    };
    for (const Case& k : {Case{"capacities of 0: nothing more is filled", 0}, Case{"room for 8 each", 8}}) {
        SCOPED_TRACE(k.why);
        // The seven words are laid out as follows: three 0xEE markers, capacities at offsets 12
        // and 16, and the array addresses at 20 and 24. Offset 12 gives the capacity on the way
        // in, and the found count is read back from the same word.
        const uint32_t filled[7] = {0xEE, 0xEE, 0xEE, k.capacity, k.capacity, neighbours, routers};
        for (uint32_t i = 0; i < 7; ++i) {
            k_store32(c, record + 4 * i, filled[i]);
        }
        // The 0xEE marker fills the neighbour array, so any cell the call did not write still
        // reads 0xEE.
        for (uint32_t i = 0; i < 32; ++i) {
            k_store32(c, neighbours + 4 * i, 0xEE);
        }
        // node_info is called with the record and node 1.
        EXPECT_EQ(call("node_info", {record, 1})[0], 0u) << "flags: nothing cut short";
        EXPECT_EQ(k_load32(c, record), 1u) << "the node";
        EXPECT_EQ(k_load32(c, record + 20), neighbours) << "the addresses stay the script's";
        EXPECT_EQ(k_load32(c, record + 24), routers);
        if (k.capacity == 0) {
            EXPECT_EQ(k_load32(c, record + 12), 0u);
            EXPECT_EQ(k_load32(c, neighbours), 0xEEu) << "no array filled";
        } else {
            const uint32_t found = k_load32(c, record + 12);
            EXPECT_EQ(found, 2u) << "a doorway's node has its two rooms";
            for (uint32_t i = 0; i < found; ++i) {
                // Every neighbour listed must be a node number above 1.
                EXPECT_GT(k_load32(c, neighbours + 4 * i), 1u) << "a room's node, after the doorways";
            }
            // The word just past the count must still hold the marker, so the call wrote no more
            // entries than it reported.
            EXPECT_EQ(k_load32(c, neighbours + 4 * found), 0xEEu) << "nothing past the count";
        }
    }
}

} // namespace
