#pragma once
// The geometry of portal visibility: what of a portal some straight line
// through two others can reach. Clipping keeps a small margin, so that lines
// grazing an edge pass: the result errs on the side of seeing more.
#include "tools/mapgen/bsp_map.h"

#include <vector>

namespace mapgen {

using Points = std::vector<Point>;

// The part of the winding at or ahead of the plane (normal . x >= dist), less the margin.
Points clip_ahead(const Points& w, const Point& normal, double dist);

// The target clipped to the planes through an edge of one portal and a
// corner of the other that have the source wholly behind and the pass portal
// ahead: beyond the pass portal, every line through both stays ahead of each.
Points clip_to_separators(const Points& source, const Points& pass, Points target);

} // namespace mapgen
