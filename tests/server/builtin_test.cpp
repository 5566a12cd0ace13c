// The builtin table and the calling convention, seen from assembled scripts.
#include "builtin_fixture.h"

#include "script/kio.h"
#include "script/klabels.h"
#include "script/krun.h"
#include "server/builtin_table.h"

#include <bit>
#include <cstring>
#include <set>

namespace {

// spawnclient stores the tick rate it reads into the persistent block; the
// other functions hand their arguments to one builtin each.
const char* const PROGRAM = R"(
.global spawnclient, archive, ticks, result_kept, short_block, route_walk, info, name_of, impulse, input_type
.global input_info, routeinfo
.extern _ticks_per_second
.code
.func spawnclient, 16
    callnative @@get_cmos, 0
    push _ticks_per_second
    load1
    pushresult1
    store1
    push 1
    ret1
.func archive, 8
    push 0
    ret1
.func ticks, 8
    push _ticks_per_second
    load1
    ret1
; create_target answers 0, register_node answers nothing.
.func result_kept, 16
    push 0
    callnative @@create_target, 4
    push 0, 5
    callnative @@register_node, 8
    pushresult1
    ret1
.func short_block, 16
    push 1
    callnative @@register_node, 4
    ret
; (from x, y, z, to x, y, z): a route between two placed targets, searched; the record is routeinfo.
.func route_walk, 32
    push 0
    callnative @@create_target, 4
    push 0
    callnative @@create_target, 4
    pushargs
    load3
    push 0
    callnative @@place_target, 16
    pushargsofs 12
    load3
    push 1
    callnative @@place_target, 16
    push 0, 1
    callnative @@create_route, 8
    push routeinfo, 0, 0xFF, 0, 0
    pushresult1
    callnative @@find_route, 24
    pushresult1
    ret1
.func info, 16
    pushargsofs 4
    load1
    pushargs
    load1
    callnative @@get_node_info, 8
    pushresult1
    ret1
.func name_of, 16
    pushargs
    load1
    callnative @@get_client_name, 4
    pushresult1
    ret1
.func impulse, 16
    pushargs
    load1
    callnative @@get_input_impulse, 4
    pushresult1
    ret1
.func input_type, 16
    pushargs
    load1
    callnative @@get_input_type, 4
    pushresult1
    ret1
.func input_info, 16
    pushargs
    load1
    callnative @@get_input_info, 4
    pushresult1
    ret1
.data
routeinfo: .space 40
)";

// Every test below starts a world from a script first, since address and call both read the labels
// and registers of the server's script context.
class Builtins : public ServerFixture {
protected:
    // Looks up a global label of the assembled script; it gives both functions to call and data
    // blocks such as routeinfo.
    uint32_t address(const char* name) const { return labels_address_of(server.k_context->labels, name); }

    // Runs the script function; its first result cell.
    uint32_t call(const char* name, std::initializer_list<uint32_t> args = {})
    {
        const std::vector<uint32_t> cells(args);
        // The failure is non-fatal, so a call that does not run still returns whatever the first
        // result cell held before.
        EXPECT_TRUE(call_address(server.k_context, address(name), cells)) << name;
        return server.k_context->result[0];
    }
    // Reads one 32-bit cell of the script arena at a byte address; the route test reads the record
    // cell by cell at routeinfo plus 4 times k.
    uint32_t word(uint32_t at) const { return server.k_context->arena.word(at); }
};

