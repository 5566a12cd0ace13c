#include "tools/mapgen/cluster_vis.h"

#include "tools/mapgen/worker_pool.h"

namespace mapgen {

std::vector<CellSet> cells_from_clusters(const BuildTree& tree, const LevelBsp& clusters,
                                         const std::vector<CellSet>& cluster_pvs, const LevelBsp& bsp)
{
    std::vector<int> cluster_of_leaf(tree.nodes.size(), -1);
    for (size_t k = 0; k < clusters.cells.size(); ++k) {
        if (!clusters.cells[k].solid && clusters.cells[k].leaf >= 0) {
            cluster_of_leaf[static_cast<size_t>(clusters.cells[k].leaf)] = static_cast<int>(k);
        }
    }
    // Each open cell's cluster, and the open cells of each cluster.
    std::vector<int> cluster(bsp.cells.size(), -1);
    std::vector<std::vector<int>> members(clusters.cells.size());
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        const LevelCell& cell = bsp.cells[c];
        if (cell.solid || cell.leaf < 0) {
            continue;
        }
        const int from = tree.nodes[static_cast<size_t>(cell.leaf)].cluster;
        cluster[c] = cluster_of_leaf[static_cast<size_t>(from >= 0 ? from : cell.leaf)];
        if (cluster[c] >= 0) {
            members[static_cast<size_t>(cluster[c])].push_back(static_cast<int>(c));
        }
    }
    std::vector<CellSet> sets(bsp.cells.size());
    WorkerPool pool;
    pool.run(bsp.cells.size(), [&](size_t c) {
        CellSet& set = sets[c];
        set.assign((bsp.cells.size() + 7) / 8, 0);
        if (cluster[c] < 0) {
            return;
        }
        const CellSet& seen = cluster_pvs[static_cast<size_t>(cluster[c])];
        for (size_t byte = 0; byte < seen.size(); ++byte) {
            for (unsigned bits = seen[byte]; bits != 0; bits &= bits - 1) {
                const size_t k = byte * 8 + static_cast<size_t>(__builtin_ctz(bits));
                for (const int m : members[k]) {
                    set[static_cast<size_t>(m) >> 3] |= static_cast<uint8_t>(1u << (m & 7));
                }
            }
        }
    });
    return sets;
}

} // namespace mapgen
