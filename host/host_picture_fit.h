#pragma once
// Where a picture of the mode's size lies in a window of another size: scaled
// to fit, its shape kept, centred. Both programs' full-screen windows show
// their picture there, black around it.

namespace host {

// x and y from the lower left, as OpenGL counts; picture_top gives the row
// from the top.
struct PictureFit {
    int x;
    int y;
    int width;
    int height;
};
PictureFit fit_picture(int width, int height, int window_width, int window_height);
inline int picture_top(const PictureFit& fit, int window_height) { return window_height - fit.y - fit.height; }

// The first window pixel (from the fit's edge) that shows picture pixel p or
// a later one, when picture_size pixels are shown over fit_size: window pixel
// d shows picture pixel d * picture_size / fit_size, rounded down.
int fit_start(int p, int picture_size, int fit_size);

} // namespace host