// Row 0 is the one data row; rows 1 up to BUILTIN_ROWS - 1 are handlers whose names start with
// '@'; the row at BUILTIN_ROWS ends the table with null fields.
TEST_F(Builtins, TheTableHoldsEveryRowInItsPlace)
{
    const kbuiltin_t* const t = builtin_table();
    EXPECT_STREQ(t[0].name, "_ticks_per_second");
    ASSERT_NE(t[0].data, nullptr);
    EXPECT_EQ(t[0].size, 4u);
    // This 70 is the value the script function ticks reads through _ticks_per_second.
    EXPECT_EQ(*static_cast<const int32_t*>(t[0].data), 70);
    std::set<std::string> names;
    for (int i = 1; i < BUILTIN_ROWS; ++i) {
        ASSERT_NE(t[i].name, nullptr) << i;
        EXPECT_EQ(t[i].name[0], '@') << t[i].name;
        EXPECT_NE(t[i].handler, nullptr) << t[i].name;
        EXPECT_EQ(t[i].data, nullptr) << t[i].name;
        names.insert(t[i].name);
    }
    // The set drops repeats, so an equal count shows that no two handler rows share a name.
    EXPECT_EQ(names.size(), static_cast<size_t>(BUILTIN_ROWS - 1));
    EXPECT_EQ(t[BUILTIN_ROWS].name, nullptr);
    EXPECT_EQ(t[BUILTIN_ROWS].handler, nullptr);
    // Rows at the edges of the families, where a shift would show.
    const std::pair<int, const char*> rows[] = {{1, "@get_node_info"},     {9, "@create_target"},
                                                {10, "@set_sound_frequency"}, {58, "@server_command"},
                                                {143, "@register_command"},   {144, "@set_physical_gravity"},
                                                {145, "@find_map_entity"},    {149, "@get_map_entity_heading"}};
    // Each pair pins a name to its index, so a row added or lost before it moves the name and
    // fails here.
    for (const auto& [row, name] : rows) {
        EXPECT_STREQ(t[row].name, name);
    }
    // The required names form a list ending in a null name, checked here in order.
    const krequired_t* const r = required_names();
    const char* const required[] = {"Object:unlink", "Object:start", "Object:valid", "Object:lock",
                                    "Object:unlock", "Object:init",  "spawnclient",  "archive"};
    for (int i = 0; i < REQUIRED_NAMES; ++i) {
        EXPECT_STREQ(r[i].name, required[i]);
    }
    EXPECT_EQ(r[REQUIRED_NAMES].name, nullptr);
}

TEST_F(Builtins, AnAssembledScriptLinksIsSpawnedAndReadsSeventyTicksPerSecond)
{
    ASSERT_NO_FATAL_FAILURE(start_world(PROGRAM));
    // ticks loads the linked cell of row 0, so it answers the table's 70.
    EXPECT_EQ(call("ticks"), 70u);
    FakeClient player(&hive, "local");
    ASSERT_TRUE(spawn({&player}));
    uint32_t stored = 0;
    // spawnclient stored 70 at the address get_cmos answered; memcpy reads the persistent block's
    // first 4 bytes without any alignment concern.
    std::memcpy(&stored, server.k_cmos, 4);
    EXPECT_EQ(stored, 70u);
}

TEST_F(Builtins, ABuiltinWithoutAResultLeavesTheRegisterAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(start_world(PROGRAM));
    // 0xDEAD would come back if register_node's missing result let the old register through;
    // create_target's 0 must come back instead.
    server.k_context->result[0] = 0xDEAD;
    EXPECT_EQ(call("result_kept"), 0u);
    // register_node was given 0 and 5: node 0 now holds the value 5.
    EXPECT_EQ(server.route.node(0).value, 5u);
}

