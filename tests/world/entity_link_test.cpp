/*
 * Tests how entity spheres are linked into the leaf cells of a loaded BSP map, checked against
 * LinkOracle, which works out each cell's membership again from the cell's own chain of
 * half-spaces from the root. Maps are written and loaded through the WorldFiles fixture. The tests
 * then call link_entity, link_new_entity, their in-sight forms and unlink_entity, and read the
 * result back through cells_holding, linked_leaves, centre_lists and used_links. The cases cover
 * signed zeros and odd radii, relinking an unchanged sphere, thousands of random moves and
 * resizes, a drained link pool, sight-limited linking over a PVS, and entity types out of range.
 */
#include "world/entity_link.h"
#include "world_entity.h"
#include "world_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// The link rule applied to every cell on its own: the sphere touches each
// half-space on the cell's path from the root.
class LinkOracle {
public:
    // Walks the tree once with an explicit stack, starting at the root map.nodes. Each entry
    // carries the steps taken to reach its node. Each child is either a further node, as the
    // BSP_FRONT_NODE or BSP_BACK_NODE flag says, or a cell. A cell's path is stored at the cell's
    // index in map.cells. paths_ is sized to cell_count before the walk starts.
    explicit LinkOracle(const SharedMap& map) : paths_(static_cast<size_t>(map.cell_count))
    {
        std::vector<std::pair<const BspNode*, std::vector<Step>>> pending{{map.nodes, {}}};
        while (!pending.empty()) {
            // The pair is copied out because pop_back destroys the element; a reference taken from
            // back() would dangle.
            auto [node, path] = pending.back();
            pending.pop_back();
            for (const bool front : {true, false}) {
                // Each side works on its own copy, so the front step never ends up in the back
                // child's path.
                std::vector<Step> p = path;
                p.push_back({node->plane, front});
                const bool is_node = (node->flags & (front ? BSP_FRONT_NODE : BSP_BACK_NODE)) != 0;
                const BspChild child = front ? node->front : node->back;
                if (is_node) {
                    pending.push_back({child.node, p});
                } else {
                    paths_[static_cast<size_t>(child.cell - map.cells)] = p;
                }
            }
        }
    }

    // A cell is reported only when every step on its path holds for the sphere. The radius first
    // goes through link_radius, so this check and the cases below treat zero, negative and NaN
    // radii through that same call.
    std::set<int> cells(const Vector& centre, float radius) const
    {
        const float r = link_radius(radius);
        std::set<int> out;
        for (size_t c = 0; c < paths_.size(); ++c) {
            bool touches = true;
            for (const Step& s : paths_[c]) {
                const float d = plane_distance(*s.plane, centre);
                // Sides are decided by the sign bit, not by a comparison, so +0 and -0 differ.
                // With r = +0 and d = -0.0, d + r is +0, so the front holds, and d - r is -0, so
                // the back holds too. With d = +0, d - r stays +0 and only the front holds.
                touches = touches && (s.front ? !std::signbit(d + r) : std::signbit(d - r));
            }
            if (touches) {
                out.insert(static_cast<int>(c));
            }
        }
        return out;
    }

private:
    // One choice on the way down: the splitting plane and whether its front side was taken.
    struct Step {
        const Plane* plane;
        bool front;
    };
    // Indexed by cell number; each inner vector runs from the root down to that cell.
    std::vector<std::vector<Step>> paths_;
};

// Counts the indices link_list yields from first() through next() until a negative one. The tests
// read this as the number of links held, so it must be 0 once everything is unlinked.
int used_links(SharedMap& map)
{
    int n = 0;
    for (int32_t i = map.link_list.first(); i >= 0; i = map.link_list.next()) {
        ++n;
    }
    return n;
}

// Checks an entity three ways: the exact set of cells holding it, linked_leaves equal to the size
// of that set, and centre_lists pointing at the lists of the leaf that contains its position. step
// only labels failures in the random run.
void expect_linked_as_oracle(const SharedMap& map, const LinkOracle& oracle, const TestEntity& e, int step)
{
    const std::set<int> expected = oracle.cells(e.position, e.radius);
    EXPECT_EQ(cells_holding(map, e), expected) << "step " << step;
    EXPECT_EQ(e.linked_leaves, static_cast<int>(expected.size())) << "step " << step;
    EXPECT_EQ(e.centre_lists, find_leaf(map, e.position)->lists) << "step " << step;
}

// One parameter row: the sphere to link and the exact cells it must end up in.
struct SignCase {
    const char* name;
    Vector centre;
    float radius;
    std::set<int> cells;
};

} // namespace

// The small map with the plane x = 0 written with an offset of -0, so that
// the distance of (-0, -5, -5) is exactly -0.0.
class SignBitLinking : public ::testing::TestWithParam<SignCase> {};

