#pragma once
// A list sorted to the two sides of a plane on the workers: runs of its
// items are each sorted on a worker into lists of their own, then joined in
// run order, so that each side holds what one thread would give it, in the
// same order, whatever the number of workers.
//
//   part_in_runs(pool, fragments, 256, front, back, [&](Fragment* begin, Fragment* end, auto& f, auto& b) { ... });
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace mapgen {

// part(begin, end, front, back) sorts (and may cut) items[begin, end) onto
// the two lists. Without a pool, or with one run, the items are sorted
// straight onto `front` and `back` on this thread.
template <class T, class Part>
void part_in_runs(WorkerPool* pool, std::vector<T>& items, size_t run, std::vector<T>& front, std::vector<T>& back,
                  const Part& part)
{
    T* const first = items.data();
    T* const last = first + items.size();
    const size_t runs = pool == nullptr ? 1 : (items.size() + run - 1) / run;
    if (runs <= 1) {
        part(first, last, front, back);
        return;
    }
    std::vector<std::vector<T>> sides(2 * runs);
    pool->run(runs, [&](size_t r) {
        T* const begin = first + r * run;
        part(begin, std::min(begin + run, last), sides[2 * r], sides[2 * r + 1]);
    });
    // Each side's runs moved into place on the workers too: a large node's
    // fragments are many.
    for (size_t side = 0; side < 2; ++side) {
        std::vector<T>& out = side == 0 ? front : back;
        std::vector<size_t> at(runs + 1, out.size());
        for (size_t r = 0; r < runs; ++r) {
            at[r + 1] = at[r] + sides[2 * r + side].size();
        }
        out.resize(at[runs]);
        pool->run(runs, [&](size_t r) {
            std::move(sides[2 * r + side].begin(), sides[2 * r + side].end(), out.begin() + static_cast<long>(at[r]));
        });
    }
}

} // namespace mapgen
