/*
 * Simulates a DirectDraw-style device layer in memory, driven by a Config whose per-device setups
 * list modes and the result each call should return. A caller goes through co_initialize,
 * load_library and get_proc_address to reach enumerate_devices. It then creates a DirectDraw2 with
 * co_create_instance, binds it to a device with initialize, and sets an exclusive cooperative
 * level and a mode before create_surface builds a primary surface with one back buffer. Flip swaps
 * the two buffers' memory and shows the new front in the application window. Per-device
 * DeviceState holds the primary surface and the counters that front_buffer and device_stats read
 * back.
 */
#include "host/host_ddraw.h"

#include "host/host_display.h"
#include "host/host_window.h"

#include <bit>
#include <cstring>
#include <utility>
#include <new>

namespace host::ddraw {

namespace {

// Returned by co_create_instance when the device being enumerated has no_direct_draw2 set.
constexpr Result E_NOINTERFACE = 0x80004002u;

// Per-device record, indexed like config.devices; configure sizes both together. primary is what
// front_buffer reads and Surface::release clears.
struct DeviceState {
    Surface* primary = nullptr;
    DeviceStats stats = {};
};

Config config;
// Set by configure. Until then ensure_configured builds the default config, but only co_initialize
// and load_library call it.
bool configured = false;
std::vector<DeviceState> states;
int enumerating = -1; // device whose enumeration callback runs
// Nesting depth of successful co_initialize calls; co_create_instance refuses while it is zero.
int com_count = 0;
// Only its address matters: load_library hands it out as the library handle, and get_proc_address
// accepts no other.
int library_token = 0;

void ensure_configured()
{
    if (!configured) {
        configure_default();
    }
}

// Null for any index outside the configured devices, including -1 from an uninitialized object or
// when no enumeration is running, so callers treat null as not initialized.
const DeviceSetup* setup_of(int device)
{
    if (device < 0 || device >= static_cast<int>(config.devices.size())) {
        return nullptr;
    }
    return &config.devices[static_cast<size_t>(device)];
}

// Bounds-checks against states rather than config; configure keeps the two the same length.
DeviceStats* stats_of(int device)
{
    if (device < 0 || device >= static_cast<int>(states.size())) {
        return nullptr;
    }
    return &states[static_cast<size_t>(device)].stats;
}

// Rounds up to whole bytes: 15 bits gives 2, 24 gives 3, 32 gives 4.
uint32_t bytes_per_pixel(uint32_t bits) { return (bits + 7u) / 8u; }

// An explicit pitch wins; otherwise rows are packed, e.g. 640 wide at 16 bits gives 640 * 2 =
// 1280.
int32_t pitch_of(const ModeSetup& m)
{
    return m.pitch > 0 ? m.pitch : static_cast<int32_t>(m.width * bytes_per_pixel(m.bits));
}

SurfaceDesc describe(const ModeSetup& m)
{
    SurfaceDesc d = {};
    // DDSD_PITCH is reported only when the mode sets its own pitch; a packed mode leaves pitch 0
    // without the flag.
    d.flags = m.desc_flags | (m.pitch > 0 ? DDSD_PITCH : 0u);
    d.width = m.width;
    d.height = m.height;
    d.pitch = m.pitch;
    d.refresh_rate = m.refresh;
    d.pixel_format = {m.format_flags, m.bits, m.red_mask, m.green_mask, m.blue_mask};
    return d;
}

// A channel of a surface pixel widened to 8 bits.
uint32_t channel_byte(uint32_t pixel, uint32_t mask)
{
    // A zero mask has no set bit, so the shift search below would never stop.
    if (mask == 0) {
        return 0;
    }
    uint32_t shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    uint32_t width = 0;
    // The bound stops a run that reaches bit 31 from shifting by 32.
    while (shift + width < 32 && ((mask >> (shift + width)) & 1u) != 0) {
        ++width;
    }
    // Bits above a gap in the mask stay in v, so they count toward the value.
    const uint32_t v = (pixel & mask) >> shift;
    if (width >= 8) {
        return v >> (width - 8);
    }
    uint32_t out = 0;
    // A narrow value is repeated downward until 8 bits are filled. A 5-bit 31 gives 31 << 3 = 248,
    // then 31 >> 2 = 7, so 255. A 5-bit 16 gives 128 | 4 = 132.
    for (int32_t filled = 8; filled > 0; filled -= static_cast<int32_t>(width)) {
        out |= filled >= static_cast<int32_t>(width) ? v << (filled - static_cast<int32_t>(width))
                                                     : v >> (static_cast<int32_t>(width) - filled);
    }
    return out & 0xFFu;
}

// channel_byte of one mask, worked out once a frame instead of once a pixel:
// a run of up to 8 bits is looked up. A wider one, or a mask with a gap (its
// bits above the gap count too), keeps the general path.
class ChannelWidening {
public:
    explicit ChannelWidening(uint32_t mask) : mask_(mask), shift_(mask != 0 ? std::countr_zero(mask) : 0)
    {
        const uint32_t run = mask >> shift_;
        // run & (run + 1) is zero only for a solid run starting at bit 0, e.g. 0x1F & 0x20; run <=
        // 0xFF keeps it within the 256-entry table.
        table_ = mask != 0 && run <= 0xFFu && (run & (run + 1u)) == 0;
        if (table_) {
            // Fills every value the run can hold, so the lookup in operator() never reads an
            // unfilled entry.
            for (uint32_t v = 0; v <= run; ++v) {
                bytes_[v] = static_cast<uint8_t>(channel_byte(v << shift_, mask));
            }
        }
    }
    uint32_t operator()(uint32_t pixel) const
    {
        return table_ ? bytes_[(pixel & mask_) >> shift_] : channel_byte(pixel, mask_);
    }

private:
    uint32_t mask_;
    // A zero mask keeps shift 0 and table_ false, so the general path returns 0 for it.
    int shift_;
    bool table_ = false;
    uint8_t bytes_[256] = {};
};

// One row of surface pixels of BYTES bytes each in 0x00RRGGBB.
template <uint32_t BYTES>
void widen_row(const uint8_t* row, uint32_t width, const ChannelWidening (&channels)[3], uint32_t* out)
{
    for (uint32_t x = 0; x < width; ++x, row += BYTES) {
        uint32_t p = 0;
        // p starts at zero, so bytes beyond BYTES stay zero; memcpy also avoids an unaligned read.
        std::memcpy(&p, row, BYTES);
        out[x] = channels[0](p) << 16 | channels[1](p) << 8 | channels[2](p);
    }
}

// Shows a flipped front buffer in the application window, when there is one.
void show_in_window(const uint8_t* memory, int32_t pitch, uint32_t width, uint32_t height, const PixelFormat& format)
{
    const uint32_t bytes = bytes_per_pixel(format.rgb_bit_count);
    // More than 4 bytes would not fit the 32-bit word widen_row reads, and a pitch below one
    // packed row would read beyond each row.
    if (!window_exists() || memory == nullptr || width == 0 || height == 0 || bytes == 0 || bytes > 4 ||
        pitch < static_cast<int32_t>(width * bytes)) {
        return;
    }
    const ChannelWidening channels[3] = {ChannelWidening(format.red_mask), ChannelWidening(format.green_mask),
                                         ChannelWidening(format.blue_mask)};
    // Kept from frame to frame: a frame's worth of memory, not one a frame.
    static std::vector<uint32_t> rgb;
    // resize reallocates only when a frame needs more room than the buffer's capacity, so
    // same-size frames reuse it.
    rgb.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* const row = memory + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        uint32_t* const out = rgb.data() + static_cast<size_t>(y) * width;
        // A fixed BYTES per case lets each row loop copy a constant size; anything reaching
        // default is 4 bytes.
        switch (bytes) {
        case 1: widen_row<1>(row, width, channels, out); break;
        case 2: widen_row<2>(row, width, channels, out); break;
        case 3: widen_row<3>(row, width, channels, out); break;
        default: widen_row<4>(row, width, channels, out); break;
        }
    }
    (void)window_present(rgb.data(), static_cast<int>(width), 0, static_cast<int>(width), 0, static_cast<int>(height),
                         1, 1);
}

} // namespace

