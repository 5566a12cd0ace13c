/*
 * Tests the GL texture cache and the lightmap slot manager that sits on it, through the objects
 * that own cached textures and lightmaps. A GLTextureOwner or GLLightmapOwner is resident while
 * its id is at least 0, and activate returns 0 after a fresh upload, 1 when it was already
 * resident and -1 when there is nothing to bind. The texture cache evicts the least recently
 * activated owners until both its count of names and its byte total fit. Lightmap owners get slots
 * in per-class atlas pages, and those pages are themselves textures of that cache. The fixtures
 * read the GL binding and the log capture back to check each step.
 */
#include "gl/gl_lightmap_manager.h"
#include "gl/gl_texture_manager.h"
#include "gl_fixture.h"
#include "host/host_gl.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class GLTextureCacheTest : public GLVideoTest {
protected:
    // Every test of this fixture and of GLLightmapTest closes the lightmap manager here, before
    // the base fixture's teardown runs.
    void TearDown() override
    {
        gl_lightmap_manager.close();
        GLVideoTest::TearDown();
    }

    // GL started, then a cache of the given names and budget.
    bool start_cache(int32_t names, int64_t budget)
    {
        start_gl();
        // On a skip or a fatal failure while starting GL, this returns false and callers return at
        // once without touching the cache.
        if (IsSkipped() || HasFatalFailure()) {
            return false;
        }
        capture.show_all();
        EXPECT_EQ(gl_texture_manager.init(names, budget), 1);
        // Clearing after init means later evictions() counts and capture searches see only what
        // the test itself does.
        capture.clear();
        return true;
    }

    static GLuint bound_name()
    {
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return static_cast<GLuint>(name);
    }

    // Valid only for a resident owner: a non-resident id is -1 and would index before names.
    static GLuint name_of(const GLTextureOwner& owner) { return gl_texture_manager.names[owner.id]; }

    // Counts eviction messages since the last capture.clear(), so each case clears before it
    // activates anything.
    int evictions() const { return capture.count("GLTextureManager: caching out..."); }
};

struct BudgetCase {
    const char* what;
    int32_t names;
    int64_t budget;
    std::vector<int32_t> sizes;     // owners activated in this order
    // Indexed in step with sizes: resident[i] is whether the i-th activated owner still has an id
    // at the end.
    std::vector<bool> resident;     // afterwards
    int evictions;
};

TEST_F(GLTextureCacheTest, ActivationEvictsTheLeastRecentUntilNamesAndBytesFit)
{
    if (!start_cache(4, 1 << 30)) {
        return;
    }
    // Bytes must stay strictly below the budget. 600+300+100 reaches 1000 exactly, so the 600
    // goes, leaving 400. For 300,300,300,699 the total is 1599, then 1299 after one eviction, then
    // 999 after a second. A single owner over budget (2000) stays once it is alone. With four
    // names only three owners stay, but one name still serves one.
    const BudgetCase cases[] = {
        {"four names hold three", 4, 1 << 30, {0, 0, 0, 0}, {false, true, true, true}, 1},
        {"400 x 3 is not below 1000", 16, 1000, {400, 400, 400}, {false, true, true}, 1},
        {"999 fits below 1000", 16, 1000, {600, 300, 99}, {true, true, true}, 0},
        {"1000 does not fit", 16, 1000, {600, 300, 100}, {false, true, true}, 1},
        {"two evicted for a large one", 16, 1000, {300, 300, 300, 699}, {false, false, true, true}, 2},
        {"one beyond the budget stays alone", 16, 1000, {300, 2000}, {false, true}, 1},
        {"a pool of one name serves one", 1, 1 << 30, {0, 0}, {false, true}, 1},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Re-initialising the running cache gives each case its own name count and budget.
        ASSERT_EQ(gl_texture_manager.init(c.names, c.budget), 1);
        capture.clear();
        std::vector<std::unique_ptr<GLTextureOwner>> owners;
        for (const int32_t size : c.sizes) {
            owners.push_back(std::make_unique<GLTextureOwner>());
            owners.back()->set_size(size);
            EXPECT_EQ(owners.back()->activate(), 0);
            // The newly named texture is the bound one.
            EXPECT_EQ(bound_name(), name_of(*owners.back()));
        }
        int64_t bytes = 0;
        int32_t count = 0;
        for (size_t i = 0; i < owners.size(); ++i) {
            // Residency is read from the id. A resident id must map back to its owner in id_owner,
            // and the count and bytes must equal the sums over resident owners.
            EXPECT_EQ(owners[i]->id >= 0, c.resident[i]) << "owner " << i;
            if (owners[i]->id >= 0) {
                EXPECT_EQ(gl_texture_manager.id_owner[owners[i]->id], owners[i].get());
                bytes += owners[i]->size;
                ++count;
            }
        }
        EXPECT_EQ(gl_texture_manager.count, count);
        EXPECT_EQ(gl_texture_manager.bytes, bytes);
        EXPECT_EQ(evictions(), c.evictions);
        // Destroying the owners gives every name back.
        owners.clear();
        EXPECT_EQ(gl_texture_manager.count, 0);
        EXPECT_EQ(gl_texture_manager.bytes, 0);
    }
}

