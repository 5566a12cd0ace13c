// The cells' visible sets kept as shared rows: what a cell reads, and the
// pvs.bin written from them, are those of a set for every cell.
#include "tools/mapgen/write/map_writers.h"
#include "tools/mapgen/vis/visible_sets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using mapgen::CellSet;
using mapgen::VisibleSets;

TEST(VisibleSets, SharedRowsReadAndWriteAsASetForEveryCell)
{
    // 21 cells: three bytes a row, the last one partly used.
    const size_t cells = 21;
    const CellSet none(3, 0);
    const CellSet near = {0x07, 0x00, 0x10};
    const CellSet far = {0x00, 0xFF, 0x1F};
    std::vector<CellSet> each;
    VisibleSets shared(cells, 3);
    std::copy(near.begin(), near.end(), shared.row(1).begin());
    std::copy(far.begin(), far.end(), shared.row(2).begin());
    for (size_t c = 0; c < cells; ++c) {
        const size_t r = c % 5 == 0 ? 0 : (c % 2 == 0 ? 1 : 2);
        each.push_back(r == 0 ? none : (r == 1 ? near : far));
        shared.share(c, r);
    }
    const VisibleSets own(each);
    ASSERT_EQ(own.size(), cells);
    ASSERT_EQ(own.rows(), cells);
    for (size_t c = 0; c < cells; ++c) {
        EXPECT_TRUE(std::equal(shared[c].begin(), shared[c].end(), each[c].begin(), each[c].end())) << "cell " << c;
        EXPECT_TRUE(std::equal(own[c].begin(), own[c].end(), each[c].begin(), each[c].end())) << "cell " << c;
    }
    EXPECT_EQ(mapgen::write_pvs(shared, static_cast<int>(cells), 7), mapgen::write_pvs(own, static_cast<int>(cells), 7));
    // A short set is padded with zeros; no set at all is an empty file's.
    const VisibleSets padded(std::vector<CellSet>{CellSet{0x01}, CellSet(3, 0xFF)});
    EXPECT_EQ(padded.row_bytes(), 1u);
    EXPECT_EQ(padded[0][0], 0x01);
    EXPECT_EQ(VisibleSets(std::vector<CellSet>{}).size(), 0u);
}

} // namespace