// Only size, depth and refresh come from the arguments. 16 bits gets 5-6-5 masks, 15 gets 5-5-5,
// and every other depth gets 8-8-8 masks in the low 24 bits.
ModeSetup standard_mode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh)
{
    ModeSetup m = {width, height, bits, refresh};
    if (bits == 16) {
        m.red_mask = 0xF800, m.green_mask = 0x07E0, m.blue_mask = 0x001F;
    } else if (bits == 15) {
        m.red_mask = 0x7C00, m.green_mask = 0x03E0, m.blue_mask = 0x001F;
    } else {
        m.red_mask = 0xFF0000, m.green_mask = 0xFF00, m.blue_mask = 0xFF;
    }
    return m;
}

// Replaces the whole configuration and restarts every device's counters at zero; a primary surface
// still alive is no longer seen by front_buffer.
void configure(const Config& c)
{
    config = c;
    configured = true;
    states.clear();
    states.resize(config.devices.size());
}

// One device with 32 << 20 bytes (32 MiB) of video memory. It offers each of up to 256 desktop
// modes three times, at 32, 16 and 15 bits, whatever depth the desktop mode itself had.
void configure_default()
{
    Config c;
    DeviceSetup device;
    device.video_memory = 32u << 20;
    DisplayMode mode;
    for (uint32_t n = 0; n < 256 && enum_display_settings(n, mode); ++n) {
        for (const uint32_t bits : {32u, 16u, 15u}) {
            device.modes.push_back(standard_mode(mode.width, mode.height, bits, mode.frequency));
        }
    }
    c.devices.push_back(device);
    configure(c);
}

