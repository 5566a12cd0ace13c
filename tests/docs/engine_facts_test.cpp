// What the guide says of the engine's fixed numbers, against the code: the
// limits table of the script page, the materials of the builtins page, the
// hulls of the map page, the camera's field of view, the folders of the
// demo's pictures and its stand-in texture, and the numbers and messages its
// prose names.
#include "page_tables.h"

#include "core/command_scan.h"
#include "core/view_frame.h"
#include "engine/engine.h"
#include "host/host_input_lines.h"
#include "net/datagram_socket.h"
#include "net/udp_address.h"
#include "script/kcontext.h"
#include "script/krun.h"
#include "server/game_protocol.h"
#include "server/object_id.h"
#include "server/camera_manager.h"
#include "server/ph_material.h"
#include "server/physics_entity.h"
#include "server/physics_server.h"
#include "server/server.h"
#include "server/server_client.h"
#include "server/sobj_common.h"
#include "support/scratch_dir.h"
#include "tools/assets/demo_assets.h"
#include "tools/mapgen/mapgen.h"
#include "tools/textures/procedural.h"
#include "world/volume_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Truncates toward zero and prints with no decimals, so 2.9 gives "2" and -2.9 gives "-2"; every
// expected text below builds its numbers this way, so a constant with a fraction would be cut on
// this side before the page is searched.
std::string number(double v) { return std::to_string(static_cast<long long>(v)); }

// The text with every run of spaces and line breaks as one space, as a
// reader takes the page's prose however its lines are broken.
std::string flat(const std::string& text)
{
    // Each space or line break is written as one space, and only when the last character kept is
    // not already a space. A leading run is dropped because the output is empty, and a trailing
    // run leaves one space, so "a \n  b\n" becomes "a b ". Tabs are kept as they are.
    std::string out;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (!space || (!out.empty() && out.back() != ' ')) {
            out += space ? ' ' : c;
        }
    }
    return out;
}

// Every number of a cell such as "60, 70, 80, 90".
std::vector<int> numbers_of(const std::string& cell)
{
    // Splits on commas and reads each trimmed piece with base 0, so "0x10" reads as 16 and "010"
    // as 8. An empty piece or a word that is not a number makes std::stoi throw, which fails the
    // test rather than skipping the piece.
    std::vector<int> out;
    std::istringstream in(cell);
    for (std::string word; std::getline(in, word, ',');) {
        out.push_back(std::stoi(docs::trimmed(word), nullptr, 0));
    }
    return out;
}

// Each row of the script page's limits table must name a limit listed here, give its value
// exactly, and quote the message the engine prints past it.
TEST(ScriptsPage, LimitsTableGivesTheEnginesLimitsAndMessages)
{
    struct Limit {
        const char* begins; // the row's first words
        long long value;
        std::string past; // what the last cell must hold
    };
    // The message texts that contain a number are built from the same constant as the value, so
    // the page must repeat that number inside the quoted message too.
    const Limit limits[] = {
        {"Tasks", KINIT_DEFAULT_TASKS, "\"KRun: full task table!\""},
        {"Stack pages", KINIT_DEFAULT_STACKS, "\"KRun: full stack table!\""},
        {"Object heap", KINIT_DEFAULT_HEAP, "\"KRun: full object table!\""},
        {"Physical entities", PHYS_ENTITIES, "\"Physics: No free entity\""},
        {"Box volumes", MAX_DYNAMIC_VOLUMES, "\"Physics: No free dynamic volume\""},
        {"Find cursors", PHYS_FIND_CURSORS,
         "\"Physics: All " + number(PHYS_FIND_CURSORS) + " find cursors in use\""},
        {"Impulses", SERVER_IMPULSES, "\"Server: Impulse buffer overflow !\""},
        {"Triggers", PHYS_ENTITY_TRIGGERS,
         "\"Physics: More than " + number(PHYS_ENTITY_TRIGGERS) + " triggers at one point\""},
        {"Clients", SERVER_MAXCLIENTS, "refuses"},
    };
    // Comparing the counts first makes a row added to or removed from the page fail, not only a
    // row that differs.
    const std::vector<docs::Row> rows = docs::rows_under(docs::read_page("scripts.md"), "Limit");
    ASSERT_EQ(rows.size(), std::size(limits)) << "a limit on the page that this test does not know, or one gone";
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.begins);
        const docs::Row* found = nullptr;
        // The match is by prefix of the first cell, and the last matching row wins, so two rows
        // that begin with the same words leave only the later one checked.
        for (const docs::Row& r : rows) {
            if (r[0].rfind(l.begins, 0) == 0) {
                found = &r;
            }
        }
        ASSERT_NE(found, nullptr) << "no row begins so";
        ASSERT_EQ(found->size(), 3u);
        // The value cell must be the bare decimal text of the constant: a thousands separator or a
        // unit in the cell fails.
        EXPECT_EQ((*found)[1], number(static_cast<double>(l.value)));
        EXPECT_NE((*found)[2].find(l.past), std::string::npos) << (*found)[2];
    }
    // A page holds the largest frame and the frame header.
    EXPECT_NE(flat(docs::read_page("scripts.md")).find("largest frame of the scripts plus " + number(FRAME_BYTES) + " bytes"), std::string::npos);
}

