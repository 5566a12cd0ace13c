#pragma once
// The planes of a compiled level, each kept once: a plane and its opposite
// share an entry, stored facing the positive side of its largest normal
// component. The files name entry i facing that way, and i + size() facing
// the other.
#include "tools/mapgen/level_model.h"

#include <map>
#include <vector>

namespace mapgen {

// A normal this close to an axis is that axis; a distance this close to a
// whole number is that number: editors write planes through whole-unit points.
constexpr double NORMAL_EPSILON = 1e-5;
constexpr double DIST_EPSILON = 0.01;

// The plane with its normal of unit length, snapped to an axis and its
// distance to a whole number where they are that close.
Plane snap_plane(const Plane& plane);

// The same plane facing the same way, within the epsilons above.
bool same_plane(const Plane& a, const Plane& b);

// An entry and the way a plane faces it.
struct PlaneRef {
    int index = 0;
    bool opposite = false;
    // The number the files give it: index, or index + size of the table when opposite.
    int file_index(int table_size) const { return opposite ? index + table_size : index; }
};

class LevelPlaneTable {
public:
    PlaneRef add(const Plane& plane); // snaps the plane first
    // A new entry as it stands, for tables whose planes are already distinct.
    void append(const Plane& plane);
    // The entry of a plane added before (snapped the same way); index -1 when there is none.
    PlaneRef find(const Plane& plane) const;
    const Plane& plane(int index) const { return planes_[static_cast<size_t>(index)]; }
    Plane plane(const PlaneRef& ref) const;
    const std::vector<Plane>& planes() const { return planes_; }
    int size() const { return static_cast<int>(planes_.size()); }

private:
    // The plane snapped and facing its entry's way, and whether it was turned.
    static Plane canonical(const Plane& plane, bool& opposite);
    int lookup(const Plane& canonical) const;

    std::vector<Plane> planes_;
    std::multimap<long long, int> by_dist_; // whole part of the distance -> entries
};

} // namespace mapgen
