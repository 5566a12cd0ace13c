// A script world's objects carry each method of the base class once: the
// ones no source defines are added to the first object, doing nothing, and a
// source's own definition is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/kasm/script_world.h"

namespace {

constexpr const char* WORLD = ".global spawnclient\n.code\n.func spawnclient, 8\n push 1\n ret1\n";
constexpr const char* OWN_INIT = ".code\n.func own_init, 8\n ret\n.xdef 0, own_init, \"Object:init\"\n";
constexpr const char* OWN_LOCK = ".code\n.func own_lock, 8\n ret\n.xdef 0, own_lock, \"Object:lock\"\n";

size_t count(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// Where the file binds the name: section 0's offset, or -1.
int64_t place_of(const kasm::KObjFile& file, const std::string& name)
{
    for (const kasm::KObjSymbolRef& x : file.xdefs.at(0)) {
        if (file.names.at(x.name) == name) {
            return x.offset;
        }
    }
    return -1;
}

TEST(ScriptWorld, EachBaseMethodIsDefinedOnceAcrossTheWorld)
{
    struct Case {
        const char* what;
        std::vector<std::string> sources;
    };
    const Case cases[] = {
        {"a source that defines none gets all six", {WORLD}},
        {"a source's own Object:init is kept", {std::string(WORLD) + OWN_INIT}},
        {"a method defined by a later source is not added to the first", {WORLD, OWN_LOCK}},
        {"every source's own methods count", {std::string(WORLD) + OWN_INIT, OWN_LOCK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<kasm::WorldSource> sources;
        for (size_t i = 0; i < c.sources.size(); ++i) {
            sources.push_back({"s" + std::to_string(i) + ".kas", c.sources[i]});
        }
        const std::vector<kasm::Assembly> world = kasm::assemble_world(sources);
        ASSERT_EQ(world.size(), sources.size());
        std::vector<std::string> exported;
        for (size_t i = 0; i < world.size(); ++i) {
            ASSERT_TRUE(world[i].ok()) << world[i].errors.front();
            const std::vector<std::string> names = kasm::exported_names(world[i].file);
            exported.insert(exported.end(), names.begin(), names.end());
            // What the source defines stays where it was, its own methods too;
            // the added methods do not make a deliberately broken file of it.
            const kasm::Assembly alone = kasm::assemble(sources[i].text, sources[i].name);
            for (const std::string& n : kasm::exported_names(alone.file)) {
                EXPECT_EQ(place_of(world[i].file, n), place_of(alone.file, n)) << n;
            }
            EXPECT_EQ(world[i].overrides, alone.overrides);
        }
        for (const std::string& m : kasm::OBJECT_BASE_METHODS) {
            EXPECT_EQ(count(exported, m), 1u) << m;
        }
        EXPECT_EQ(count(exported, "spawnclient"), 1u);
    }
}

TEST(ScriptWorld, MessagesNameTheSourcesOwnLines)
{
    const kasm::Assembly a = kasm::assemble_world(".code\n ret\n bogus 1\n", "game.kas");
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].rfind("game.kas:3:", 0), 0u) << a.errors[0];
}

} // namespace