// The page gives rates a second; the table keeps what a tick takes away.
float per_tick(float rate) { return 1.0f - std::exp(-rate / 70.0f); }

// The builtins page's materials table must match the engine's material table column for column,
// and every material it does not list must be all zero.
TEST(BuiltinsPage, MaterialsTableIsTheEnginesTableOfMaterials)
{
    // Fills the engine's table before anything is read from it; without this call every
    // material_get below would see whatever the table held before.
    material_defaults();
    const std::vector<docs::Table> all = docs::tables(docs::read_page("builtins.md"));
    const docs::Table* table = nullptr;
    for (const docs::Table& t : all) {
        if (!t.empty() && t[0][0] == "Material") {
            table = &t;
        }
    }
    ASSERT_NE(table, nullptr);
    // The header is compared whole, so a renamed or reordered column fails here before any value
    // is read by position.
    const docs::Row header = {"Material", "Density", "Drag", "Turn drag", "Traction", "Ground drag",
                              "Ground turn drag", "Ground traction", "Bounce"};
    ASSERT_EQ((*table)[0], header);
    std::set<int> listed;
    for (size_t i = 1; i < table->size(); ++i) {
        const docs::Row& r = (*table)[i];
        ASSERT_EQ(r.size(), header.size()) << r[0];
        // Holds the eight value columns in header order, read with std::stof; a cell that is not a
        // number throws.
        float v[8];
        for (int k = 0; k < 8; ++k) {
            v[k] = std::stof(r[static_cast<size_t>(k) + 1]);
        }
        // The first cell may name several materials with one set of values, and each must appear
        // only once over the whole table.
        for (const int m : numbers_of(r[0])) {
            SCOPED_TRACE("material " + std::to_string(m));
            EXPECT_TRUE(listed.insert(m).second) << "listed twice";
            const PhysicsMaterial* const e = material_get(m);
            ASSERT_NE(e, nullptr);
            EXPECT_FLOAT_EQ(e->density, v[0]);
            // The page gives drag as a rate per second and the engine stores what one tick
            // removes; per_tick turns one into the other by dividing by 70, so a rate of 70 gives
            // 1 - e^-1, about 0.632.
            EXPECT_FLOAT_EQ(e->drag, per_tick(v[1]));
            EXPECT_FLOAT_EQ(e->turn_drag, per_tick(v[2]));
            EXPECT_FLOAT_EQ(e->traction, v[3]);
            EXPECT_FLOAT_EQ(e->ground_drag, per_tick(v[4]));
            EXPECT_FLOAT_EQ(e->ground_turn_drag, per_tick(v[5]));
            EXPECT_FLOAT_EQ(e->ground_traction, v[6]);
            EXPECT_FLOAT_EQ(e->bounce, v[7]);
        }
    }
    // "every other material is all 0"
    const PhysicsMaterial zero{};
    // Starts at 1, so material 0 is never held to the all-zero rule. The comparison is byte for
    // byte against a value-initialised material.
    for (int m = 1; m < PHYSICS_MATERIALS; ++m) {
        if (listed.count(m) == 0) {
            EXPECT_EQ(std::memcmp(material_get(m), &zero, sizeof zero), 0) << "material " << m << " holds values";
        }
    }
}

