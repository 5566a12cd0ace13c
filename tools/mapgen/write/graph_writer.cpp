#include "tools/mapgen/write/graph_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace mapgen {

namespace {

// The reader takes lines of at most 1022 characters before the newline: a
// list of 92 entries of ten digits and a blank each, after its count, fits.
constexpr size_t LIST_MOST = 92;
// A doorway's routers are the other doorways of the two parts it joins, and a
// part's links its doorways and two neighbours in its chain.
constexpr size_t PART_DOORS = LIST_MOST / 2;

struct GraphPoint {
    double x, y, z;
};

GraphPoint middle(const Box& b) { return {(b.lo[0] + b.hi[0]) / 2, (b.lo[1] + b.hi[1]) / 2, (b.lo[2] + b.hi[2]) / 2}; }

std::string point_line(const GraphPoint& p)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g\n", static_cast<double>(static_cast<float>(p.x)) + 0.0,
                  static_cast<double>(static_cast<float>(p.y)) + 0.0, static_cast<double>(static_cast<float>(p.z)) + 0.0);
    return text;
}

// An edge's cost: its length, at least 1.
uint32_t cost(const GraphPoint& p, const GraphPoint& q)
{
    const double length = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(length)));
}

std::string list_line(const std::vector<int>& items)
{
    std::string line = std::to_string(items.size());
    for (const int i : items) {
        line += " " + std::to_string(i);
    }
    return line + "\n";
}

struct GraphText {
    std::vector<GraphPoint> points;
    std::vector<int> factors;
    struct Edge {
        int from, to;
        uint32_t cost;
    };
    std::vector<Edge> edges;
    std::vector<std::vector<int>> links;
    std::vector<std::vector<int>> records;
    int areas = 0;
    int routers = 0;

    void join(int a, int b, uint32_t cost)
    {
        const int e = static_cast<int>(edges.size());
        edges.push_back({a, b, cost});
        links[static_cast<size_t>(a)].push_back(e);
        links[static_cast<size_t>(b)].push_back(e);
    }

    std::string text(uint32_t map_id) const
    {
        size_t link_total = 0;
        for (const auto& l : links) {
            link_total += l.size();
        }
        size_t router_total = 0;
        for (const auto& r : records) {
            router_total += r.size();
        }
        std::string out = "textualGraph,version004";
        if (map_id != 0) {
            char id[16];
            std::snprintf(id, sizeof id, ",0x%x", map_id);
            out += id;
        }
        out += "\n# nodes, edges, links, factors, routers, router entries\n";
        for (const size_t count : {points.size(), edges.size(), link_total, static_cast<size_t>(areas),
                                   static_cast<size_t>(routers), router_total}) {
            out += std::to_string(count) + "\n";
        }
        out += "# nodes: position, factor, links (the routers first)\n";
        for (size_t n = 0; n < points.size(); ++n) {
            out += point_line(points[n]);
            out += std::to_string(factors[n]) + "\n";
            out += list_line(links[n]);
        }
        out += "# edges: from, to, type, cost\n";
        for (const Edge& e : edges) {
            out += std::to_string(e.from) + " " + std::to_string(e.to) + " 0xff " + std::to_string(e.cost) + "\n";
        }
        out += "# routers of each area, then of each router\n";
        for (const auto& r : records) {
            out += list_line(r);
        }
        return out;
    }
};

} // namespace

std::string write_grid_graph(int w, int h)
{
    GraphText g;
    g.routers = w * h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            g.points.push_back({100.0 * x, 100.0 * y, 0.0});
            g.factors.push_back(0);
        }
    }
    g.links.resize(g.points.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x + 1 < w) {
                g.join(y * w + x, y * w + x + 1, 1);
            }
            if (y + 1 < h) {
                g.join(y * w + x, (y + 1) * w + x, 1);
            }
        }
    }
    g.records.assign(static_cast<size_t>(g.routers), {});
    return g.text(0);
}

