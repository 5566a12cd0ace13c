/*
 * Copies what the server's reader makes of a model into a MetaSummary; when the reader refuses the
 * file, false is returned and the summary is left untouched.
 */
#include "meta_read.h"

#include "server/meta_model.h"

bool read_meta(const std::string& name, MetaSummary& out)
{
    MetaModel m;
    if (!read_meta_model(m, name.c_str())) {
        return false;
    }
    out = MetaSummary{};
    const Vector* v[2] = {&m.size, &m.collision_size};
    float* to[2] = {out.size, out.collision_size};
    for (int i = 0; i < 2; ++i) {
        to[i][0] = v[i]->x;
        to[i][1] = v[i]->y;
        to[i][2] = v[i]->z;
    }
    out.radius = m.radius;
    out.poses = m.poses;
    out.flags = m.flags;
    for (int32_t c = 0; c < m.cycles; ++c) {
        out.cycles.emplace_back();
        // The last frame is excluded: a cycle with first 2 and last 5 gives frames 2, 3 and 4.
        for (int32_t f = m.cycle[c].first_frame; f < m.cycle[c].last_frame; ++f) {
            out.cycles.back().emplace_back(m.frame[f].frame, m.frame[f].duration);
        }
    }
    return true;
}
