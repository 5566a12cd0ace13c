/*
 * Gives lit polygons slots in lightmap atlas pages and writes their texels there. init builds each
 * size class: its page textures, an owner, a written flag and a last-used frame for each slot, and
 * an index list of used slots with the most recent first. An owner's activate either moves its
 * slot to the head of that list or, when the class is nearly full, releases the least recently
 * used owner and allocates a new slot. Either way the page is bound, and the caller learns whether
 * the slot still holds its lightmap.
 */
#include "gl/gl_lightmap_manager.h"

#include "core/kassert.h"
#include "core/print.h"
#include "gl/gl_bind.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

GLLightmapManager gl_lightmap_manager;

namespace {

// One RGBA page: 512 * 512 * 4 = 1,048,576 bytes.
constexpr int32_t PAGE_BYTES = GL_LIGHTMAP_PAGE * GL_LIGHTMAP_PAGE * 4;

// A slot and its border of one texel each way.
int32_t cell_side(int s) { return GLLightmapManager::side(s) + 2; }

// Class 0: cells of 34 texels, 15 a row, 225 slots a page. Class 2: cells of 10, 51 a row, 2601
// slots a page. Texels left over at the right and bottom edges stay unused.
int32_t cells_per_row(int s) { return GL_LIGHTMAP_PAGE / cell_side(s); }

// Defines a page's storage before any lightmap is written into it.
const uint8_t* blank_page()
{
    // Built once, on first use, and shared by every upload of a blank page.
    static const std::vector<uint8_t> blank(static_cast<size_t>(PAGE_BYTES), 0);
    return blank.data();
}

} // namespace

GLLightmapOwner::~GLLightmapOwner() { release(); }

int GLLightmapOwner::set_size(int32_t side, uint32_t new_stamp)
{
    // The stamp is kept even for a refused side, so take_stamp compares against the new one.
    stamp = new_stamp;
    if (side < 1 || side > 32) {
        print_format(P_ERROR, "GLLightmapOwner: lightmap size %d refused (1 to 32 texels)", side);
        gl_lightmap_manager.release(this);
        size_id = -1;
        return 0;
    }
    // Sides 17..32 go to class 0, 9..16 to class 1 and 1..8 to class 2. For example, side 12 gets
    // a 16-texel slot.
    const int32_t s = side > 16 ? 0 : side > 8 ? 1 : 2;
    if (s != size_id) {
        // The slot it holds is of the wrong size now.
        gl_lightmap_manager.release(this);
        size_id = s;
    }
    return 1;
}

int GLLightmapOwner::take_stamp() { return take_stamp(stamp); }

int GLLightmapOwner::take_stamp(uint32_t value)
{
    // Gives 1 only once for each new value; a repeated value gives 0.
    if (uploaded == value) {
        return 0;
    }
    uploaded = value;
    return 1;
}

int GLLightmapOwner::activate() { return gl_lightmap_manager.activate(this); }

void GLLightmapOwner::release() { gl_lightmap_manager.release(this); }

GLLightmapManager::~GLLightmapManager() { close(); }

int32_t GLLightmapManager::slots_per_page(int s) { return cells_per_row(s) * cells_per_row(s); }

int GLLightmapManager::init(const int32_t max[LMAP_SIZES])
{
    // Closing first means a second init drops every owner's slot and the old pages.
    close();
    for (int s = 0; s < LMAP_SIZES; ++s) {
        if (build_class(s, max[s]) == 0) {
            return 0;
        }
    }
    return 1;
}

