// The order of see-through things: farthest first, ties by the later
// arrival, and a depth that is no number kept in a strict order (a sort
// with an inconsistent comparison may read outside the list).
#include "world/view/depth_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Item {
    DepthKey key;
};

} // namespace

TEST(DepthOrder, FarthestFirstAndTiesByTheLaterArrival)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Depths in arrival order, and the arrivals in the order drawn.
    const struct {
        const char* why;
        std::vector<float> depths;
        std::vector<int32_t> drawn;
    } cases[] = {
        {"nearest arrived first", {10.0f, 20.0f, 30.0f}, {2, 1, 0}},
        {"already farthest first", {30.0f, 20.0f, 10.0f}, {0, 1, 2}},
        {"equal depths: the later arrival first", {5.0f, 5.0f, 5.0f}, {2, 1, 0}},
        {"no number counts as at the eye", {nan, 1.0f, -1.0f, nan}, {1, 3, 0, 2}},
        {"infinities at the ends", {-inf, 3.0f, inf}, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Item> items;
        for (size_t i = 0; i < c.depths.size(); ++i) {
            items.push_back({depth_key(c.depths[i], static_cast<int32_t>(i))});
        }
        sort_far_first(items.data(), static_cast<int32_t>(items.size()));
        std::vector<int32_t> drawn;
        for (const Item& item : items) {
            drawn.push_back(item.key.arrival);
        }
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST(DepthOrder, ManyItemsWithNoNumbersAmongThemSortLikeAModel)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<Item> items;
    for (int32_t i = 0; i < 2000; ++i) {
        const int p = pick(rng);
        const float depth = p == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(p * 10 - 40);
        items.push_back({depth_key(depth, i)});
    }
    std::vector<Item> model = items;
    std::stable_sort(model.begin(), model.end(), [](const Item& a, const Item& b) {
        return (std::isnan(a.key.depth) ? 0.0f : a.key.depth) > (std::isnan(b.key.depth) ? 0.0f : b.key.depth);
    });
    // Among equals the model keeps arrival order; the list draws the later first.
    for (size_t i = 0; i < model.size();) {
        size_t j = i;
        while (j < model.size() && model[j].key.depth == model[i].key.depth) {
            ++j;
        }
        std::reverse(model.begin() + static_cast<std::ptrdiff_t>(i), model.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    sort_far_first(items.data(), static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i].key.arrival, model[i].key.arrival) << i;
    }
}