TEST_F(GLTextureCacheTest, ReactivationKeepsATextureRecentAndBindsOnlyWhenAnotherWasBound)
{
    if (!start_cache(3, 1 << 30)) {
        return;
    }
    GLTextureOwner a, b, c;
    EXPECT_EQ(a.activate(), 0);
    EXPECT_EQ(b.activate(), 0);
    EXPECT_NE(name_of(a), name_of(b));
    // Reactivating a resident owner returns 1 and moves it to most recent. Here it also rebinds,
    // because b was bound last.
    EXPECT_EQ(a.activate(), 1);
    EXPECT_EQ(bound_name(), name_of(a));

    // A second activation of the bound texture makes no GL call: a binding
    // made behind the cache's back survives it.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(a.activate(), 1);
    // The cache still takes a as bound, so the binding to 0 made behind its back stays.
    EXPECT_EQ(bound_name(), 0u);
    EXPECT_EQ(b.activate(), 1);
    EXPECT_EQ(bound_name(), name_of(b));
    EXPECT_EQ(a.activate(), 1);
    EXPECT_EQ(bound_name(), name_of(a));

    // a was used last: c takes b's place.
    EXPECT_EQ(c.activate(), 0);
    // Recency is now b, then a. With three names only two stay, so c evicts b.
    EXPECT_EQ(a.id >= 0, true);
    EXPECT_EQ(b.id, -1);
    EXPECT_EQ(evictions(), 1);
    // b returns as a fresh upload. a is now the least recent, because c was activated after it.
    EXPECT_EQ(b.activate(), 0);
    EXPECT_EQ(a.id, -1);
    EXPECT_EQ(GLSys::report_errors("test"), 0);
}

TEST_F(GLTextureCacheTest, FlushAndReleaseMakeTheNextActivationUploadOnce)
{
    if (!start_cache(16, 1 << 30)) {
        return;
    }
    GLTextureOwner owners[5];
    for (GLTextureOwner& o : owners) {
        o.set_size(100);
        EXPECT_EQ(o.activate(), 0);
    }
    EXPECT_EQ(gl_texture_manager.bytes, 500);
    // After a flush all owners are non-resident, count and bytes are zero, and each owner uploads
    // once and is then resident again.
    gl_texture_manager.flush();
    EXPECT_EQ(gl_texture_manager.count, 0);
    EXPECT_EQ(gl_texture_manager.bytes, 0);
    for (GLTextureOwner& o : owners) {
        EXPECT_EQ(o.id, -1);
        EXPECT_EQ(o.activate(), 0);
        EXPECT_EQ(o.activate(), 1);
    }
    // Releasing one owner drops only its own charge: the count goes from 5 to 4 and bytes from 500
    // to 400 until it is activated again.
    owners[2].release();
    EXPECT_EQ(owners[2].id, -1);
    EXPECT_EQ(gl_texture_manager.count, 4);
    EXPECT_EQ(owners[2].activate(), 0);

    // A resident owner that changes its size is charged the new size.
    owners[0].set_size(250);
    // Owner 0 goes from 100 to 250, so bytes go from 500 to 650. Releasing it then takes away 250,
    // leaving 400.
    EXPECT_EQ(gl_texture_manager.bytes, 650);
    owners[0].release();
    EXPECT_EQ(gl_texture_manager.bytes, 400);
    // A negative size is refused and logged, and the size becomes 0. The resident owner's 100
    // bytes leave the total: 400 - 100 = 300.
    owners[1].set_size(-5);
    EXPECT_TRUE(capture.contains("GLTextureOwner: size -5 refused"));
    EXPECT_EQ(owners[1].size, 0);
    EXPECT_EQ(gl_texture_manager.bytes, 300);

    // Closing the cache leaves owners non-resident; without a cache nothing is bound.
    gl_texture_manager.close();
    for (GLTextureOwner& o : owners) {
        EXPECT_EQ(o.id, -1);
        EXPECT_EQ(o.activate(), -1);
    }
}