int GLLightmapManager::build_class(int s, int32_t slots)
{
    if (slots < 0) {
        print_format(P_ERROR, "GLLightmapManager: %d lightmaps of size %dx%d refused", slots, side(s), side(s));
        return 0;
    }
    if (slots == 0) {
        return 1;
    }
    const size_t n = static_cast<size_t>(slots);
    // Pages are rounded up: 300 slots of class 0, at 225 a page, take 2 pages.
    const int32_t pages = (slots + slots_per_page(s) - 1) / slots_per_page(s);
    textures[s].reset(new (std::nothrow) GLTextureOwner[static_cast<size_t>(pages)]);
    id_owner[s] = new (std::nothrow) GLLightmapOwner*[n];
    written[s].reset(new (std::nothrow) uint8_t[n]);
    used_in[s].reset(new (std::nothrow) uint32_t[n]);
    if (textures[s] == nullptr || id_owner[s] == nullptr || written[s] == nullptr || used_in[s] == nullptr ||
        lists[s].create(slots) == 0) {
        close_class(s);
        return 0;
    }
    std::fill_n(id_owner[s], n, nullptr);
    std::fill_n(written[s].get(), n, 0);
    std::fill_n(used_in[s].get(), n, 0u);
    max_lightmaps[s] = slots;
    page_count[s] = pages;
    count[s] = 0;
    // Every page gets its storage now, once.
    for (int32_t p = 0; p < pages; ++p) {
        textures[s][static_cast<size_t>(p)].set_size(PAGE_BYTES);
        activate_page(s, p);
    }
    return 1;
}

void GLLightmapManager::check_owner(const GLLightmapOwner* owner) const
{
    const int s = owner->size_id;
    K_ASSERT(s >= 0 && s < LMAP_SIZES);
    K_ASSERT(owner->id < max_lightmaps[s]);
    if (owner->id >= 0) {
        K_ASSERT(id_owner[s][owner->id] == owner);
    }
}

int GLLightmapManager::activate_page(int s, int32_t page)
{
    const int r = textures[s][static_cast<size_t>(page)].activate();
    if (r == 0) {
        // The blank upload goes into the page just activated, so it must follow activate.
        GLSys::send_texture(blank_page(), GL_LIGHTMAP_PAGE, GL_LIGHTMAP_PAGE, GLTEX_LIGHTMAP);
        // A page that lost its storage lost every lightmap on it.
        const int32_t first = page * slots_per_page(s);
        // The last page may hold fewer slots than a full one, so the range stops at max_lightmaps.
        // With 300 slots of class 0, page 1 covers slots 225..299.
        const int32_t last = std::min(first + slots_per_page(s), max_lightmaps[s]);
        std::fill(written[s].get() + first, written[s].get() + last, 0);
    }
    return r;
}

int GLLightmapManager::activate_slot(int s, int32_t id)
{
    // The slot is stamped with the current frame even when binding its page fails.
    used_in[s][id] = frame_;
    if (activate_page(s, id / slots_per_page(s)) < 0) {
        return -1;
    }
    // Read before the flag is set: a page refilled by activate_page has cleared the flag, so this
    // gives 0 and the caller rewrites the slot.
    const int r = written[s][id] != 0 ? 1 : 0;
    // The caller writes the lightmap now.
    written[s][id] = 1;
    return r;
}

int GLLightmapManager::activate(GLLightmapOwner* owner)
{
    const int s = owner->size_id;
    if (s < 0 || s >= LMAP_SIZES || max_lightmaps[s] == 0) {
        return -1;
    }
    check_owner(owner);
    if (owner->id >= 0) {
        lists[s].link_first(owner->id, IL_USED_HEAD);
        return activate_slot(s, owner->id);
    }
    // A class of one slot still serves one lightmap at a time.
    if (count[s] + 1 >= max_lightmaps[s]) {
        const int32_t i = lists[s].first(IL_USED_TAIL);
        if (i >= 0) {
            // The evicted slot is taken from the list's tail. If it was used this frame, recycled_
            // stays set until take_recycled reads it.
            recycled_ = recycled_ || used_in[s][i] == frame_;
            release(id_owner[s][i]);
        }
    }
    const int32_t id = lists[s].alloc(IL_USED_HEAD);
    K_ASSERT(id >= 0);
    owner->id = id;
    id_owner[s][id] = owner;
    count[s] += 1;
    // A fresh slot counts as unwritten, so activate_slot gives 0 and the whole call returns 0 or
    // -1.
    written[s][id] = 0;
    return activate_slot(s, id) < 0 ? -1 : 0;
}