TEST_P(SignBitLinking, DecidesSidesByTheSignBit)
{
    const SignCase& c = GetParam();
    WorldFiles files;
    // Only the plane line "1 0 0 0" is rewritten; the tree file is the usual small one.
    files.write("maps/s/rplanes.txt", replaced(SMALL_RPLANES, "1 0 0 0\n", "1 0 0 -0\n"));
    files.write("maps/s/rtrees.txt", SMALL_RTREES);
    const auto map = files.load("maps/s");
    ASSERT_NE(map, nullptr);
    TestEntity e;
    e.position = c.centre;
    e.radius = c.radius;
    link_entity(*map, e);
    // The listed cells and the oracle must agree with each other, so a change to the side rule
    // shows up in both comparisons.
    EXPECT_EQ(cells_holding(*map, e), c.cells);
    EXPECT_EQ(cells_holding(*map, e), LinkOracle(*map).cells(c.centre, c.radius));
    EXPECT_EQ(e.linked_leaves, static_cast<int>(c.cells.size()));
    // Unlinking must leave no leaf count, no centre and no link held anywhere in the pool.
    unlink_entity(*map, e);
    EXPECT_EQ(e.linked_leaves, 0);
    EXPECT_EQ(e.centre_lists, nullptr);
    EXPECT_EQ(used_links(*map), 0);
}

