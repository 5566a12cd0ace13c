/*
 * Hands out a fixed pool of GL texture names, one to each owner that activates, and takes names
 * back from the least recently activated owners when the pool or the byte budget runs short. An
 * owner stores its name index in id and its charged bytes in size. The manager keeps the reverse
 * map id_owner, the recency list, and the resident count and byte sum. Release, resize and flush
 * keep those sums equal to the resident owners' totals. Until init succeeds, activate returns -1.
 */
#include "gl/gl_texture_manager.h"

#include "core/kassert.h"
#include "core/print.h"
#include "gl/gl_bind.h"

#include <cstddef>
#include <new>

GLTextureManager gl_texture_manager;

GLTextureOwner::~GLTextureOwner() { release(); }

void GLTextureOwner::set_size(int32_t bytes)
{
    // A negative size is charged as 0.
    if (bytes < 0) {
        print_format(P_ERROR, "GLTextureOwner: size %d refused", bytes);
        bytes = 0;
    }
    // Runs before size changes, because resize charges the difference from the old size: going
    // from 4096 to 1024 takes 3072 off bytes.
    gl_texture_manager.resize(this, bytes);
    size = bytes;
}

int GLTextureOwner::activate() { return gl_texture_manager.activate(this); }

void GLTextureOwner::release() { gl_texture_manager.release(this); }

GLTextureManager::~GLTextureManager()
{
    // Owners that outlive the cache must find themselves non-resident.
    flush();
    delete[] names;
    names = nullptr;
    delete[] id_owner;
    id_owner = nullptr;
}

int GLTextureManager::init(int32_t names_wanted, int64_t cache_bytes)
{
    // Calling init again deletes the old names and leaves every owner non-resident.
    close();
    if (names_wanted < 1) {
        print_string(P_ERROR, "GLTextureManager: Not enough memory");
        return 0;
    }
    const size_t n = static_cast<size_t>(names_wanted);
    names = new (std::nothrow) GLuint[n];
    id_owner = new (std::nothrow) GLTextureOwner*[n];
    if (names == nullptr || id_owner == nullptr || recency.create(names_wanted) == 0) {
        print_string(P_ERROR, "GLTextureManager: Not enough memory");
        close();
        return 0;
    }
    glGenTextures(names_wanted, names);
    max_textures = names_wanted;
    // max_textures is set before the check so that close deletes every generated name.
    if (GLSys::report_errors("GenTextures from GLTextureManager::init()") != 0) {
        close();
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        id_owner[i] = nullptr;
    }
    count = 0;
    bytes = 0;
    cache_size = cache_bytes;
    return 1;
}

void GLTextureManager::check_owner(const GLTextureOwner* owner) const
{
    // A non-resident owner has id -1. A resident one must be the owner the reverse map holds.
    K_ASSERT(owner->id < max_textures);
    if (owner->id >= 0) {
        K_ASSERT(id_owner[owner->id] == owner);
    }
}

void GLTextureManager::bind(int32_t id)
{
    glBindTexture(GL_TEXTURE_2D, names[id]);
    GLSys::report_errors("BindTexture from GLTextureManager::activate()");
    bound = id;
}

int GLTextureManager::activate(GLTextureOwner* owner)
{
    if (names == nullptr) {
        return -1;
    }
    check_owner(owner);
    if (owner->id >= 0) {
        recency.link_first(owner->id, IL_USED_HEAD);
        // bound is the current unit's last name, so rebinding the same texture is skipped.
        if (owner->id != bound) {
            bind(owner->id);
        }
        return 1;
    }
    // An owner larger than the whole budget, or a pool of one name, would
    // evict everything and still not fit: it then stays over the budget.
    while ((count + 1 >= max_textures || over_budget(owner->size)) && recency.first(IL_USED_TAIL) >= 0) {
        evict_least_recent();
    }
    const int32_t id = recency.alloc(IL_USED_HEAD);
    K_ASSERT(id >= 0);
    owner->id = id;
    id_owner[id] = owner;
    count += 1;
    bytes += owner->size;
    bind(id);
    return 0;
}

// Reaching the budget exactly counts as over: with cache_size 1000 and bytes 600, a 400-byte owner
// evicts.
bool GLTextureManager::over_budget(int64_t incoming) const { return bytes + incoming >= cache_size; }

void GLTextureManager::evict_least_recent()
{
    const int32_t i = recency.first(IL_USED_TAIL);
    if (i >= 0) {
        // release unlinks the owner, so the next call finds the next oldest.
        release(id_owner[i]);
        print_string(P_DEBUG, "GLTextureManager: caching out...");
    }
}

void GLTextureManager::set_budget(int64_t cache_bytes)
{
    cache_size = cache_bytes;
    if (id_owner == nullptr) {
        return;
    }
    // With a budget of 0, every resident owner goes; the count guard ends the loop.
    while (count > 0 && over_budget(0)) {
        evict_least_recent();
    }
}

void GLTextureManager::select_unit(int u)
{
    if (u == unit_ || u < 0 || u >= UNITS || !GLSys::has_multitexture()) {
        return;
    }
    // Each unit keeps its own last bound name, so bind's skip test stays right after a switch.
    unit_bound_[unit_] = bound;
    unit_ = u;
    bound = unit_bound_[unit_];
    GLSys::active_texture(u);
}

void GLTextureManager::release(GLTextureOwner* owner)
{
    // A second release, or a release after close, returns here.
    if (owner->id < 0 || id_owner == nullptr) {
        return;
    }
    check_owner(owner);
    recency.free(owner->id);
    id_owner[owner->id] = nullptr;
    owner->id = -1;
    count -= 1;
    bytes -= owner->size;
}

void GLTextureManager::resize(GLTextureOwner* owner, int32_t new_size)
{
    if (owner->id >= 0 && id_owner != nullptr) {
        check_owner(owner);
        // Widened before subtracting so that the difference cannot overflow int32.
        bytes += static_cast<int64_t>(new_size) - owner->size;
    }
}

void GLTextureManager::flush()
{
    if (names == nullptr || id_owner == nullptr) {
        return;
    }
    // Owners are only marked non-resident here; count and bytes are zeroed below instead of per
    // owner.
    for (int32_t i = recency.first(IL_USED_TAIL); i >= 0; i = recency.next()) {
        K_ASSERT(id_owner[i]->id == i);
        id_owner[i]->id = -1;
        id_owner[i] = nullptr;
    }
    recency.reset();
    count = 0;
    bytes = 0;
}

void GLTextureManager::close()
{
    flush();
    recency.destroy();
    delete[] id_owner;
    id_owner = nullptr;
    if (names != nullptr) {
        glDeleteTextures(max_textures, names);
        GLSys::report_errors("DeleteTextures from GLTextureManager::close()");
        delete[] names;
        names = nullptr;
    }
    max_textures = 0;
    cache_size = 0;
    unit_ = 0;
    for (int32_t& b : unit_bound_) {
        b = -1;
    }
    count = 0;
    bytes = 0;
}