// For each use the builtins page names, the contents number it gives must stop a body or not as
// the page says, and the material at that number must have that use's mark.
TEST(BuiltinsPage, ContentsOfEachUseStopABodyOrNotAsTheTableSays)
{
    material_defaults();
    struct Use {
        const char* begins;
        bool stops;
        bool (*material_fits)(const PhysicsMaterial&);
    };
    // Each entry gives the start of the row's first cell, whether a body is stopped, and a test on
    // the material found at the row's contents.
    const Use uses[] = {
        {"a wall", true, [](const PhysicsMaterial& m) { return m.ground_traction > 0.0f; }},
        {"water", false, [](const PhysicsMaterial& m) { return m.density == 1.0f; }},
        {"a bouncy floor", true, [](const PhysicsMaterial& m) { return m.bounce > 1.0f; }},
        // Inside the box it is as in the open space around it.
        {"a trigger box", false,
         [](const PhysicsMaterial& m) {
             // Compared byte for byte with the material of the open space outside any volume, so
             // any value that differs fails.
             return std::memcmp(&m, material_get(VOLUME_OUTSIDE_CONTENTS), sizeof m) == 0;
         }},
    };
    const std::string page = docs::read_page("builtins.md");
    char limit[16];
    // Printed in upper-case hex with a "0x" prefix, so 255 gives "0xFF". Sixteen bytes hold any
    // 32-bit value this way.
    std::snprintf(limit, sizeof limit, "0x%X", static_cast<unsigned>(PHYS_DEFAULT_PENETRABLE));
    EXPECT_NE(flat(page).find(std::string(limit) + " unless `@set_physical_penetrable_material`"), std::string::npos)
        << "the default penetrable material " << limit;
    const std::vector<docs::Row> rows = docs::rows_under(page, "For");
    for (const Use& u : uses) {
        SCOPED_TRACE(u.begins);
        const docs::Row* found = nullptr;
        for (const docs::Row& r : rows) {
            if (r[0].rfind(u.begins, 0) == 0) {
                found = &r;
            }
        }
        ASSERT_NE(found, nullptr);
        // Base 0 reads the cell as the page writes it, whether decimal or with a "0x" prefix.
        const int32_t contents = std::stoi((*found)[1], nullptr, 0);
        // A body is stopped exactly when the contents number is above the default penetrable
        // limit; a number equal to the limit does not stop.
        EXPECT_EQ(contents > PHYS_DEFAULT_PENETRABLE, u.stops);
        // The contents number is used directly as a material index here, so the row's number must
        // also be a valid material.
        EXPECT_TRUE(u.material_fits(*material_get(contents)));
    }
}

// The hulls of a "hull X Y Z" line or of a "`X Y Z`" list.
std::vector<Vector> hulls_in(const std::string& text, const std::string& lead)
{
    // Searches from each match of the lead, starting the next search one character later. Only
    // matches followed by three numbers are kept, so a lead that is not followed by a hull is
    // passed over.
    std::vector<Vector> hulls;
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        Vector h;
        if (std::sscanf(text.c_str() + at + lead.size(), "%f %f %f", &h.x, &h.y, &h.z) == 3) {
            hulls.push_back(h);
        }
    }
    return hulls;
}

// Builds a box volume set over the given hulls and asks which one the engine picks for a body of
// the given half-size. It returns an index into the hulls, and build_box must report 1.
int32_t nearest_hull(const std::vector<Vector>& hulls, const Vector& half)
{
    VolumeSet set;
    EXPECT_EQ(set.build_box(static_cast<int32_t>(hulls.size()), 0x2180, Vector{-1, -1, -1}, Vector{1, 1, 1},
                            hulls.data()),
              1);
    return set.nearest_tree(half);
}

