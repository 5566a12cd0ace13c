/*
 * Sizes the one bit block and, from a list of sets, fills a row for each cell. The sized
 * constructor zeroes it through calloc.
 */
#include "tools/mapgen/vis/visible_sets.h"

#include <algorithm>
#include <new>

namespace mapgen {

// At least one byte is asked of calloc, so that zero cells or rows still give a block and a null
// pointer can only mean failure.
VisibleSets::VisibleSets(size_t cells, size_t rows)
    : bytes_((cells + 7) / 8), rows_(rows),
      bits_(static_cast<uint8_t*>(std::calloc(std::max<size_t>(1, rows * bytes_), 1))), row_of_(cells, 0)
{
    if (!bits_) {
        throw std::bad_alloc();
    }
}

VisibleSets::VisibleSets(const std::vector<CellSet>& sets) : VisibleSets(sets.size(), sets.size())
{
    for (size_t c = 0; c < sets.size(); ++c) {
        std::copy_n(sets[c].begin(), std::min(sets[c].size(), bytes_), row(c).begin());
        row_of_[c] = static_cast<uint32_t>(c);
    }
}

} // namespace mapgen