Result co_initialize(void*)
{
    ensure_configured();
    if (config.co_initialize_fails) {
        return DDERR_GENERIC;
    }
    ++com_count;
    return DD_OK;
}

void co_uninitialize()
{
    // Extra calls do not drive the count below zero.
    if (com_count > 0) {
        --com_count;
    }
}

bool com_initialized() { return com_count > 0; }

void* load_library(const char* name)
{
    ensure_configured();
    // Only the exact name ddraw.dll loads; free_library does nothing, so the handle stays valid.
    if (config.load_library_fails || name == nullptr || std::strcmp(name, "ddraw.dll") != 0) {
        return nullptr;
    }
    return &library_token;
}

namespace {

Result enumerate_devices(DeviceCallback callback, void* context)
{
    // A configured failure is returned before any callback runs.
    if (config.enumerate_result != DD_OK) {
        return config.enumerate_result;
    }
    for (size_t i = 0; i < config.devices.size(); ++i) {
        Guid guid = {};
        // The GUID carries the device index in its first byte and a fixed marker in its last, both
        // checked by initialize; indexes above 255 would wrap.
        guid.bytes[0] = static_cast<uint8_t>(i);
        guid.bytes[15] = 0x5A;
        // Set only while the callback runs, so a co_create_instance made inside it sees which
        // device is offered.
        enumerating = static_cast<int>(i);
        // The primary display is reported without a GUID.
        const int more = callback(i == 0 ? nullptr : &guid, config.devices[i].description.c_str(),
                                  config.devices[i].driver_name.c_str(), context);
        enumerating = -1;
        // A zero from the callback stops enumeration early; the result is still DD_OK.
        if (more == 0) {
            break;
        }
    }
    return DD_OK;
}

} // namespace

EnumerateFunction get_proc_address(void* library, const char* name)
{
    // Only the token from load_library and the exact name DirectDrawEnumerateA resolve.
    if (library != &library_token || config.get_proc_fails || name == nullptr ||
        std::strcmp(name, "DirectDrawEnumerateA") != 0) {
        return nullptr;
    }
    return enumerate_devices;
}

void free_library(void*) {}