// The cart's half-size, 80 by 80 by 28, is the body both parts of this test fit to a hull.
TEST(MapsPage, HullsOfTheExampleAreThoseTheEngineChoosesForTheCart)
{
    const std::string page = docs::read_page("maps.md");
    const std::string section = page.substr(page.find("## Hulls: the sizes bodies collide as"));
    const Vector cart = {80, 80, 28};
    // Without hull lines: the defaults of the statement table.
    std::string defaults;
    // The last row whose statement starts with "hull" is the one kept.
    for (const docs::Row& r : docs::rows_under(page, "Statement")) {
        if (docs::code_name(r[0]).rfind("hull", 0) == 0) {
            defaults = r[1];
        }
    }
    // Only the sentence that gives the defaults: the row goes on to other hulls.
    const size_t from = defaults.find("default");
    ASSERT_NE(from, std::string::npos) << defaults;
    defaults = defaults.substr(from, defaults.find('.', from) - from);
    const std::vector<Vector> three = hulls_in(defaults, "`");
    ASSERT_EQ(three.size(), 3u) << defaults;
    // The page says the cart falls to the 16 16 28 hull, so the chosen default must have that
    // width and height.
    const Vector chosen = three[static_cast<size_t>(nearest_hull(three, cart))];
    EXPECT_EQ(chosen.x, 16.0f);
    EXPECT_EQ(chosen.z, 28.0f);
    EXPECT_NE(section.find("collides as `16 16 28`, 32 wide"), std::string::npos);
    // With the page's lines: the point first, and the cart as itself.
    const std::vector<Vector> listed = hulls_in(section.substr(0, section.find("## Blocks")), "    hull ");
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].x + listed[0].y + listed[0].z, 0.0f);
    const Vector own = listed[static_cast<size_t>(nearest_hull(listed, cart))];
    // Once the example lists the cart's own size, the engine must choose that hull exactly, in
    // every axis.
    EXPECT_EQ(own.x, cart.x);
    EXPECT_EQ(own.y, cart.y);
    EXPECT_EQ(own.z, cart.z);
}