bool GLLightmapManager::take_recycled()
{
    const bool r = recycled_;
    recycled_ = false;
    return r;
}

GLTextureOwner* GLLightmapManager::page(const GLLightmapOwner& owner) const
{
    const int s = owner.size_id;
    // Owners without a slot, or with a size class out of range, have no page.
    if (owner.id < 0 || s < 0 || s >= LMAP_SIZES) {
        return nullptr;
    }
    return &textures[s][static_cast<size_t>(page_of(owner))];
}

int GLLightmapManager::bind_page(int s, int32_t p)
{
    if (s < 0 || s >= LMAP_SIZES || p < 0 || p >= page_count[s]) {
        return -1;
    }
    return activate_page(s, p);
}

int GLLightmapManager::bind_page(const GLLightmapOwner& owner)
{
    return owner.id < 0 ? -1 : bind_page(owner.size_id, page_of(owner));
}

void GLLightmapManager::place(const GLLightmapOwner& owner, int32_t& x, int32_t& y) const
{
    const int s = owner.size_id;
    const int32_t j = owner.id % slots_per_page(s);
    // The +1 skips the border. For example, class 0, id 230: j = 5, so x = 5 * 34 + 1 = 171, y =
    // 1, on page 1.
    x = (j % cells_per_row(s)) * cell_side(s) + 1;
    y = (j / cells_per_row(s)) * cell_side(s) + 1;
}

void GLLightmapManager::write(const GLLightmapOwner& owner, const uint32_t* texels, int32_t width, int32_t height)
{
    const int s = owner.size_id;
    const int32_t n = cell_side(s);
    // 34 * 34 holds the largest cell, 32 texels plus the border.
    uint32_t cell[34 * 34];
    for (int32_t r = 0; r < n; ++r) {
        // Clamping repeats the edge rows and columns into the border and the unused part of the
        // slot. For width 10 in class 1, cell columns 11..17 all copy texel column 9.
        const int32_t from_r = std::clamp(r - 1, 0, height - 1);
        for (int32_t c = 0; c < n; ++c) {
            cell[r * n + c] = texels[from_r * width + std::clamp(c - 1, 0, width - 1)];
        }
    }
    int32_t x;
    int32_t y;
    place(owner, x, y);
    // Starts one texel up and to the left so the border lands round the slot; the page must
    // already be bound.
    GLSys::send_subimage(cell, x - 1, y - 1, n, n);
}

void GLLightmapManager::release(GLLightmapOwner* owner)
{
    if (owner->id < 0) {
        return;
    }
    check_owner(owner);
    const int s = owner->size_id;
    lists[s].free(owner->id);
    id_owner[s][owner->id] = nullptr;
    // Clearing the flag means the next owner of this slot must write it.
    written[s][owner->id] = 0;
    owner->id = -1;
    count[s] -= 1;
}

void GLLightmapManager::flush()
{
    for (int s = 0; s < LMAP_SIZES; ++s) {
        if (id_owner[s] == nullptr) {
            continue;
        }
        // Walks the used list and detaches each owner directly; reset then empties the whole list
        // at once rather than freeing slots one by one.
        for (int32_t i = lists[s].first(IL_USED_TAIL); i >= 0; i = lists[s].next()) {
            id_owner[s][i]->id = -1;
            id_owner[s][i] = nullptr;
            written[s][i] = 0;
        }
        lists[s].reset();
        count[s] = 0;
    }
}

void GLLightmapManager::close_class(int s)
{
    textures[s].reset();
    delete[] id_owner[s];
    id_owner[s] = nullptr;
    written[s].reset();
    used_in[s].reset();
    lists[s].destroy();
    count[s] = 0;
    max_lightmaps[s] = 0;
    page_count[s] = 0;
}

void GLLightmapManager::close()
{
    // flush runs before close_class because it needs id_owner and the lists to find the owners
    // whose ids it clears.
    flush();
    recycled_ = false;
    for (int s = 0; s < LMAP_SIZES; ++s) {
        close_class(s);
    }
}
