/*
 * GraphSpec builds a route graph in memory and text() writes it in the graph.txt form: a header
 * with an optional hex map id, six counts, then the node, edge and record lines. RouteFixture
 * swaps the global fsys for its own FSys mounted on a scratch tree for the length of each test,
 * and restores it in TearDown. load() writes the text to maps/test/graph.txt and asks MapRoute to
 * load that folder, so it only works after SetUp has mounted the tree.
 */
#pragma once
// A route graph read from graph.txt text in a scratch tree, and a writer of
// that text from a plain description of nodes and edges.
#include "fsys/fsys.h"
#include "fsys/temp_tree.h"
#include "server/route_graph.h"
#include "support/print_capture.h"
#include "tools/mapgen/write/graph_writer.h"
#include "tools/mapgen/room_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct GraphSpec {
    struct Node {
        float x = 0, y = 0, z = 0;
        int32_t factor = 0;
        std::vector<int32_t> links; // edge indices
    };
    struct Edge {
        int32_t from = 0, to = 0;
        uint32_t type = 0xFF;
        uint32_t cost = 1;
    };
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    int32_t factorcount = 0;
    int32_t routercount = 0;
    std::vector<std::vector<int32_t>> records; // factorcount + routercount router lists

    // An edge listed at both of its ends.
    int32_t join(int32_t a, int32_t b, uint32_t cost = 1, uint32_t type = 0xFF)
    {
        // The new edge's index is its position in edges, so the indices stored in links match the
        // order of the edge lines text() writes; a and b must already be valid node indices, as
        // nothing checks them.
        const int32_t e = static_cast<int32_t>(edges.size());
        edges.push_back({a, b, type, cost});
        nodes[static_cast<size_t>(a)].links.push_back(e);
        nodes[static_cast<size_t>(b)].links.push_back(e);
        return e;
    }

    std::string text(uint32_t map_id = 0) const
    {
        // A map_id of 0 writes no id; 42, for example, appends ",0x2a" to the header.
        std::string out = "textualGraph,version004";
        if (map_id != 0) {
            char id[16];
            std::snprintf(id, sizeof id, ",0x%x", map_id);
            out += id;
        }
        out += "\n";
        // The link count is summed over nodes, so each join() adds two: one at each end.
        size_t links = 0;
        for (const Node& n : nodes) {
            links += n.links.size();
        }
        size_t routers = 0;
        for (const auto& r : records) {
            routers += r.size();
        }
        // The six counts go on separate lines in this fixed order; the router count is the total
        // size of all record lists, not the number of lists.
        for (const size_t c : {nodes.size(), edges.size(), links, static_cast<size_t>(factorcount),
                               static_cast<size_t>(routercount), routers}) {
            out += std::to_string(c) + "\n";
        }
        for (const Node& n : nodes) {
            char p[96];
            // Nine significant digits are enough to bring a float back unchanged when it is
            // parsed.
            std::snprintf(p, sizeof p, "%.9g %.9g %.9g\n", static_cast<double>(n.x), static_cast<double>(n.y),
                          static_cast<double>(n.z));
            out += p + std::to_string(n.factor) + "\n" + std::to_string(n.links.size());
            for (const int32_t l : n.links) {
                out += " " + std::to_string(l);
            }
            out += "\n";
        }
        for (const Edge& e : edges) {
            out += std::to_string(e.from) + " " + std::to_string(e.to) + " " + std::to_string(e.type) + " " +
                   std::to_string(e.cost) + "\n";
        }
        // Records are written as stored; text() does not check that there are factorcount +
        // routercount of them.
        for (const auto& r : records) {
            out += std::to_string(r.size());
            for (const int32_t n : r) {
                out += " " + std::to_string(n);
            }
            out += "\n";
        }
        return out;
    }
};

class RouteFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        capture.show_all();
        // Kept so TearDown can put back the global that other code reads.
        saved_fsys_ = fsys;
        fsys = &files;
        files.init();
        // A failed mount ends SetUp with a fatal failure, so the test body does not run against an
        // unmounted tree.
        ASSERT_EQ(files.mount(tree.path().c_str(), 1, 10), 1);
    }
    void TearDown() override
    {
        // The route is freed while its file system is still open, before files is closed.
        route.free();
        files.close();
        fsys = saved_fsys_;
    }

    // 1 when the text loads as maps/test/graph.txt.
    int load(const std::string& text, uint32_t map_id = 0)
    {
        // Each call overwrites the same file, so one test can load several texts in turn.
        tree.write("maps/test/graph.txt", text);
        return route.load("maps/test", map_id);
    }

    PrintCapture capture;
    TempTree tree;
    FSys files;
    MapRoute route;

private:
    FSys* saved_fsys_ = nullptr;
};
