#pragma once
// GLLightmapManager: three classes of lightmap slots (32, 16 and 8 texels
// square). A lit polygon embeds a GLLightmapOwner and gets a slot of its
// size class, least recently used first. The slots of a class lie side by
// side in atlas pages, each one texture of the texture cache counted against
// its budget, so that the lit polygons of a frame share a few textures and
// can be drawn together. Each slot has a border of one texel round it that
// repeats its edge, so that filtering never reaches a neighbour.
#include "core/index_list.h"
#include "gl/gl_texture_manager.h"

#include <cstdint>
#include <memory>

constexpr int LMAP_SIZES = 3;
constexpr int32_t GL_LIGHTMAP_PAGE = 512; // texels a side of an atlas page

class GLLightmapOwner {
public:
    GLLightmapOwner() = default;
    ~GLLightmapOwner();
    GLLightmapOwner(const GLLightmapOwner&) = delete;
    GLLightmapOwner& operator=(const GLLightmapOwner&) = delete;

    // The class from the side of the square the lightmap needs (1..32) and
    // the stamp of its texels; 0 and no class for any other side.
    int set_size(int32_t side, uint32_t new_stamp);
    // 1 and uploaded := stamp (or value) when they differ, else 0.
    int take_stamp();
    int take_stamp(uint32_t value);
    // 1: the slot still holds this lightmap; 0: the slot's page is bound,
    // write the lightmap into the slot (GLLightmapManager::write); -1: no
    // slot to be had, nothing bound.
    int activate();
    void release();

    int32_t id = -1;
    int32_t size_id = 0;
    uint32_t stamp = 0;
    uint32_t uploaded = 0;
};

class GLLightmapManager {
public:
    GLLightmapManager() = default;
    ~GLLightmapManager();
    GLLightmapManager(const GLLightmapManager&) = delete;
    GLLightmapManager& operator=(const GLLightmapManager&) = delete;

    // Slots for each class; 1 on success. Every owner loses its slot.
    int init(const int32_t max[LMAP_SIZES]);
    int activate(GLLightmapOwner* owner);
    void release(GLLightmapOwner* owner);
    void flush();
    void close();

    // A new frame: slots taken from now on are this frame's.
    void begin_frame() { ++frame_; }
    // True once since a slot that this frame had drawn with was given to
    // another lightmap: what was drawn with it must be drawn before the slot
    // is written again.
    bool take_recycled();

    // Where an owner with a slot lies: its page's texture and the page
    // texel of its lightmap texel (0, 0).
    GLTextureOwner* page(const GLLightmapOwner& owner) const;
    void place(const GLLightmapOwner& owner, int32_t& x, int32_t& y) const;
    // Binds a page (of an owner with a slot) for drawing; 0 when it had to
    // be given its storage again and so lost its lightmaps.
    int bind_page(int s, int32_t page);
    int bind_page(const GLLightmapOwner& owner);
    static int32_t page_of(const GLLightmapOwner& owner) { return owner.id / slots_per_page(owner.size_id); }
    // Writes width x height texels (RGBA, rows of width) into the owner's
    // slot on its bound page, the border and the rest of the slot repeating
    // the last row and column.
    void write(const GLLightmapOwner& owner, const uint32_t* texels, int32_t width, int32_t height);

    // Texture side of a class, the slots of a page and the pages of a class.
    static int32_t side(int s) { return 32 >> s; }
    static int32_t slots_per_page(int s);
    int32_t pages(int s) const { return page_count[s]; }

    std::unique_ptr<GLTextureOwner[]> textures[LMAP_SIZES]; // the pages of each class
    GLLightmapOwner** id_owner[LMAP_SIZES] = {};
    IndexList lists[LMAP_SIZES]; // used lists: most recent first
    int32_t count[LMAP_SIZES] = {};
    int32_t max_lightmaps[LMAP_SIZES] = {};

private:
    void close_class(int s);
    int build_class(int s, int32_t slots);
    // Binds the slot's page, giving it storage when the cache had dropped
    // it; 1 when the slot still holds what was written into it.
    int activate_slot(int s, int32_t id);
    int activate_page(int s, int32_t page);
    void check_owner(const GLLightmapOwner* owner) const;

    int32_t page_count[LMAP_SIZES] = {};
    std::unique_ptr<uint8_t[]> written[LMAP_SIZES]; // per slot: holds its owner's lightmap
    std::unique_ptr<uint32_t[]> used_in[LMAP_SIZES]; // per slot: the frame it was last taken in
    uint32_t frame_ = 1;
    bool recycled_ = false;
};

extern GLLightmapManager gl_lightmap_manager;