// A smaller budget takes effect at once, the least recent owners going
// first; a larger one lets more stay.
TEST_F(GLTextureCacheTest, ANewBudgetEvictsTheLeastRecentUntilTheRestFit)
{
    if (!start_cache(16, 1000)) {
        return;
    }
    GLTextureOwner owners[4];
    for (GLTextureOwner& o : owners) {
        o.set_size(200);
        EXPECT_EQ(o.activate(), 0);
    }
    EXPECT_EQ(owners[0].activate(), 1); // the most recent now
    // Least recent first are owners 1, 2, 3, 0, each of 200 bytes. The total of 800 is not below
    // 500; without owner 1 it is 600, still not below; without owner 2 it is 400. That makes two
    // evictions.
    gl_texture_manager.set_budget(500);
    EXPECT_EQ(gl_texture_manager.count, 2);
    EXPECT_GE(owners[0].id, 0);
    EXPECT_GE(owners[3].id, 0);
    EXPECT_EQ(owners[1].id, -1);
    EXPECT_EQ(owners[2].id, -1);
    EXPECT_EQ(evictions(), 2);
    // A larger budget evicts nothing and lets both evicted owners return: 800 bytes stay below
    // 2000.
    gl_texture_manager.set_budget(2000);
    EXPECT_EQ(owners[1].activate(), 0);
    EXPECT_EQ(owners[2].activate(), 0);
    EXPECT_EQ(gl_texture_manager.count, 4);
    EXPECT_EQ(evictions(), 2);
}

// Each texture unit keeps its own binding: a texture bound on the second
// unit is bound again on the first when asked there.
TEST_F(GLTextureCacheTest, EachUnitBindsItsOwnTexture)
{
    if (!start_cache(16, 1 << 30)) {
        return;
    }
    if (!GLSys::has_multitexture()) {
        GTEST_SKIP() << "no second texture unit";
    }
    GLTextureOwner a, b;
    EXPECT_EQ(a.activate(), 0);
    // Activations after select_unit bind on that unit. A resident owner is still rebound there
    // even though it was uploaded on the other unit.
    gl_texture_manager.select_unit(1);
    EXPECT_EQ(b.activate(), 0);
    EXPECT_EQ(a.activate(), 1);
    EXPECT_EQ(bound_name(), name_of(a));
    gl_texture_manager.select_unit(0);
    EXPECT_EQ(bound_name(), name_of(a)) << "unit 0 kept its own";
    EXPECT_EQ(b.activate(), 1);
    EXPECT_EQ(bound_name(), name_of(b));
    gl_texture_manager.select_unit(1);
    EXPECT_EQ(bound_name(), name_of(a));
    gl_texture_manager.select_unit(0);
    EXPECT_EQ(GLSys::report_errors("test"), 0);
}

TEST_F(GLTextureCacheTest, InitRefusesAnEmptyPool)
{
    if (!start_cache(16, 1 << 30)) {
        return;
    }
    for (const int32_t n : {0, -3}) {
        capture.clear();
        // A pool of zero or negative names makes init fail with the memory message and leaves
        // names null.
        EXPECT_EQ(gl_texture_manager.init(n, 1000), 0);
        EXPECT_TRUE(capture.contains("GLTextureManager: Not enough memory"));
        EXPECT_EQ(gl_texture_manager.names, nullptr);
    }
}

// Lightmaps

class GLLightmapTest : public GLTextureCacheTest {
protected:
    // The default of 16384 names keeps the texture cache from evicting lightmap pages unless a
    // test asks for fewer.
    bool start_lightmaps(int32_t s0, int32_t s1, int32_t s2, int32_t names = 16384)
    {
        if (!start_cache(names, 1 << 30)) {
            return false;
        }
        const int32_t max[LMAP_SIZES] = {s0, s1, s2};
        EXPECT_EQ(gl_lightmap_manager.init(max), 1);
        return true;
    }

    // The bound texture's level 0, RGBA.
    static std::vector<uint8_t> bound_texels(int32_t* width)
    {
        GLint w = 0;
        GLint h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        *width = w == h ? w : -1;
        std::vector<uint8_t> texels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }

