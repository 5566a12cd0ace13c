#include "tools/mapgen/vis/cluster_vis.h"

#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>

namespace mapgen {

namespace {

// Clusters a worker takes at once: each costs about as many steps as it
// sees cells, so that some dozens make a range worth handing out, and many
// ranges keep the workers even to the end.
constexpr size_t CLUSTERS_A_RANGE = 32;

} // namespace

VisibleSets cells_from_clusters(const BuildTree& tree, const LevelBsp& clusters, const VisibleSets& cluster_pvs,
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
    // Row 0 for the cells that see nothing, then a row for each cluster with cells.
    std::vector<size_t> row(cluster_count, 0);
    size_t rows = 1;
    for (size_t k = 0; k < cluster_count; ++k) {
        row[k] = first[k] < first[k + 1] ? rows++ : 0;
    }
    VisibleSets sets(bsp.cells.size(), rows);
    // The cells of a cluster see alike: the set is made once for the cluster.
    const size_t cluster_ranges = (cluster_count + CLUSTERS_A_RANGE - 1) / CLUSTERS_A_RANGE;
    WorkerPool pool;
    pool.run(cluster_ranges, [&](size_t r) {
        for (size_t k = r * CLUSTERS_A_RANGE; k < std::min(cluster_count, (r + 1) * CLUSTERS_A_RANGE); ++k) {
            if (row[k] == 0) {
                continue;
            }
            const std::span<const uint8_t> seen = cluster_pvs[k];
            const std::span<uint8_t> set = sets.row(row[k]);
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
            for (size_t i = first[k]; i < first[k + 1]; ++i) {
                sets.share(static_cast<size_t>(members[i]), row[k]);
            }
        }
    });
    return sets;
}

} // namespace mapgen
