/*
 * Computes the centred rectangle that keeps the picture's shape inside a window, and the reverse
 * step from a picture pixel to its first window pixel. Products are taken in 64 bits so large
 * sizes cannot overflow.
 */
#include "host/host_picture_fit.h"

#include <cstdint>

namespace host {

PictureFit fit_picture(int width, int height, int window_width, int window_height)
{
    if (width <= 0 || height <= 0 || window_width <= 0 || window_height <= 0) {
        return {0, 0, 0, 0};
    }
    int64_t w = window_width;
    int64_t h = window_height;
    // Comparing cross products picks the limiting side. 320x200 in 1920x1080 gives 384000 >
    // 345600, so the height is kept: w = 320*1080/200 = 1728, x = 96, y = 0.
    if (static_cast<int64_t>(window_width) * height <= static_cast<int64_t>(window_height) * width) {
        h = static_cast<int64_t>(height) * window_width / width;
    } else {
        w = static_cast<int64_t>(width) * window_height / height;
    }
    return {static_cast<int>((window_width - w) / 2), static_cast<int>((window_height - h) / 2), static_cast<int>(w),
            static_cast<int>(h)};
}

int fit_start(int p, int picture_size, int fit_size)
{
    if (picture_size <= 0) {
        return 0;
    }
    // The smallest d with d * picture_size >= p * fit_size.
    const int64_t scaled = static_cast<int64_t>(p) * fit_size;
    // Rounds up. For p 1, picture 320 and fit 1728: 2047/320 = 6, and window pixel 6 is the first
    // to map to picture pixel 1.
    return static_cast<int>((scaled + picture_size - 1) / picture_size);
}

} // namespace host