TEST_F(Builtins, RouteBuiltinsWalkTheGeneratedGraph)
{
    ASSERT_NO_FATAL_FAILURE(start_world(PROGRAM));
    // snake4x4: the doorways are the first nodes, the rooms follow in their
    // order; the way from room r00 to room r33 leaves through the doorway
    // r00-r10, the first.
    const float from[3] = {128, 128, 64};
    // Arguments are raw cells, so each float coordinate goes in bit for bit through bit_cast.
    const float to[3] = {896, 896, 64};
    std::vector<uint32_t> args;
    for (const float v : from) {
        args.push_back(std::bit_cast<uint32_t>(v));
    }
    for (const float v : to) {
        args.push_back(std::bit_cast<uint32_t>(v));
    }
    ASSERT_TRUE(call_address(server.k_context, address("route_walk"), args));
    EXPECT_EQ(server.k_context->result[0], 1u);
    // Doorway nodes come first, so room nodes start at index doors; target 0 sits in room r00 at
    // doors and target 1 in r33 at doors + 15, the sixteenth room.
    const uint32_t doors = static_cast<uint32_t>(server.route.router_count());
    ASSERT_GT(doors, 0u);
    EXPECT_EQ(server.route.target(0).node, static_cast<int32_t>(doors));
    EXPECT_EQ(server.route.target(1).node, static_cast<int32_t>(doors + 15));
    ASSERT_TRUE(server.route.route_in_use(0));

    // The record holds node references, each a node's index plus one.
    const uint32_t record = address("routeinfo");
    // A reference is index plus one: r00 at index doors is doors + 1, and r33 at doors + 15 is
    // doors + 16.
    const uint32_t r00 = doors + 1;
    const uint32_t r33 = doors + 16;
    const uint32_t cells[7] = {r00, r33, r00, r33, r00, r33, 1};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(word(record + 4 * k), cells[k]) << k;
    }
    // doors + 2 refers to node index doors + 1, the second room.
    EXPECT_EQ(word(record + 4 * 7), doors + 2) << "the node after the doorway is the next room";
    EXPECT_EQ(word(record + 4 * 8), 1u) << "the doorway next to the start is the last router";
    // The tenth cell holds the cost of the start room's node, which must be above zero.
    EXPECT_EQ(word(record + 4 * 9), server.route.node(static_cast<int32_t>(doors)).cost);
    EXPECT_GT(word(record + 4 * 9), 0u);
}

} // namespace

namespace {

TEST_F(Builtins, ClientGettersReadInputImpulsesAndNamesAndSeeALogoutOnce)
{
    ASSERT_NO_FATAL_FAILURE(start_world(PROGRAM));
    FakeClient player(&hive, "local", administrator("alice"));
    ASSERT_TRUE(spawn({&player}));
    const uint32_t slot = static_cast<uint32_t>(slot_of("alice"));

    // name_of answers an arena address; the 6 bytes read cover "alice" and its terminating zero.
    EXPECT_STREQ(reinterpret_cast<const char*>(server.k_context->arena.at(call("name_of", {slot}), 6)), "alice");

    // While impulses wait, input_type answers 3 and each impulse call takes the next one in order;
    // with none left it answers 0 and prints a complaint.
    player.send_impulses({5, 7});
    frame({&player});
    EXPECT_EQ(call("input_type", {slot}), 3u);
    EXPECT_EQ(call("impulse", {slot}), 5u);
    EXPECT_EQ(call("impulse", {slot}), 7u);
    EXPECT_EQ(call("input_type", {slot}), 0u);
    capture.clear();
    EXPECT_EQ(call("impulse", {slot}), 0u);
    EXPECT_TRUE(capture.contains("Server: get_input_impulse() with no impulses called !"));

    // One tick of 1/70 s has to pass before the frame reads the analog value and the state bits
    // 0x6.
    player.send_input({0.5f}, 0x6);
    player.flush();
    advance(1.0 / 70.0);
    server.frame(now, 0);
    const uint32_t block = call("input_info", {slot});
    float analog0 = 0.0f;
    std::memcpy(&analog0, server.k_context->arena.at(block, 4), 4);
    EXPECT_NEAR(analog0, 0.5f, 1e-3f);
    // Byte 40 of the input block holds the current state bits.
    EXPECT_EQ(server.k_context->arena.word(block + 40), 0x6u) << "current state bits";
    EXPECT_EQ(server.client[slot].input_latch, 1);

    // After the close, input_type answers 2 a single time and that call moves the client to
    // SCSTATE_DROP; the next frame frees the slot.
    player.close();
    frame();
    ASSERT_EQ(server.client[slot].state, SCSTATE_LOGGINGOUT);
    EXPECT_EQ(call("input_type", {slot}), 2u);
    EXPECT_EQ(call("input_type", {slot}), 0u) << "only once";
    EXPECT_EQ(server.client[slot].state, SCSTATE_DROP);
    frame();
    EXPECT_EQ(server.client[slot].state, SCSTATE_FREE);
    capture.clear();
    // A freed slot is no longer spawned, so the impulse getter prints and answers 0.
    EXPECT_EQ(call("impulse", {slot}), 0u);
    EXPECT_TRUE(capture.contains("Server: Client not spawned in get_input_impulse()"));
}

TEST_F(Builtins, ScriptFaultsEndTheProgramNamingTheBuiltin)
{
    ASSERT_NO_FATAL_FAILURE(start_world(PROGRAM));
    using Case = ScriptEnd;
    // Each case gives a function, its arguments and a pattern for the message that ends the
    // script: too few argument bytes, slot -1 and slot 32 out of range, slot 3 not spawned, a node
    // reference past the graph, and an address the arena refuses.
    const Case cases[] = {
        {"short_block", {}, "KRun: @register_node: 4 argument bytes given, 8 needed, at 0x[0-9a-f]+ \\(short_block"},
        {"name_of", {0xFFFFFFFF}, "KRun: @get_client_name: client >= 0 failed"},
        {"name_of", {32}, "KRun: @get_client_name: client < SERVER_MAXCLIENTS failed"},
        {"input_info", {3}, "KRun: @get_input_info: sc.state == SCSTATE_SPAWNED"},
        {"info", {address("routeinfo"), 100000}, "KRun: @get_node_info: ref <= "},
        {"info", {0x10, 1}, "KRun: bad address 0x00000010"},
    };
    // Runs each case in turn and checks that the script ended with a message matching its pattern.
    expect_each_ends_the_script(server.k_context, cases);
}

} // namespace