Result co_create_instance(const void*, void*, uint32_t, const void*, DirectDraw2** object)
{
    *object = nullptr;
    if (com_count == 0) {
        return DDERR_NOTINITIALIZED;
    }
    // Outside an enumeration callback enumerating is -1, so setup is null and no_direct_draw2 is
    // not consulted.
    const DeviceSetup* const setup = setup_of(enumerating);
    if (setup != nullptr && setup->no_direct_draw2) {
        return E_NOINTERFACE;
    }
    *object = new (std::nothrow) DirectDraw2;
    return *object != nullptr ? DD_OK : DDERR_OUTOFMEMORY;
}

Result DirectDraw2::initialize(const Guid* guid)
{
    if (device_ >= 0) {
        return DDERR_ALREADYINITIALIZED;
    }
    // A null GUID selects device 0. A GUID naming device 0 is refused because enumeration reports
    // that device only without one.
    const int device = guid == nullptr ? 0 : guid->bytes[0];
    const DeviceSetup* const setup = setup_of(device);
    if (setup == nullptr || (guid != nullptr && (device == 0 || guid->bytes[15] != 0x5A))) {
        return DDERR_INVALIDDIRECTDRAWGUID;
    }
    if (setup->initialize_result != DD_OK) {
        return setup->initialize_result;
    }
    device_ = device;
    // Not null, because states holds one entry per configured device.
    ++stats_of(device)->live_objects;
    return DD_OK;
}

Result DirectDraw2::get_caps(Caps* driver, Caps* emulation)
{
    const DeviceSetup* const setup = setup_of(device_);
    if (setup == nullptr) {
        return DDERR_NOTINITIALIZED;
    }
    if (setup->get_caps_result != DD_OK) {
        return setup->get_caps_result;
    }
    // Total and free video memory both equal the configured amount; emulation reports none.
    if (driver != nullptr) {
        *driver = {setup->video_memory, setup->video_memory};
    }
    if (emulation != nullptr) {
        *emulation = {0, 0};
    }
    return DD_OK;
}

Result DirectDraw2::enum_display_modes(uint32_t, const SurfaceDesc*, void* context, ModeCallback callback)
{
    const DeviceSetup* const setup = setup_of(device_);
    if (setup == nullptr) {
        return DDERR_NOTINITIALIZED;
    }
    // The first call on this object gets memory_enum_result, and every later call gets
    // mode_enum_result. The counter advances even when the call fails. Flags and the filter are
    // ignored, and modes come in configured order.
    const Result r = enum_calls_++ == 0 ? setup->memory_enum_result : setup->mode_enum_result;
    if (r != DD_OK) {
        return r;
    }
    for (const ModeSetup& m : setup->modes) {
        const SurfaceDesc desc = describe(m);
        if (callback(&desc, context) == 0) {
            break;
        }
    }
    return DD_OK;
}

Result DirectDraw2::set_cooperative_level(void*, uint32_t flags)
{
    DeviceStats* const stats = stats_of(device_);
    if (stats == nullptr) {
        return DDERR_NOTINITIALIZED;
    }
    // Flags are not validated; set_display_mode later needs DDSCL_EXCLUSIVE among them.
    cooperative_ = flags;
    stats->cooperative_level = flags;
    return DD_OK;
}

Result DirectDraw2::set_display_mode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh, uint32_t)
{
    const DeviceSetup* const setup = setup_of(device_);
    if (setup == nullptr) {
        return DDERR_NOTINITIALIZED;
    }
    if ((cooperative_ & DDSCL_EXCLUSIVE) == 0) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    if (setup->set_display_mode_result != DD_OK) {
        return setup->set_display_mode_result;
    }
    for (size_t i = 0; i < setup->modes.size(); ++i) {
        const ModeSetup& m = setup->modes[i];
        // The first listed mode matching size and depth wins, and a refresh of 0 matches any rate.
        // Its index is kept for create_surface.
        if (m.width == width && m.height == height && m.bits == bits && (refresh == 0 || m.refresh == refresh)) {
            mode_ = static_cast<int>(i);
            ++stats_of(device_)->display_modes_set;
            return DD_OK;
        }
    }
    return DDERR_INVALIDMODE;
}

