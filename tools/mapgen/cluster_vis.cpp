#include "tools/mapgen/cluster_vis.h"

#include "tools/mapgen/worker_pool.h"

#include <algorithm>

namespace mapgen {

namespace {

// Clusters a worker takes at once: each costs about as many steps as it
// sees cells, so that some dozens make a range worth handing out, and many
// ranges keep the workers even to the end.
constexpr size_t CLUSTERS_A_RANGE = 32;
// Cells of no cluster a worker zeroes at once.
constexpr size_t CELLS_A_RANGE = 256;

} // namespace

std::vector<CellSet> cells_from_clusters(const BuildTree& tree, const LevelBsp& clusters, std::vector<CellSet> cluster_pvs,
                                         const LevelBsp& bsp)
{
    std::vector<int> cluster_of_leaf(tree.nodes.size(), -1);
    for (size_t k = 0; k < clusters.cells.size(); ++k) {
        if (!clusters.cells[k].solid && clusters.cells[k].leaf >= 0) {
            cluster_of_leaf[static_cast<size_t>(clusters.cells[k].leaf)] = static_cast<int>(k);
        }
    }
    // Each open cell's cluster; the open cells of cluster k, ascending, are
    // members[first[k]] .. members[first[k + 1]], and the cells of none follow.
    const size_t cluster_count = std::min(clusters.cells.size(), cluster_pvs.size());
    std::vector<int> cluster(bsp.cells.size(), -1);
    std::vector<size_t> first(cluster_count + 2, 0);
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        const LevelCell& cell = bsp.cells[c];
        if (!cell.solid && cell.leaf >= 0) {
            const int from = tree.nodes[static_cast<size_t>(cell.leaf)].cluster;
            const int k = cluster_of_leaf[static_cast<size_t>(from >= 0 ? from : cell.leaf)];
            cluster[c] = k >= 0 && static_cast<size_t>(k) < cluster_count ? k : -1;
        }
        ++first[cluster[c] >= 0 ? static_cast<size_t>(cluster[c]) + 1 : cluster_count + 1];
    }
    for (size_t k = 1; k < first.size(); ++k) {
        first[k] += first[k - 1];
    }
    std::vector<int> members(bsp.cells.size());
    {
        std::vector<size_t> at(first.begin(), first.end() - 1);
        for (size_t c = 0; c < bsp.cells.size(); ++c) {
            members[at[cluster[c] >= 0 ? static_cast<size_t>(cluster[c]) : cluster_count]++] = static_cast<int>(c);
        }
    }
    const size_t bytes = (bsp.cells.size() + 7) / 8;
    std::vector<CellSet> sets(bsp.cells.size());
    // The cells of a cluster see alike: the set is made once for the
    // cluster, and the cluster's own set freed as soon as it is used, so
    // that the cells' sets take the memory it leaves.
    const size_t cluster_ranges = (cluster_count + CLUSTERS_A_RANGE - 1) / CLUSTERS_A_RANGE;
    const size_t lone = first[cluster_count + 1] - first[cluster_count];
    WorkerPool pool;
    pool.run(cluster_ranges + (lone + CELLS_A_RANGE - 1) / CELLS_A_RANGE, [&](size_t r) {
        if (r >= cluster_ranges) {
            const size_t begin = first[cluster_count] + (r - cluster_ranges) * CELLS_A_RANGE;
            const size_t end = std::min(first[cluster_count + 1], begin + CELLS_A_RANGE);
            for (size_t i = begin; i < end; ++i) {
                sets[static_cast<size_t>(members[i])].assign(bytes, 0); // solid, or of no cluster: sees nothing
            }
            return;
        }
        for (size_t k = r * CLUSTERS_A_RANGE; k < std::min(cluster_count, (r + 1) * CLUSTERS_A_RANGE); ++k) {
            CellSet seen;
            seen.swap(cluster_pvs[k]);
            if (first[k] == first[k + 1]) {
                continue;
            }
            CellSet set(bytes, 0);
            for (size_t byte = 0; byte < seen.size(); ++byte) {
                for (unsigned bits = seen[byte]; bits != 0; bits &= bits - 1) {
                    const size_t other = byte * 8 + static_cast<size_t>(__builtin_ctz(bits));
                    if (other >= cluster_count) {
                        continue;
                    }
                    for (size_t i = first[other]; i < first[other + 1]; ++i) {
                        const int m = members[i];
                        set[static_cast<size_t>(m) >> 3] |= static_cast<uint8_t>(1u << (m & 7));
                    }
                }
            }
            CellSet().swap(seen);
            for (size_t i = first[k] + 1; i < first[k + 1]; ++i) {
                sets[static_cast<size_t>(members[i])] = set;
            }
            sets[static_cast<size_t>(members[first[k]])] = std::move(set);
        }
    });
    return sets;
}

} // namespace mapgen