namespace {

// Scripts that poll every slot's input type in every tick, from the first.
const char* const POLLING_SCRIPT = R"(
.global spawnclient, archive, _init_0_
.code
.func spawnclient, 8
    push 1
    ret1
.func archive, 8
    push 0
    ret1
.func _init_0_, 32
.tick:
    push 0
.slot:
    dup1
    callnative @@get_input_type, 4
    push 1
    add
    dup1
    push 32
    sub
    jgt .slot
    pop1
    push 1
    wait
    jump .tick
)";

// A client that logs out just before a map change has nothing left in the
// new world: the new map's scripts, polling it in their first tick, do not
// meet it half gone.
TEST_F(Builtins, AClientLoggingOutAcrossAMapChangeIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(start_world(POLLING_SCRIPT));
    // Default options; the slot is found later by the name those options carry.
    FakeClient player(&hive, "local", fake_client::Options{});
    ASSERT_TRUE(spawn({&player}));
    const int slot = slot_of(player.options().name);
    ASSERT_GE(slot, 0);

    player.close();
    server.frame(now, 0); // no time has passed: no tick polls it in the old world
    ASSERT_EQ(server.client[slot].state, SCSTATE_LOGGINGOUT);
    // start_map answers 1 on success; the printed output explains any failure.
    ASSERT_EQ(server.start_map("snake", nullptr), 1) << printed();
    // The map change itself drops the client that was logging out, before any tick of the new
    // scripts can poll it.
    EXPECT_EQ(server.client[slot].state, SCSTATE_DROP);
    // The new world's first camera takes the old one's identifier.
    const int32_t camera = server.mirror.create(OBJCLASS_CAMERA, 0, false);
    ASSERT_GE(camera, 0);
    // This frame runs the new scripts' first tick, which polls every slot, and handles the dropped
    // client; neither may mark the camera for destruction.
    frame();
    const SObjCommon* const kept = server.mirror.get_common(camera);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->flags & SOBJF_DESTROY, 0u) << "the leaving client destroys nothing of the new world";
    // The slot is free and the server counts no clients.
    EXPECT_EQ(server.client[slot].state, SCSTATE_FREE);
    EXPECT_EQ(server.clients, 0);
}

} // namespace