Result DirectDraw2::restore_display_mode()
{
    DeviceStats* const stats = stats_of(device_);
    if (stats == nullptr) {
        return DDERR_NOTINITIALIZED;
    }
    // create_surface fails again until a mode is set; surfaces already made are kept.
    mode_ = -1;
    ++stats->restores;
    return DD_OK;
}

Result DirectDraw2::create_surface(const SurfaceDesc* desc, Surface** surface, void*)
{
    *surface = nullptr;
    const DeviceSetup* const setup = setup_of(device_);
    if (setup == nullptr) {
        return DDERR_NOTINITIALIZED;
    }
    if (setup->create_surface_result != DD_OK) {
        return setup->create_surface_result;
    }
    constexpr uint32_t wanted = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    // Only a flipping primary with exactly one back buffer is accepted: both DDSD flags and all
    // three caps bits must be present.
    if ((desc->flags & (DDSD_CAPS | DDSD_BACKBUFFERCOUNT)) != (DDSD_CAPS | DDSD_BACKBUFFERCOUNT) ||
        (desc->caps & wanted) != wanted || desc->back_buffer_count != 1) {
        return DDERR_INVALIDCAPS;
    }
    // Checked after the caps, so a malformed request reports DDERR_INVALIDCAPS even when no mode
    // is set.
    if (mode_ < 0) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    if (primary_ != nullptr) {
        return DDERR_PRIMARYSURFACEALREADYEXISTS;
    }
    const ModeSetup& m = setup->modes[static_cast<size_t>(mode_)];
    const int32_t pitch = pitch_of(m);
    // The 64 extra bytes cover rounding the start up to a 64-byte boundary (at most 63 bytes),
    // then surface_offset moves it further. For example, 640x480 at 16 bits with offset 0
    // allocates 1280 * 480 + 64 = 614464.
    const size_t bytes = static_cast<size_t>(pitch) * m.height + 64 + setup->surface_offset;
    Surface* made[2] = {};
    for (Surface*& s : made) {
        s = new (std::nothrow) Surface;
        if (s != nullptr) {
            s->block_ = new (std::nothrow) uint8_t[bytes]();
        }
        if (s == nullptr || s->block_ == nullptr) {
            // Deleting a null entry does nothing, and the destructor frees any block already made.
            delete made[0];
            delete made[1];
            return DDERR_OUTOFVIDEOMEMORY;
        }
        // Rounds up to the next multiple of 64, so memory_ starts aligned before surface_offset is
        // added.
        const uintptr_t base = (reinterpret_cast<uintptr_t>(s->block_) + 63u) & ~uintptr_t{63};
        s->memory_ = s->block_ + (base - reinterpret_cast<uintptr_t>(s->block_)) + setup->surface_offset;
        s->owner_ = this;
        s->width_ = m.width;
        s->height_ = m.height;
        s->pitch_ = pitch;
        s->format_ = {m.format_flags, m.bits, m.red_mask, m.green_mask, m.blue_mask};
    }
    // made[0] is the primary and made[1] its back buffer; front_ marks the back buffer, so its own
    // release does nothing.
    made[0]->back_ = made[1];
    made[1]->front_ = made[0];
    primary_ = made[0];
    states[static_cast<size_t>(device_)].primary = primary_;
    states[static_cast<size_t>(device_)].stats.live_surfaces += 2;
    *surface = primary_;
    return DD_OK;
}

uint32_t DirectDraw2::release()
{
    // Releasing the last reference also frees the primary surface and its back buffer.
    if (--references_ > 0) {
        return references_;
    }
    if (primary_ != nullptr) {
        (void)primary_->release();
    }
    if (DeviceStats* const stats = stats_of(device_)) {
        --stats->live_objects;
    }
    delete this;
    return 0;
}

// Frees whichever block the surface holds after any flips, since flip swaps block_ along with
// memory_.
Surface::~Surface() { delete[] block_; }