    static std::vector<uint8_t> pattern(int32_t side, uint8_t seed)
    {
        std::vector<uint8_t> p(static_cast<size_t>(side) * static_cast<size_t>(side) * 4u);
        for (size_t i = 0; i < p.size(); ++i) {
            // Byte i holds i * 7 + seed, wrapping mod 256.
            p[i] = static_cast<uint8_t>(i * 7u + seed);
        }
        return p;
    }
};

TEST_F(GLLightmapTest, SidesChooseTheClassAndBadSidesAreRefused)
{
    if (!start_lightmaps(2, 2, 2)) {
        return;
    }
    struct SideCase {
        int32_t side;
        int32_t size_id;
    };
    // Sides up to 8 go to class 2, 9 to 16 to class 1, and 17 to 32 to class 0.
    const SideCase cases[] = {{1, 2}, {8, 2}, {9, 1}, {16, 1}, {17, 0}, {32, 0}};
    for (const SideCase& c : cases) {
        GLLightmapOwner owner;
        EXPECT_EQ(owner.set_size(c.side, 5u), 1) << c.side;
        EXPECT_EQ(owner.size_id, c.size_id) << c.side;
        EXPECT_EQ(owner.stamp, 5u);
        EXPECT_EQ(owner.activate(), 0) << c.side;
        // Bound: the atlas page that holds its slot.
        int32_t width = 0;
        bound_texels(&width);
        EXPECT_EQ(width, GL_LIGHTMAP_PAGE) << c.side;
        EXPECT_EQ(bound_name(), name_of(*gl_lightmap_manager.page(owner))) << c.side;
    }
    // Sides of 0 or less, or over 32, are refused and logged. The owner stays non-resident and
    // activate returns -1.
    for (const int32_t side : {0, -1, 33, 64}) {
        capture.clear();
        GLLightmapOwner owner;
        EXPECT_EQ(owner.set_size(side, 1u), 0) << side;
        EXPECT_TRUE(capture.contains("GLLightmapOwner: lightmap size " + std::to_string(side) + " refused"));
        EXPECT_EQ(owner.activate(), -1) << side;
        EXPECT_EQ(owner.id, -1);
    }
    // A lightmap that changes class gives its old slot back.
    GLLightmapOwner owner;
    owner.set_size(32, 1u);
    EXPECT_EQ(owner.activate(), 0);
    EXPECT_EQ(gl_lightmap_manager.count[0], 1);
    // Moving from side 32 (class 0) to side 8 (class 2) releases the class 0 slot at once, before
    // any new activation.
    owner.set_size(8, 2u);
    EXPECT_EQ(owner.id, -1);
    EXPECT_EQ(gl_lightmap_manager.count[0], 0);
    EXPECT_EQ(owner.activate(), 0);
    EXPECT_EQ(gl_lightmap_manager.count[2], 1);
}

TEST_F(GLLightmapTest, AClassHoldsOneLightmapFewerThanItsSlots)
{
    struct ClassCase {
        int32_t slots;
        int32_t held; // most lightmaps resident at once
    };
    if (!start_lightmaps(1, 1, 1)) {
        return;
    }
    // A class of n slots keeps at most n - 1 lightmaps, except that a single slot still serves
    // one. Four activations of side 8 leave the last two, the last one, or the last one resident.
    const ClassCase cases[] = {{3, 2}, {2, 1}, {1, 1}};
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.slots);
        const int32_t max[LMAP_SIZES] = {c.slots, c.slots, c.slots};
        ASSERT_EQ(gl_lightmap_manager.init(max), 1);
        GLLightmapOwner owners[4];
        for (GLLightmapOwner& o : owners) {
            o.set_size(8, 1u);
            EXPECT_EQ(o.activate(), 0);
            EXPECT_LE(gl_lightmap_manager.count[2], c.held);
        }
        EXPECT_EQ(gl_lightmap_manager.count[2], c.held);
        // The most recent ones kept their slots.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(owners[i].id >= 0, i >= 4 - c.held) << i;
        }
        EXPECT_EQ(owners[3].activate(), 1);
    }
    // A class without slots serves nothing and binds nothing.
    const int32_t none[LMAP_SIZES] = {0, 4, 4};
    ASSERT_EQ(gl_lightmap_manager.init(none), 1);
    GLLightmapOwner big;
    big.set_size(32, 1u);
    // A class given 0 slots returns -1 for its lightmaps, while a negative slot count makes init
    // fail; class 1 is named by its 16x16 side.
    EXPECT_EQ(big.activate(), -1);
    const int32_t bad[LMAP_SIZES] = {4, -1, 4};
    capture.clear();
    EXPECT_EQ(gl_lightmap_manager.init(bad), 0);
    EXPECT_TRUE(capture.contains("GLLightmapManager: -1 lightmaps of size 16x16 refused"));
}