// Each row sits exactly on a boundary. For example, (1, 50, 0) with radius 1 is at distance 1 from
// x = 0, so d - r is +0. Its sign bit is clear, so the back side is not reached and only cell 1
// holds the sphere.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignBitLinking,
    ::testing::Values(
        SignCase{"DistanceMinusRadiusPlusZeroIsFrontOnly", {1, 50, 0}, 1, {1}},
        SignCase{"PointOnPlaneAtPlusZeroIsFrontOnly", {0, 5, 5}, 0, {1}},
        SignCase{"PointAtMinusZeroTouchesBothSides", {-0.0f, -5, -5}, 0, {0, 2}},
        SignCase{"MinusZeroRadiusLinksAsAPoint", {-0.0f, -5, -5}, -0.0f, {0, 2}},
        SignCase{"NegativeRadiusLinksAsAPoint", {-0.0f, -5, -5}, -3, {0, 2}},
        SignCase{"NanRadiusLinksAsAPoint", {-10, 5, 5}, std::nanf(""), {0}},
        SignCase{"SphereOverBothPlanes", {1, 1, 0}, 5, {0, 1, 2}},
        SignCase{"SphereInOneCell", {-10, 0, 0}, 3, {0}},
        SignCase{"JustShortOfThePlane", {-1, 3, 0}, 0.999f, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntityLinking, UnchangedSphereKeepsItsLinksButFindsItsCentreAgain)
{
    WorldFiles files;
    files.write_small_map("maps/s");
    const auto map = files.load("maps/s");
    ASSERT_NE(map, nullptr);
    TestEntity e;
    e.place(2, 2, 0, 3);
    link_entity(*map, e);
    // The head of list 6 of cell 1 is kept by pointer, to show later that the second link left the
    // list as it was.
    const EntityLink* const head = map->cells[1].lists[6];
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(e.centre_lists, map->cells[1].lists);
    // Clearing only centre_lists must not make an unchanged sphere relink, yet the centre has to
    // be found again.
    e.centre_lists = nullptr;
    link_entity(*map, e);
    EXPECT_EQ(map->cells[1].lists[6], head) << "no relink for a move of zero";
    EXPECT_EQ(e.centre_lists, map->cells[1].lists);
    // The sphere at (2, 2, 0) with radius 3 holds one link in each of the three cells.
    EXPECT_EQ(used_links(*map), 3);

    // link_new_entity leaves a linked entity's links alone.
    e.place(-50, 0, 0, 1);
    // On an entity that is already linked, only the centre is refreshed. The links stay in cells
    // 0, 1 and 2 even though the sphere moved to (-50, 0, 0) with radius 1, while centre_lists
    // moves to cell 0.
    link_new_entity(*map, e);
    EXPECT_EQ(cells_holding(*map, e), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(e.centre_lists, map->cells[0].lists);
    link_entity(*map, e);
    EXPECT_EQ(cells_holding(*map, e), std::set<int>{0});
    EXPECT_EQ(used_links(*map), 1);

    // A second unlink must do no harm. An entity that was never linked but carries a stale
    // centre_lists has it cleared as well.
    unlink_entity(*map, e);
    unlink_entity(*map, e);
    EXPECT_EQ(e.centre_lists, nullptr);
    TestEntity never;
    never.centre_lists = map->cells[0].lists;
    unlink_entity(*map, never);
    EXPECT_EQ(never.centre_lists, nullptr);
}

TEST(EntityLinking, RandomMovesAndResizesMatchTheOracle)
{
    WorldFiles files;
    files.write_map("maps/grid", generated_map("grid4x4"));
    const auto map = files.load("maps/grid", 0x4a4a);
    ASSERT_NE(map, nullptr);
    const LinkOracle oracle(*map);
    std::mt19937 random(1234);
    // coord spans -100 to 1124; grid yields multiples of 256 from -256 to 1280.
    std::uniform_real_distribution<float> coord(-100.0f, 1124.0f);
    std::uniform_int_distribution<int> grid(-1, 5);
    std::uniform_int_distribution<int> pick(0, 99);

    std::vector<std::unique_ptr<TestEntity>> entities;
    for (int i = 0; i < 24; ++i) {
        // Types cycle with i % L_ENTITY_TYPES, so the 24 entities spread over the lists.
        entities.push_back(std::make_unique<TestEntity>(i % L_ENTITY_TYPES));
    }
    for (int step = 0; step < 4000; ++step) {
        // 100 picks over 24 entities: indices 0 to 3 have 5 chances in 100, the rest 4.
        TestEntity& e = *entities[static_cast<size_t>(pick(random)) % entities.size()];
        // Below 5 the entity is unlinked; 5 to 34 puts it on exact grid points, 35 to 74 on random
        // points, and 75 to 99 nudges it. Below 10 it is linked through link_new_entity instead of
        // link_entity.
        const int action = pick(random);
        if (action < 5) {
            unlink_entity(*map, e);
            EXPECT_EQ(cells_holding(*map, e), std::set<int>{});
            continue;
        }
        if (action < 35) {
            // Corners and walls exactly, where a box test would be wrong.
            e.position = Vector{grid(random) * 256.0f, grid(random) * 256.0f, pick(random) < 50 ? 0.0f : 128.0f};
        } else if (action < 75) {
            e.position = Vector{coord(random), coord(random), coord(random) / 8};
        } else {
            // Nudges x by -1.56 to 17.56 and y by the negative of that range.
            e.position.x += coord(random) / 64;
            e.position.y -= coord(random) / 64;
        }
        // In 40% of steps the radius changes: a tenth of those set it to 0, the rest to a multiple
        // of 3 from 0 to 297.
        if (pick(random) < 40) {
            e.radius = pick(random) < 10 ? 0.0f : static_cast<float>(pick(random)) * 3.0f;
        }
        if (action < 10 && e.linked_leaves != 0) {
            const std::set<int> before = cells_holding(*map, e);
            // link_new_entity must leave a linked entity's links alone and only find its centre
            // again.
            link_new_entity(*map, e);
            EXPECT_EQ(cells_holding(*map, e), before) << "step " << step << ": a linked entity keeps its links";
            EXPECT_EQ(e.centre_lists, find_leaf(*map, e.position)->lists);
        } else {
            if (action < 10) {
                // On an unlinked entity, link_new_entity must link exactly as the oracle says.
                link_new_entity(*map, e);
            } else {
                link_entity(*map, e);
            }
            expect_linked_as_oracle(*map, oracle, e, step);
        }
        // Stops at the first failure, so one broken step does not bring thousands of follow-on
        // failures.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    int held = 0;
    for (const auto& e : entities) {
        held += e->linked_leaves;
        unlink_entity(*map, *e);
    }
    // The leaf counts add up to more than 24, so at least one of the 24 entities held more than
    // one cell at the end.
    EXPECT_GT(held, 24);
    EXPECT_EQ(used_links(*map), 0);
}

TEST(EntityLinking, AnEmptyPoolRefusesLinksAndSaysSoOnce)
{
    WorldFiles files;
    files.write_small_map("maps/s");
    const auto map = files.load("maps/s");
    ASSERT_NE(map, nullptr);
    // Each entity covers all three cells: the pool runs dry in the middle of one.
    const int whole = MAP_LINKS / 3;
    std::vector<TestEntity> entities(static_cast<size_t>(whole + 3));
    for (TestEntity& e : entities) {
        e.place(0.5f, 0.5f, 0, 10);
        link_entity(*map, e);
    }
    EXPECT_EQ(used_links(*map), MAP_LINKS);
    // Several links are refused, but the message is logged only once.
    EXPECT_EQ(files.capture.count("entity links are in use"), 1);
    EXPECT_EQ(entities[static_cast<size_t>(whole)].linked_leaves, MAP_LINKS - 3 * whole);
    EXPECT_EQ(entities.back().linked_leaves, 0);
    // An entity refused every link still has its centre set.
    EXPECT_NE(entities.back().centre_lists, nullptr);

    // Moving and unlinking entities with missing links is no broken invariant.
    // Newest first, so that each one's links are near the heads of the lists.
    for (auto e = entities.rbegin(); e != entities.rend(); ++e) {
        e->place(-5, 0.5f, 0, 1);
        link_entity(*map, *e);
    }
    EXPECT_EQ(cells_holding(*map, entities.front()), std::set<int>{0});
    // The last entity is moved first, before any older entity has released links, so it still gets
    // none.
    EXPECT_EQ(entities.back().linked_leaves, 0) << "moved while the pool was still dry";
    entities.back().place(-6, 0.5f, 0, 1);
    link_entity(*map, entities.back());
    // Once the older entities have moved into single cells, links have been freed and the last
    // entity's next move is served.
    EXPECT_EQ(cells_holding(*map, entities.back()), std::set<int>{0}) << "freed links serve again";
    for (auto e = entities.rbegin(); e != entities.rend(); ++e) {
        unlink_entity(*map, *e);
        EXPECT_EQ(e->linked_leaves, 0);
    }
    EXPECT_EQ(used_links(*map), 0);
    EXPECT_EQ(files.capture.count("entity links are in use"), 1);
}

// A light that never moves links into the cells of its reach that its own
// cell can see, and unlinks from exactly those.
TEST(EntityLinkingInSight, AStillLightReachesOnlyTheCellsItsCellSees)
{
    WorldFiles files;
    files.write_map("maps/snake", generated_map("snake4x4"));
    const auto map = files.load("maps/snake");
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->has_pvs());
    const LinkOracle oracle(*map);
    // Rooms are 256 units; rxy is column x, row y, centres at 128 + 256 n.
    const auto room = [&](int x, int y) {
        return static_cast<int>(find_leaf(*map, Vector{128.0f + 256 * x, 128.0f + 256 * y, 64}) - map->cells);
    };
    // Unpacks the PVS of the leaf containing p and collects every cell whose visible mark is
    // nonzero.
    const auto visible_from = [&](const Vector& p) {
        unpack_pvs(*map, find_leaf(*map, p));
        std::set<int> cells;
        for (int c = 0; c < map->cell_count; ++c) {
            if (map->cells[c].visible != 0) {
                cells.insert(c);
            }
        }
        return cells;
    };
    struct Case {
        const char* why;
        Vector at;
        float reach;
        bool sees_others; // the light's cell sees other cells
    };
    const Case cases[] = {
        {"in a room: not through the wall into the room next door, two corners away by the doors",
         {128.0f, 128.0f, 64.0f}, 300.0f, true},
        {"inside a solid, which sees nothing: as far as it reaches", {-40.0f, 128.0f, 64.0f}, 100.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TestEntity light(3);
        light.place(c.at.x, c.at.y, c.at.z, c.reach);
        const std::set<int> reached = oracle.cells(light.position, light.radius);
        const std::set<int> seen = visible_from(light.position);
        const int own = static_cast<int>(find_leaf(*map, light.position) - map->cells);
        // The cells within reach are limited to the light's own cell and those it sees, unless its
        // cell sees nothing; then every cell within reach is kept.
        std::set<int> expected;
        for (const int cell : reached) {
            if (!c.sees_others || cell == own || seen.count(cell) != 0) {
                expected.insert(cell);
            }
        }
        link_new_entity_in_sight(*map, light);
        EXPECT_EQ(cells_holding(*map, light), expected);
        EXPECT_EQ(light.linked_leaves, static_cast<int>(expected.size()));
        EXPECT_EQ(light.centre_lists, map->cells[own].lists);
        if (c.sees_others) {
            EXPECT_LT(expected.size(), reached.size()) << "its reach goes through walls";
            EXPECT_EQ(reached.count(room(0, 1)), 1u);
            EXPECT_EQ(expected.count(room(0, 1)), 0u);
            EXPECT_EQ(expected.count(room(1, 0)), 1u) << "down the row";
        } else {
            EXPECT_GT(expected.size(), 1u) << "the room beside it";
        }
        unlink_entity_in_sight(*map, light);
        EXPECT_EQ(light.linked_leaves, 0);
        EXPECT_EQ(light.centre_lists, nullptr);
        EXPECT_EQ(used_links(*map), 0);
    }
    // Sight-limited linking must never run the pool dry.
    EXPECT_FALSE(files.capture.contains("entity links"));
}

TEST(EntityLinkingDeathTest, TypesOutsideTheListsAreBrokenInvariants)
{
    // The threadsafe style runs each death statement in a fresh run of the test binary rather than
    // a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WorldFiles files;
    files.write_small_map("maps/s");
    const auto map = files.load("maps/s");
    ASSERT_NE(map, nullptr);
    // The type is one past the last valid list.
    TestEntity bad(L_ENTITY_TYPES);
    EXPECT_DEATH(link_entity(*map, bad), "ent_type");
    EXPECT_DEATH(for_each_visible_entity(*map, nullptr, -1, 0), "type >= 0 && type < L_ENTITY_TYPES");
}