// maps.md's statement table: the bounds its rows give are those mapgen
// takes, the bound itself inside; a line that names a room comes after it.
TEST(MapsPage, TheStatementRowsBoundsAreThoseMapgenTakes)
{
    // A 1024 by 1024 by 256 room that the light and mover lines below fit inside.
    const std::string room = "room hall 0 0 0 1024 1024 256\n";
    // Keyed by the statement's first word, so "light", "mover" and "texture" each find their row's
    // meaning cell.
    std::map<std::string, std::string> meaning; // by the statement's first word
    for (const docs::Row& r : docs::rows_under(docs::read_page("maps.md"), "Statement")) {
        const std::string name = docs::code_name(r[0]);
        meaning[name.substr(0, name.find(' '))] = r[1];
    }
    const std::string& light = meaning["light"];
    const std::string& mover = meaning["mover"];
    const std::string& texture = meaning["texture"];
    double low = 0.0;
    double high = 0.0;
    // A cell reading "range (8-1024)" would give low 8 and high 1024. Both numbers must be found,
    // or the assertion stops the test.
    ASSERT_EQ(std::sscanf(light.c_str() + light.find("range ("), "range (%lf-%lf", &low, &high), 2) << light;
    int widest = 0;
    ASSERT_EQ(std::sscanf(mover.c_str() + mover.find("Each side spans at most "), "Each side spans at most %d units", &widest), 1)
        << mover;
    EXPECT_NE(mover.find("also without a `texture` line"), std::string::npos) << mover;
    EXPECT_NE(texture.find("the line comes after the `room` or `mover` line it names"), std::string::npos) << texture;
    // Written with %g, so 0.99 times 100 gives "99" and 1.01 times 1024 gives "1034.24": short
    // texts the map parser reads back as these values.
    const auto text = [](double v) {
        char out[32];
        std::snprintf(out, sizeof out, "%g", v);
        return std::string(out);
    };
    struct Case {
        std::string why;
        std::string lines;
        bool taken;
    };
    // Each bound is checked inside and just outside. A light exactly at the least or greatest
    // range is taken, and one 1% past either side is refused.
    const Case cases[] = {
        {"the light's least range", room + "light 512 512 128 " + text(low) + " 1 255 255 255\n", true},
        {"the light's greatest range", room + "light 512 512 128 " + text(high) + " 1 255 255 255\n", true},
        {"a range below the least", room + "light 512 512 128 " + text(low * 0.99) + " 1 255 255 255\n", false},
        {"a range above the greatest", room + "light 512 512 128 " + text(high * 1.01) + " 1 255 255 255\n", false},
        {"the widest mover", room + "mover 16 16 16 " + std::to_string(16 + widest) + " 64 64\n", true},
        {"a mover wider, with no texture line", room + "mover 16 16 16 " + std::to_string(17 + widest) + " 64 64\n", false},
        {"a texture line after its room", room + "texture hall all ostrel/brick\n", true},
        {"a texture line before its room", "texture hall all ostrel/brick\n" + room, false},
        {"a texture line before its mover", room + "texture gate all ostrel/brick\nmover gate 16 16 16 64 64 64\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        mapgen::MapFiles files;
        std::string error;
        // generate_map returns whether the map was taken; its error text is shown only when that
        // differs from the case.
        EXPECT_EQ(mapgen::generate_map(c.lines, files, error), c.taken) << error;
    }
}

// maps.md's list of mapgen's own textures that a `texture` line may name:
// those mapgen writes itself, each of which a map wears without a base.
TEST(MapsPage, TheOwnTexturesATextureLineNamesAreThoseMapgenWrites)
{
    // The list of mapgen's own textures must be exactly what mapgen writes itself, and each must
    // make a map on its own. The one texture the page excludes must be refused.
    const std::string page = flat(docs::read_page("maps.md"));
    const size_t from = page.find("`mapgen`'s own can be named too");
    ASSERT_NE(from, std::string::npos);
    // The bullet runs from its opening phrase to the first "(not" after it, where the excluded
    // texture is named.
    const std::string bullet = page.substr(from, page.find("(not", from) - from);
    std::set<std::string> listed;
    // Each quoted name that begins with "ostrel/" is taken, without its quotes.
    for (size_t a = bullet.find("\"ostrel/"); a != std::string::npos; a = bullet.find("\"ostrel/", a + 1)) {
        listed.insert(bullet.substr(a + 1, bullet.find('"', a + 1) - a - 1));
    }
    std::set<std::string> own;
    std::string refused;
    // Only textures of mapgen's own resource count. Those marked cel are refused by a texture
    // line, and only the last of them is kept for the check below.
    for (const tools::NamedTexture& t : tools::procedural_textures()) {
        if (t.resource != tools::PROCEDURAL_RESOURCE) {
            continue;
        }
        if (t.cel) {
            refused = t.resource + "/" + t.name;
        } else {
            own.insert(t.resource + "/" + t.name);
        }
    }
    EXPECT_EQ(listed, own);
    for (const std::string& name : own) {
        SCOPED_TRACE(name);
        mapgen::MapFiles files;
        std::string error;
        ASSERT_TRUE(mapgen::generate_map("room hall 0 0 0 512 512 256\ntexture hall all " + name + "\n", files, error))
            << error;
        // The map's textures must include the texture's own file, so the map needs no base to wear
        // it.
        EXPECT_TRUE(std::any_of(files.textures.begin(), files.textures.end(),
                                [&](const mapgen::MapFile& f) { return f.name == "textures/" + name + ".cmt"; }));
    }
    ASSERT_FALSE(refused.empty());
    // The page names the refused texture without its resource folder, so the part before the slash
    // is cut off.
    EXPECT_NE(page.find("(not `texgen`'s \"" + refused.substr(refused.find('/') + 1) + "\""), std::string::npos)
        << "the page names what is not one";
    mapgen::MapFiles files;
    std::string error;
    EXPECT_FALSE(mapgen::generate_map("room hall 0 0 0 512 512 256\ntexture hall all " + refused + "\n", files, error));
}

// Numbers and messages that the pages' prose names, each built from the
// code's own constant or found in the source file that prints it.
TEST(GuidePages, ProseNamesTheEnginesNumbersAndMessages)
{
    // Each fact is a text that must be on a page, either built from a constant or paired with a
    // text that must appear in a source file.
    struct Fact {
        const char* page;
        std::string says;
        const char* source; // "" when `says` is built from a constant
        const char* printed;
    };
    const Fact facts[] = {
        {"builtins.md", number(SERVER_LOGOUT_TIMEOUT) + " s later the server lets it go", "", ""},
        {"builtins.md", "after " + number(ENGINE_SHUTDOWN_TIMEOUT) + " s\n  gives up", "", ""},
        {"builtins.md", number(NET_DGRECEIVE_TIMEOUT) + " s without a datagram", "", ""},
        {"builtins.md", "removed by itself after " + number(SOBJ_TRANSIENT_TICKS) + " ticks", "", ""},
        {"builtins.md", "\"Server: Client NAME (N) did not log out - forcing it out\"", "server/server_clients.cpp",
         "Server: Client %s (%d) did not log out - forcing it out"},
        {"builtins.md", "\"Shutdown: Timeout\"", "engine/engine.cpp", "\"Shutdown: Timeout\""},
        {"builtins.md", "\"Datagram: Connection timed out\"", "net/datagram_socket.cpp",
         "\"Datagram: Connection timed out\""},
        {"builtins.md", "\"Server: Can't update carrier position (class C, index\nI)\"", "server/sobj_net_mirror.cpp",
         "Server: Can't update carrier position (class %d, index %d)"},
        {"builtins.md", "(class " + number(OBJCLASS_CAMERA) + " is a camera)", "", ""},
        {"console.md", "\"Client: Accepted to '" + std::string(NETM_GAME_TITLE) + "'\"", "client/client_connection.cpp",
         "Client: Accepted to '%s'"},
        {"console.md", "listens on UDP port " + number(UDP_SERVER_PORT) + " for the", "", ""},
        {"console.md", "`Connect 192.168.1.10`\njoins port " + number(UDP_SERVER_PORT) + " there", "", ""},
        {"console.md", "Warning: UDP: No listening socket on port " + number(UDP_SERVER_PORT) + "\n", "net/udp_protocol.cpp",
         "UDP: No listening socket on port %d"},
        {"console.md", "\"Client:\nCan't find the address of 'NAME'\"", "client/client_commands.cpp",
         "\"Client: Can't find the address of '%s'\""},
        {"console.md", "\"Client: 'PORT' is not a port from 1 to 65535\"", "client/client_commands.cpp",
         "\"Client: '%s' is not a port from 1 to 65535\""},
        {"console.md", "\"Client: Cancelling connect\"", "client/client_connection.cpp", "\"Client: Cancelling connect\""},
        {"console.md", "has been silent for " + number(NET_DGRECEIVE_TIMEOUT) + " s, as for any client that leaves", "", ""},
        {"console.md", "\"Unknown variable '5' !\"", "core/builtin_commands.cpp", "\"Unknown variable '%s' !\""},
        {"console.md", "it goes back at the client's next frame", "", ""},
        {"console.md", "`S_FrameTicks` only if it is a cheater as well", "", ""},
        {"console.md", "\"Client: Must be disconnected to change 'cheater'\"", "client/client.cpp",
         "\"Client: Must be disconnected to change 'cheater'\""},
        {"art.md", "\"modelimport: warning: crate.obj: no material file\n'crate.mtl' beside it: polygons without a material get a plain light grey\nskin\"",
         "tools/modelimport/obj_mesh.cpp", "\": polygons without a material get a plain light grey skin\""},
        {"art.md", "without one, the\n  normals of the polygons of its smoothing group (`s 1`) that share its\n  point, averaged",
         "tools/modelimport/model_build.cpp", "} else if (face.smoothing != 0) {"},
        {"art.md", "a model's skin is resized so by `modelimport` unasked, with a warning",
         "tools/modelimport/model_skins.cpp", "\": resized from \""},
        {"art.md", "u from the image's left edge (0) to its right (1), v from its bottom (0) to its top (1)",
         "tools/modelimport/model_build.cpp", "st.push_back({t[0], 1.0f - t[1]});"},
        {"saving.md", "it is one of the map's own files\", the name as typed ('INFO.TXT'\nfor the second",
         "server/map_commands.cpp", "\"Can't save into '%s': it is one of the map's own files\", argv[1]);"},
        {"art.md", "never smaller than 1/16 of the\ntexture's width or the square root of that width", "render/persp_mapper.cpp",
         "MIP_LEVEL_MAX = 4;"},
        {"art.md", "(8 texels for 64)", "render/persp_mapper.cpp", "level = std::min(level, log2_of(texture->usize) / 2);"},
        {"art.md", "`ostrel_gl` leaves the pick to OpenGL", "gl/gl_bind_upload.cpp", "GL_LINEAR_MIPMAP_"},
        {"../README.md", "Of an option given twice, such as `-width` or `-set` of\none variable, the first counts, so "
                         "`main.opt` adds options but cannot\noverride one of the command line", "", ""},
        {"../README.md", "(600 unless given: a song that jumps back to an earlier\norder never ends",
         "tools/sound/modrender.cpp", "double seconds = 600.0;"},
        {"hosting.md", "listens on UDP port " + number(UDP_SERVER_PORT) + " unless `Net_Port` says another", "", ""},
        {"hosting.md", "\"Net_Port 27960 takes effect at the next start\"", "engine/engine.cpp",
         "\"Net_Port %s takes effect at the next start\""},
        {"hosting.md", "Error: Server: Can't serve on UDP port '70000': Net_Port takes a port from 1 to 65535",
         "engine/engine.cpp", "\"Server: Can't serve on UDP port '%s': Net_Port takes a port from 1 to 65535\""},
        {"hosting.md", "Error: Server: Can't serve on UDP port 27960: another program holds it, or UDP is missing",
         "engine/engine.cpp", "\"Server: Can't serve on UDP port %s: another program holds it, or UDP is missing\""},
        {"hosting.md", "players that do not leave after " + number(ENGINE_SHUTDOWN_TIMEOUT) + " s", "", ""},
        {"hosting.md", "Client: Accepted to 'Lantern Keep'", "", ""},
        {"console.md", "One command holds at most " + number(CONSCMD_MAX_COMMAND - 1) + " characters", "", ""},
        {"console.md", "\"Warning: Console: Command too long (N chars)\"", "core/cons_cmd.cpp",
         "\"Console: Command too long (%zu chars)\""},
        {"hosting.md", "A line holds up to " + number(host::INPUT_LINE_MAX) + " characters", "", ""},
        {"hosting.md", "\"Server: Console line refused: longer than " + number(host::INPUT_LINE_MAX) + " characters (N)\"",
         "engine/dedicated_console.cpp", "\"Server: Console line refused: longer than %zu characters (%zu)\""},
        {"console.md", "there while the client has a map (before `Map` and after `Disconnect`, `Set R_AlgoTextures` "
                       "says \"Unknown variable\")", "", ""},
    };
    // Page names such as "../README.md" and source paths are taken relative to the folder above
    // the docs.
    const std::string root = std::string(OSTREL_DOCS_DIR) + "/../";
    for (const Fact& f : facts) {
        SCOPED_TRACE(f.says);
        // Both sides are flattened, so a line break written inside `says` matches however the page
        // wraps its prose.
        EXPECT_NE(flat(docs::read_page(f.page)).find(flat(f.says)), std::string::npos) << "not on " << f.page;
        // An empty source means the fact is built from a constant, and only the page is checked.
        if (f.source[0] != '\0') {
            // The source is searched as raw text, so `printed` carries the quotes and format
            // specifiers exactly as the code writes them.
            EXPECT_NE(read_file(root + f.source).find(f.printed), std::string::npos) << "not in " << f.source;
        }
    }
}

// builtins.md's field of view: the zoom's default as the server sends it
// and as the client starts, the angles they span, and the 4:3 shape.
TEST(BuiltinsPage, TheCamerasFieldOfViewIsTheDefaultZoomsAngles)
{
    // The zooms are in steps of 1/256, and each is the tangent of half the view's angle on its
    // axis.
    const double half_x = CAMERA_ZOOM1_DEFAULT / 256.0;
    const double half_y = CAMERA_ZOOM2_DEFAULT / 256.0;
    // A default-constructed frame is the client's own start, which must agree with the server's
    // default.
    const ViewFrame start;
    EXPECT_EQ(start.half_x, half_x) << "the client's own default";
    EXPECT_EQ(start.half_y, half_y);
    // Compared exactly, so the two defaults must be in a 4 to 3 ratio with no rounding.
    EXPECT_EQ(half_x / half_y, 4.0 / 3.0);
    const auto text = [](const char* format, double v) {
        char out[16];
        std::snprintf(out, sizeof out, format, v);
        return std::string(out);
    };
    // The half-angle in degrees to one decimal; a half tangent of 1 gives "45.0".
    const auto degrees = [&](double half) { return text("%.1f", std::atan(half) * 180.0 / M_PI); };
    const std::string page = flat(docs::read_page("builtins.md"));
    // The full spans are twice the half-angles, so they are printed separately rather than doubled
    // after rounding.
    for (const std::string& says :
         {"By default they are " + text("%g", half_x) + " and " + text("%g", half_y),
          "the view spans " + text("%.1f", 2.0 * std::atan(half_x) * 180.0 / M_PI) + " degrees across and " +
              text("%.1f", 2.0 * std::atan(half_y) * 180.0 / M_PI) + " degrees up and down",
          "more than " + degrees(half_x) + " degrees to the side", std::string("steps of 1/256, up to 1023/256")}) {
        EXPECT_NE(page.find(says), std::string::npos) << says;
    }
}

// art.md's folders of the demo's pictures, which a background of one's own
// must fill; and builtins.md's stand-in for a missing sprite, which has no
// transparency, so that nothing is drawn (a sprite without it is not).
TEST(ArtPage, TheDemosPicturesAndStandInAreWhereThePagesSay)
{
    // The demo's assets are written into a fresh folder, so each run checks only what
    // write_demo_assets produces.
    const scratch::ScratchDir scratch("ostrel_docs_assets_");
    ASSERT_TRUE(tools::write_demo_assets(scratch.root().string()));
    std::set<std::string> folders;
    // Each folder under "pictures" must hold "backgrnd" and "loading" as .cpc and "marker" as
    // .cic.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.root() / "pictures")) {
        for (const char* name : {"backgrnd", "loading", "marker"}) {
            const std::string ext = std::string(name) == "marker" ? ".cic" : ".cpc";
            EXPECT_TRUE(std::filesystem::exists(entry.path() / (name + ext))) << entry.path() << name;
        }
        folders.insert(entry.path().filename().string());
    }
    std::string named;
    for (const std::string& f : folders) {
        // Joins the folder names in sorted set order: commas between them and "and" before the
        // last. For {x, y, z} this gives "\"x\", \"y\" and \"z\"", and one folder gives just
        // "\"x\"".
        named += (named.empty() ? "" : f == *folders.rbegin() ? " and " : ", ") + ("\"" + f + "\"");
    }
    EXPECT_NE(flat(docs::read_page("art.md")).find("\"backgrnd\", \"loading\" and \"marker\" into " + named),
              std::string::npos)
        << named;
    const std::string none = read_file(scratch.root() / "textures/none/none.cmt");
    ASSERT_GE(none.size(), 4u);
    EXPECT_EQ(none.substr(0, 4), "MIPT") << "the form without alpha";
    EXPECT_NE(flat(docs::read_page("builtins.md")).find("the stand-in, \"textures/none/none.cmt\", has no transparency"),
              std::string::npos);
}

} // namespace