std::string write_area_graph(const std::vector<Box>& areas, const std::vector<GraphDoor>& doors, uint32_t map_id)
{
    const int door_count = static_cast<int>(doors.size());
    const int area_count = static_cast<int>(areas.size());
    GraphText g;
    if (door_count == 0) {
        // Without doorways there are no routers to reach an area through, and
        // areas need a node apiece beyond their record 0: each area's centre
        // is its own router, unlinked.
        g.routers = area_count;
        for (const Box& area : areas) {
            g.points.push_back(middle(area));
            g.factors.push_back(0);
        }
        g.links.resize(g.points.size());
        g.records.assign(static_cast<size_t>(area_count), {});
        return g.text(map_id);
    }
    // An area is written as parts of at most PART_DOORS doorways each, every
    // part its own area, the parts of one area joined in a chain: a court
    // whose floor meets a thousand cells would otherwise list them all on one
    // line, which the reader refuses.
    struct Part {
        int area;
        std::vector<int> doors;
    };
    std::vector<Part> parts;
    std::vector<int> door_part(2 * static_cast<size_t>(door_count), -1); // the part of each door's side a, then b
    {
        std::vector<std::vector<int>> area_doors(static_cast<size_t>(area_count));
        for (int d = 0; d < door_count; ++d) {
            for (const int area : {doors[static_cast<size_t>(d)].a, doors[static_cast<size_t>(d)].b}) {
                area_doors[static_cast<size_t>(area)].push_back(d);
            }
        }
        for (int r = 0; r < area_count; ++r) {
            const std::vector<int>& all = area_doors[static_cast<size_t>(r)];
            size_t k = 0;
            do {
                Part part{r, {}};
                for (; k < all.size() && part.doors.size() < PART_DOORS; ++k) {
                    const int d = all[k];
                    const size_t at = 2 * static_cast<size_t>(d);
                    // Side a first; a door with one area on both sides takes both.
                    const size_t side = doors[static_cast<size_t>(d)].a == r && door_part[at] < 0 ? 0 : 1;
                    door_part[at + side] = static_cast<int>(parts.size());
                    part.doors.push_back(d);
                }
                parts.push_back(std::move(part));
            } while (k < all.size());
        }
    }
    const int part_count = static_cast<int>(parts.size());
    g.routers = door_count;
    g.areas = part_count + 1; // area 0 belongs to no room
    for (const GraphDoor& d : doors) {
        g.points.push_back(middle(d.box));
        g.factors.push_back(0);
    }
    for (int p = 0; p < part_count; ++p) {
        g.points.push_back(middle(areas[static_cast<size_t>(parts[static_cast<size_t>(p)].area)]));
        g.factors.push_back(p + 1);
    }
    g.links.resize(g.points.size());
    const auto join = [&g](int a, int b) {
        g.join(a, b, cost(g.points[static_cast<size_t>(a)], g.points[static_cast<size_t>(b)]));
    };
    for (int d = 0; d < door_count; ++d) {
        for (const size_t side : {0, 1}) {
            join(d, door_count + door_part[2 * static_cast<size_t>(d) + side]);
        }
    }
    for (int p = 0; p + 1 < part_count; ++p) {
        if (parts[static_cast<size_t>(p)].area == parts[static_cast<size_t>(p + 1)].area) {
            join(door_count + p, door_count + p + 1);
        }
    }
    g.records.assign(1, {});
    for (const Part& part : parts) {
        g.records.push_back(part.doors);
    }
    for (int d = 0; d < door_count; ++d) {
        std::vector<int> near;
        for (const size_t side : {0, 1}) {
            for (const int other : parts[static_cast<size_t>(door_part[2 * static_cast<size_t>(d) + side])].doors) {
                if (other != d && std::find(near.begin(), near.end(), other) == near.end()) {
                    near.push_back(other);
                }
            }
        }
        g.records.push_back(near);
    }
    return g.text(map_id);
}

std::string write_graph(const RoomModel& model)
{
    std::vector<Box> rooms;
    for (const Room& room : model.rooms) {
        rooms.push_back(room.box);
    }
    std::vector<GraphDoor> doors;
    for (const Doorway& d : model.doors) {
        doors.push_back({d.box, d.a, d.b});
    }
    return write_area_graph(rooms, doors, model.map_id);
}

std::string write_route_graph(const std::vector<LevelRouteNode>& route, uint32_t map_id)
{
    // Every node is a router; its record lists the routers it is joined to.
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::vector<int>> near(route.size());
    for (size_t a = 0; a < route.size(); ++a) {
        for (const int b : route[a].targets) {
            if (b < 0 || static_cast<size_t>(b) >= route.size() || static_cast<size_t>(b) == a ||
                std::find(near[a].begin(), near[a].end(), b) != near[a].end()) {
                continue; // no node, or joined already
            }
            pairs.emplace_back(static_cast<int>(a), b);
            near[a].push_back(b);
            near[static_cast<size_t>(b)].push_back(static_cast<int>(a));
        }
    }
    GraphText g;
    for (const LevelRouteNode& n : route) {
        g.points.push_back({n.position[0], n.position[1], n.position[2]});
    }
    // A node joined to more nodes than a line can list (a hub many corners
    // lead to) becomes a chain of nodes in its place, each taking a share of
    // its edges; the first keeps its index.
    std::vector<std::vector<int>> copies(route.size());
    for (size_t a = 0; a < route.size(); ++a) {
        copies[a].push_back(static_cast<int>(a));
        if (near[a].size() > LIST_MOST) {
            for (size_t k = LIST_MOST - 2; k < near[a].size(); k += LIST_MOST - 2) {
                copies[a].push_back(static_cast<int>(g.points.size()));
                g.points.push_back(g.points[a]);
            }
        }
    }
    const auto end_at = [&](int a, int b) {
        const std::vector<int>& c = copies[static_cast<size_t>(a)];
        if (c.size() == 1) {
            return a;
        }
        const std::vector<int>& n = near[static_cast<size_t>(a)];
        const size_t k = static_cast<size_t>(std::find(n.begin(), n.end(), b) - n.begin());
        return c[k / (LIST_MOST - 2)];
    };
    g.routers = static_cast<int>(g.points.size());
    g.factors.assign(g.points.size(), 0);
    g.links.resize(g.points.size());
    g.records.assign(g.points.size(), {});
    const auto join = [&g](int a, int b) {
        g.join(a, b, cost(g.points[static_cast<size_t>(a)], g.points[static_cast<size_t>(b)]));
        g.records[static_cast<size_t>(a)].push_back(b);
        g.records[static_cast<size_t>(b)].push_back(a);
    };
    for (const auto& [a, b] : pairs) {
        join(end_at(a, b), end_at(b, a));
    }
    for (const std::vector<int>& c : copies) {
        for (size_t k = 0; k + 1 < c.size(); ++k) {
            join(c[k], c[k + 1]);
        }
    }
    return g.text(map_id);
}

} // namespace mapgen
