#pragma once
// The size of a preview of a picture of width x height within a box of boxWidth x boxHeight: the
// picture shrunk to fit, its aspect kept, never enlarged, each side cut to whole pixels and at
// least one (as the library's thumbnail keeps a long strip's short side). Plain C++: the SVG drawer
// draws a preview at this size too.
#include <algorithm>

inline void previewFit(double width, double height, double boxWidth, double boxHeight, long long* fittedWidth,
                       long long* fittedHeight) {
    double w = boxWidth, h = boxHeight;
    if (width > 0 && height > 0 && boxWidth > 0 && boxHeight > 0) {
        const double ratio = width < boxWidth && height < boxHeight ? 1.0 : std::min(boxWidth / width, boxHeight / height);
        w = width * ratio;
        h = height * ratio;
    }
    *fittedWidth = std::max(1LL, static_cast<long long>(w));
    *fittedHeight = std::max(1LL, static_cast<long long>(h));
}