Result Surface::get_attached_surface(uint32_t caps, Surface** attached)
{
    *attached = nullptr;
    // Only the primary has back_, so asking the back buffer, or asking without DDSCAPS_BACKBUFFER,
    // gives DDERR_NOTFOUND before any configured failure.
    if ((caps & DDSCAPS_BACKBUFFER) == 0 || back_ == nullptr) {
        return DDERR_NOTFOUND;
    }
    const DeviceSetup* const setup = setup_of(owner_->device_);
    if (setup != nullptr && setup->attached_result != DD_OK) {
        return setup->attached_result;
    }
    *attached = back_;
    return DD_OK;
}

Result Surface::get_pixel_format(PixelFormat* format)
{
    const DeviceSetup* const setup = setup_of(owner_->device_);
    if (setup != nullptr && setup->pixel_format_result != DD_OK) {
        return setup->pixel_format_result;
    }
    *format = format_;
    return DD_OK;
}

Result Surface::lock(const void*, SurfaceDesc* desc, uint32_t, void*)
{
    const DeviceSetup* const setup = setup_of(owner_->device_);
    // A configured failure returns before locked_ is set, so the surface stays unlocked. The
    // rectangle and flags are ignored, and the whole surface is described.
    if (setup != nullptr && setup->lock_result != DD_OK) {
        return setup->lock_result;
    }
    if (locked_) {
        return DDERR_SURFACEBUSY;
    }
    locked_ = true;
    *desc = {};
    desc->flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    desc->width = width_;
    desc->height = height_;
    desc->pixel_format = format_;
    // With lock_without_memory, pitch and pointer stay 0 and null from the zeroed desc even though
    // DDSD_PITCH and DDSD_LPSURFACE are set, and the surface stays locked.
    if (setup != nullptr && setup->lock_without_memory) {
        return DD_OK;
    }
    desc->pitch = pitch_;
    desc->surface = memory_;
    return DD_OK;
}

Result Surface::unlock(void*)
{
    if (!locked_) {
        return DDERR_NOTLOCKED;
    }
    locked_ = false;
    return DD_OK;
}

Result Surface::flip(Surface*, uint32_t)
{
    if (back_ == nullptr) {
        return DDERR_NOTFLIPPABLE;
    }
    // Both buffers must be unlocked; the target surface and flags are ignored.
    if (locked_ || back_->locked_) {
        return DDERR_SURFACEBUSY;
    }
    // Swapping block_ together with memory_ keeps each surface freeing the block it points into;
    // afterwards memory_ holds what was drawn in the back buffer.
    std::swap(block_, back_->block_);
    std::swap(memory_, back_->memory_);
    if (DeviceStats* const stats = stats_of(owner_->device_)) {
        ++stats->flips;
    }
    show_in_window(memory_, pitch_, width_, height_, format_);
    return DD_OK;
}

// No reference count: one call on the primary frees both buffers, while a call on the back buffer
// returns 1 and does nothing.
uint32_t Surface::release()
{
    if (front_ != nullptr) {
        // The back buffer goes with its primary surface.
        return 1;
    }
    if (owner_->primary_ == this) {
        owner_->primary_ = nullptr;
    }
    const int device = owner_->device_;
    if (device >= 0 && device < static_cast<int>(states.size())) {
        DeviceState& state = states[static_cast<size_t>(device)];
        if (state.primary == this) {
            state.primary = nullptr;
        }
        // A primary accounts for itself and its back buffer, matching the 2 added in
        // create_surface.
        state.stats.live_surfaces -= back_ != nullptr ? 2 : 1;
    }
    delete back_;
    delete this;
    return 0;
}

FrontBuffer front_buffer(int device)
{
    // Returns an empty FrontBuffer for an unknown device or one without a primary; otherwise the
    // memory shown reflects the latest flip.
    if (device < 0 || device >= static_cast<int>(states.size()) || states[static_cast<size_t>(device)].primary == nullptr) {
        return {};
    }
    const Surface* const s = states[static_cast<size_t>(device)].primary;
    return {s->memory(), s->pitch(), s->width(), s->height(), s->format()};
}

DeviceStats device_stats(int device)
{
    const DeviceStats* const stats = stats_of(device);
    // A copy of the counters, or all-zero counters for an unknown device.
    return stats != nullptr ? *stats : DeviceStats{};
}

} // namespace host::ddraw