// The slots of a class lie side by side on atlas pages, each slot ringed
// by a border that repeats its edge texels; a page counts its bytes
// against the texture cache's budget.
TEST_F(GLLightmapTest, ClassesFillPagesOfSlotsEachWithItsBorder)
{
    // A slot takes its side plus a one-texel border on each side, so slots lie 34, 18 or 10 texels
    // apart, and a page holds 15, 28 or 51 of them per row.
    const int32_t per_page[LMAP_SIZES] = {15 * 15, 28 * 28, 51 * 51};
    for (int s = 0; s < LMAP_SIZES; ++s) {
        EXPECT_EQ(GLLightmapManager::slots_per_page(s), per_page[s]) << s;
    }
    // One slot more than a page holds makes class 0 take two pages. The four pages are four cached
    // textures, each charged side * side * 4 bytes.
    if (!start_lightmaps(per_page[0] + 1, 2, per_page[2])) {
        return;
    }
    EXPECT_EQ(gl_lightmap_manager.pages(0), 2);
    EXPECT_EQ(gl_lightmap_manager.pages(1), 1);
    EXPECT_EQ(gl_lightmap_manager.pages(2), 1);
    EXPECT_EQ(gl_texture_manager.count, 4);
    EXPECT_EQ(gl_texture_manager.bytes, 4 * GL_LIGHTMAP_PAGE * GL_LIGHTMAP_PAGE * 4);

    // Slots take their places row by row, 34 texels apart for 32-texel maps.
    std::vector<std::unique_ptr<GLLightmapOwner>> owners;
    for (int i = 0; i < 17; ++i) {
        owners.push_back(std::make_unique<GLLightmapOwner>());
        owners.back()->set_size(32, 1u);
        ASSERT_EQ(owners.back()->activate(), 0);
    }
    int32_t x = 0;
    int32_t y = 0;
    gl_lightmap_manager.place(*owners[0], x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    // With 15 slots per row, owner 16 is at row 1, column 1, so its slot starts 34 texels right
    // and down from owner 0's slot, inside its border.
    gl_lightmap_manager.place(*owners[16], x, y);
    EXPECT_EQ(x, 1 + 34);
    EXPECT_EQ(y, 1 + 34);

    // A 5 x 3 lightmap in an 8-texel slot: the slot's border and its rest
    // repeat the last row and column.
    GLLightmapOwner small;
    small.set_size(5, 1u);
    ASSERT_EQ(small.activate(), 0);
    std::vector<uint32_t> texels(15);
    for (size_t i = 0; i < texels.size(); ++i) {
        // Every texel gets a different colour with full alpha, so a texel copied to the wrong
        // place would show.
        texels[i] = 0xff000000u | static_cast<uint32_t>(i * 0x0a0b0c + 1);
    }
    gl_lightmap_manager.write(small, texels.data(), 5, 3);
    EXPECT_EQ(small.activate(), 1);
    int32_t width = 0;
    const std::vector<uint8_t> page = bound_texels(&width);
    ASSERT_EQ(width, GL_LIGHTMAP_PAGE);
    gl_lightmap_manager.place(small, x, y);
    // The range -1..8 covers the border ring and the whole 8-texel slot. Each place expects the
    // texel at its row clamped to 0..2 and its column clamped to 0..4.
    for (int32_t r = -1; r <= 8; ++r) {
        for (int32_t c = -1; c <= 8; ++c) {
            const uint32_t want = texels[static_cast<size_t>(std::clamp(r, 0, 2) * 5 + std::clamp(c, 0, 4))];
            const size_t at = (static_cast<size_t>(y + r) * GL_LIGHTMAP_PAGE + static_cast<size_t>(x + c)) * 4u;
            // Only the colour bytes are compared, with red from the word's lowest byte.
            for (size_t k = 0; k < 3; ++k) {
                ASSERT_EQ(page[at + k], (want >> (8 * k)) & 0xffu) << r << "," << c;
            }
        }
    }
    // Its neighbour's place is untouched.
    const size_t next = (static_cast<size_t>(y) * GL_LIGHTMAP_PAGE + static_cast<size_t>(x + 9)) * 4u;
    EXPECT_EQ(page[next], 0);
}

TEST_F(GLLightmapTest, APageDroppedByTheTextureCacheComesBackBlank)
{
    // Four names: the three pages fit; three more textures push them out.
    if (!start_lightmaps(2, 2, 2, 4)) {
        return;
    }
    GLLightmapOwner owner;
    owner.set_size(16, 1u);
    ASSERT_EQ(owner.activate(), 0);
    // The first take_stamp after set_size reports the new stamp once.
    EXPECT_EQ(owner.take_stamp(), 1);
    const std::vector<uint32_t> texels(16 * 16, 0xff808080u);
    gl_lightmap_manager.write(owner, texels.data(), 16, 16);
    EXPECT_EQ(owner.activate(), 1);
    EXPECT_EQ(owner.take_stamp(), 0);
    GLTextureOwner others[3];
    for (GLTextureOwner& o : others) {
        // With four names, the three pages plus these three textures force the least recent pages
        // out of the cache.
        o.activate();
    }
    EXPECT_EQ(owner.activate(), 0) << "written again";
    int32_t width = 0;
    const std::vector<uint8_t> stored = bound_texels(&width);
    EXPECT_EQ(width, GL_LIGHTMAP_PAGE);
    int32_t x = 0;
    int32_t y = 0;
    gl_lightmap_manager.place(owner, x, y);
    // A page that comes back is uploaded blank, so the lightmap must be written again.
    EXPECT_EQ(stored[(static_cast<size_t>(y) * GL_LIGHTMAP_PAGE + static_cast<size_t>(x)) * 4u], 0);
    EXPECT_EQ(owner.activate(), 1);

    // A slot given away while the frame that drew with it runs is reported
    // once; in a new frame it is not.
    const int32_t two[LMAP_SIZES] = {2, 2, 2};
    // Two slots in class 2 hold one lightmap, so b takes a's slot.
    ASSERT_EQ(gl_lightmap_manager.init(two), 1);
    gl_lightmap_manager.begin_frame();
    GLLightmapOwner a;
    GLLightmapOwner b;
    a.set_size(8, 1u);
    b.set_size(8, 1u);
    EXPECT_EQ(a.activate(), 0);
    EXPECT_FALSE(gl_lightmap_manager.take_recycled());
    EXPECT_EQ(b.activate(), 0);
    // The slot was given away in the same frame that a used it, so this is reported, and only
    // once.
    EXPECT_TRUE(gl_lightmap_manager.take_recycled());
    EXPECT_FALSE(gl_lightmap_manager.take_recycled());
    gl_lightmap_manager.begin_frame();
    // After begin_frame, taking b's slot back for a is not reported.
    EXPECT_EQ(a.activate(), 0);
    EXPECT_FALSE(gl_lightmap_manager.take_recycled());

    // After a flush of the lightmaps every owner is without a slot.
    gl_lightmap_manager.flush();
    EXPECT_EQ(a.id, -1);
    EXPECT_EQ(gl_lightmap_manager.count[2], 0);
    EXPECT_EQ(GLSys::report_errors("test"), 0);
}

TEST(GLLightmapOwnerTest, TakeStampReportsEachChangeOnce)
{
    GLLightmapOwner owner;
    EXPECT_EQ(owner.id, -1);
    // A fresh owner has no id and nothing changed since its upload stamp.
    EXPECT_EQ(owner.take_stamp(), 0);
    owner.stamp = 4u;
    EXPECT_EQ(owner.take_stamp(), 1);
    EXPECT_EQ(owner.uploaded, 4u);
    EXPECT_EQ(owner.take_stamp(), 0);
    // An explicit stamp is compared against and stored as uploaded instead of the owner's own
    // stamp.
    EXPECT_EQ(owner.take_stamp(7u), 1);
    EXPECT_EQ(owner.uploaded, 7u);
    EXPECT_EQ(owner.take_stamp(7u), 0);
    // The owner's stamp of 4 now differs from the stored 7, so it is reported again.
    EXPECT_EQ(owner.take_stamp(), 1);
    EXPECT_EQ(owner.uploaded, 4u);
}

} // namespace
