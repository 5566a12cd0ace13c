#pragma once
// The visible sets of a level's cells as rows of bits in one block, cells
// that see alike (those of one cluster) sharing a row. A row for every
// cell, each a block of its own, took 1.4 GB at 40,000 brushes, and the
// allocator kept it after it was freed until it was trimmed, page by page;
// one block goes back to the system whole, at once.
//
//   VisibleSets sets(cells, rows);     // all zero, every cell on row 0
//   mark(sets.row(1), 7); sets.share(3, 1);
//   cell_in(sets[3], 7);               // true
#include "tools/mapgen/vis/portal_flow.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace mapgen {

class VisibleSets {
public:
    VisibleSets() = default;
    // `rows` rows of a bit for each of `cells` cells, all zero.
    VisibleSets(size_t cells, size_t rows);
    // A row for each set, cell c on row c; shorter sets are padded with zeros.
    explicit VisibleSets(const std::vector<CellSet>& sets);

    size_t size() const { return row_of_.size(); }
    size_t rows() const { return rows_; }
    size_t row_bytes() const { return bytes_; }

    std::span<const uint8_t> operator[](size_t cell) const { return row(row_of_[cell]); }
    std::span<const uint8_t> row(size_t r) const { return {bits_.get() + r * bytes_, bytes_}; }
    std::span<uint8_t> row(size_t r) { return {bits_.get() + r * bytes_, bytes_}; }
    size_t row_of(size_t cell) const { return row_of_[cell]; }
    // Cells may be given their rows from several threads at once.
    void share(size_t cell, size_t r) { row_of_[cell] = static_cast<uint32_t>(r); }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    size_t bytes_ = 0;
    size_t rows_ = 0;
    // From calloc: a large block's pages stay untouched until a row is
    // written, so that the workers filling the rows fault them in together.
    std::unique_ptr<uint8_t, Free> bits_;
    std::vector<uint32_t> row_of_;
};

} // namespace mapgen
