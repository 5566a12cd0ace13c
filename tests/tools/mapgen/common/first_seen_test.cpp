// Numbering keys in the order they are first seen, chunk after chunk: the
// numbers are those of one pass over the keys in order, whatever the
// number of workers, and a key seen again in a later chunk keeps the number
// of its first sight.
#include "tools/mapgen/common/first_seen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

struct MixedHash {
    size_t operator()(uint32_t k) const
    {
        uint64_t h = (k + 1) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

} // namespace

TEST(FirstSeenIndex, NumbersKeysInTheOrderOnePassFirstSeesThem)
{
    // Chunks of unequal sizes, one empty, keys from a small range so that
    // most come again, in the same chunk and in later ones.
    std::vector<std::vector<uint32_t>> chunks(6);
    uint32_t seed = 7;
    for (size_t c = 0; c < chunks.size(); ++c) {
        const size_t size = c == 2 ? 0 : 300 * (c + 1);
        for (size_t i = 0; i < size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            chunks[c].push_back((seed >> 8) % 1500);
        }
    }
    std::unordered_map<uint32_t, uint32_t> seen;
    std::vector<uint32_t> order;
    std::vector<std::vector<uint32_t>> expected(chunks.size());
    for (size_t c = 0; c < chunks.size(); ++c) {
        for (const uint32_t k : chunks[c]) {
            const auto at = seen.try_emplace(k, static_cast<uint32_t>(order.size()));
            if (at.second) {
                order.push_back(k);
            }
            expected[c].push_back(at.first->second);
        }
    }
    for (const unsigned threads : {1u, 4u}) {
        mapgen::WorkerPool pool(threads);
        mapgen::FirstSeenIndex<uint32_t, MixedHash> index;
        EXPECT_EQ(index.build(pool, chunks), expected) << threads << " workers";
        EXPECT_EQ(index.distinct(), order) << threads << " workers";
        EXPECT_EQ(index.find(order[5]), 5);
        EXPECT_EQ(index.find(1500), -1) << "a key never seen";
    }
}
