/*
 * Builds collision volume sets and shares them through the share manager. create either reads a
 * file through read_volume or, when the name is null, builds one box model in memory. match lets a
 * later request for the same file share the loaded set, subject to share_with_holder. The set owns
 * all of its arrays, and free_arrays releases them together with their counts. trigger_count and
 * nearest_tree are lookups over the trigger pool and the hull vectors.
 */
#include "world/volume_set.h"

#include "core/kassert.h"
#include "fsys/fsys.h"

#include <cstring>
#include <new>

namespace {

// Each box tree has six planes as a chain of six nodes, followed by the inside leaf at index 6 and
// the outside leaf at index 7.
constexpr int BOX_NODES = 6;
constexpr int BOX_ELEMENTS = 8;
constexpr int BOX_INSIDE = 6;
constexpr int BOX_OUTSIDE = 7;

// 0 gives x, 1 gives y and any other value gives z.
float axis_of(const Vector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Adds sign times the hull to each component; build_box uses it to grow the box by the hull on
// both sides.
Vector widened(const Vector& v, const Vector& h, float sign)
{
    return Vector{v.x + sign * h.x, v.y + sign * h.y, v.z + sign * h.z};
}

VolumeSet* read_volume_file(const char* file_name, uint32_t* identifier)
{
    // The name must fit together with its terminator for the strcpy below.
    if (std::strlen(file_name) >= VOLUME_NAME_SIZE) {
        return nullptr;
    }
    VolumeSet* const set = new (std::nothrow) VolumeSet;
    if (set == nullptr) {
        return nullptr;
    }
    std::strcpy(set->name, file_name);
    FileStream* const stream = fsys != nullptr ? fsys->open(file_name, FSYS_TEXT) : nullptr;
    uint32_t none = 0;
    // A null identifier is swapped for a local zero word, so read_volume always has a word to
    // fill.
    const int ok = stream != nullptr && read_volume(*set, stream, identifier != nullptr ? identifier : &none) != 0;
    if (stream != nullptr) {
        stream->close();
    }
    // A set that failed to read is deleted, so callers get either a fully read set or null.
    if (!ok) {
        delete set;
        return nullptr;
    }
    return set;
}

} // namespace

VolumeSet::~VolumeSet() { free_arrays(); }

int VolumeSet::match(uint32_t id, va_list args)
{
    const char* const file_name = va_arg(args, const char*);
    // A set built in code has an empty name and so never matches. Arguments are consumed in
    // create's order: the name first, then the holder flag.
    if (id != VOLUME_SHARE_ID || file_name == nullptr || name[0] == '\0' || std::strcmp(file_name, name) != 0) {
        return 0;
    }
    return share_with_holder(holders, va_arg(args, int)) ? 1 : 0;
}

ShareObject* VolumeSet::create(va_list args)
{
    const char* const file_name = va_arg(args, const char*);
    // A non-null first argument selects the file form. Otherwise the next five arguments are the
    // box form, in the order the header documents.
    if (file_name != nullptr) {
        const int holder = va_arg(args, int);
        uint32_t* const identifier = va_arg(args, uint32_t*);
        VolumeSet* const set = read_volume_file(file_name, identifier);
        if (set != nullptr) {
            // The side that created the set starts as its only holder.
            set->holders = share_holder_bit(holder);
        }
        return set;
    }
    const Vector* const minimum = va_arg(args, const Vector*);
    const Vector* const maximum = va_arg(args, const Vector*);
    const Vector* const hull_vectors = va_arg(args, const Vector*);
    const int tree_count = va_arg(args, int);
    const int32_t contents = va_arg(args, int32_t);
    VolumeSet* const set = new (std::nothrow) VolumeSet;
    if (set == nullptr) {
        return nullptr;
    }
    if (set->build_box(tree_count, contents, *minimum, *maximum, hull_vectors) == 0) {
        delete set;
        return nullptr;
    }
    return set;
}

void VolumeSet::free_arrays()
{
    delete[] records;
    records = nullptr;
    delete[] hulls;
    hulls = nullptr;
    delete[] pool;
    pool = nullptr;
    delete[] elements;
    elements = nullptr;
    delete[] planes;
    planes = nullptr;
    // Counts go with their arrays, so that nothing walks an array that is gone.
    pool_length = 0;
    node_count = 0;
    leaf_count = 0;
    trees = 0;
    models = 0;
}

int VolumeSet::build_box(int32_t tree_count, int32_t contents, const Vector& minimum, const Vector& maximum,
                         const Vector* hull_vectors)
{
    K_ASSERT(tree_count > 0);
    // Existing arrays are freed first, so a set can be rebuilt as a box.
    free_arrays();
    box_contents = contents;
    box_min = minimum;
    box_max = maximum;
    planes = new (std::nothrow) Plane[static_cast<size_t>(tree_count) * BOX_NODES];
    elements = new (std::nothrow) VolumeElement[static_cast<size_t>(tree_count) * BOX_ELEMENTS];
    pool = new (std::nothrow) int32_t[1];
    hulls = new (std::nothrow) Vector[static_cast<size_t>(tree_count)];
    records = new (std::nothrow) VolumeTree[static_cast<size_t>(tree_count)];
    // If any allocation fails, every array is freed, including those that succeeded, and the
    // counts stay zero.
    if (planes == nullptr || elements == nullptr || pool == nullptr || hulls == nullptr || records == nullptr) {
        free_arrays();
        return 0;
    }
    // The pool's only entry is the box trigger, and the inside leaf of every tree points at it.
    pool[0] = VOLUME_BOX_TRIGGER;
    pool_length = 1;
    trees = tree_count;
    models = 1;
    node_count = tree_count * BOX_NODES;
    leaf_count = tree_count * 2;
    for (int32_t t = 0; t < tree_count; ++t) {
        const Vector& hull = hull_vectors[t];
        // For a box from 0 to 10 on x with a hull x of 2, lo.x is -2 and hi.x is 12.
        const Vector lo = widened(minimum, hull, -1.0f);
        const Vector hi = widened(maximum, hull, 1.0f);
        Plane* const p = planes + static_cast<size_t>(t) * BOX_NODES;
        VolumeElement* const e = elements + static_cast<size_t>(t) * BOX_ELEMENTS;
        for (int i = 0; i < 3; ++i) {
            const Vector axis = {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
            // With distance n.p + d, the axis plane puts points beyond hi in front, and the
            // flipped plane puts points below lo in front. For hi.x = 12, x = 13 gives 1 > 0.
            p[2 * i] = Plane{axis, -axis_of(hi, i)};
            p[2 * i + 1] = Plane{Vector{-axis.x, -axis.y, -axis.z}, axis_of(lo, i)};
        }
        // Each node sends its front side to the outside leaf and its back side to the next
        // element. A point behind all six planes therefore reaches index 6, the inside leaf.
        for (int k = 0; k < BOX_NODES; ++k) {
            e[k].front = e + BOX_OUTSIDE;
            e[k].back = e + k + 1;
            e[k].plane = p + k;
            e[k].split = p[k];
        }
        e[BOX_INSIDE].contents = contents;
        e[BOX_INSIDE].triggers = pool;
        e[BOX_INSIDE].trigger_count = 1;
        e[BOX_OUTSIDE].contents = VOLUME_OUTSIDE_CONTENTS;
        hulls[t] = hull;
        records[t].root = e;
        // set_box also sets the reach that lets walks skip far volumes.
        records[t].set_box(lo, hi);
    }
    return 1;
}

int32_t VolumeSet::trigger_count() const
{
    // Box-trigger entries are skipped. Starting at -1 makes an empty or box-only pool return 0,
    // and a pool of {3, 7, box} returns 8.
    int32_t largest = -1;
    for (int32_t i = 0; i < pool_length; ++i) {
        if (pool[i] != VOLUME_BOX_TRIGGER && pool[i] > largest) {
            largest = pool[i];
        }
    }
    return largest + 1;
}

int32_t VolumeSet::nearest_tree(const Vector& size) const
{
    // Trees are compared by squared distance. Only a strictly smaller distance replaces the best,
    // so the first tree wins ties, and with no trees the result is 0.
    int32_t best = 0;
    float best_distance = 0.0f;
    for (int32_t t = 0; t < trees; ++t) {
        const Vector d = {hulls[t].x - size.x, hulls[t].y - size.y, hulls[t].z - size.z};
        const float distance = vec_dot(d, d);
        if (t == 0 || distance < best_distance) {
            best = t;
            best_distance = distance;
        }
    }
    return best;
}
