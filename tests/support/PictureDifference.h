#pragma once
// How far two pictures of the same size are apart: the largest difference of any channel of any
// pixel (straight RGBA, 0-255) and how many pixels differ at all.

#include "platform/ui/ImageSurface.h"

#include <algorithm>
#include <cstdlib>

namespace yoxtest
{

struct PictureDifference
{
    int largest = 0;
    int pixels = 0;
};

inline PictureDifference pictureDifference(const platform::ui::ImageSurface& a,
                                           const platform::ui::ImageSurface& b)
{
    PictureDifference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
        {
            const auto p = a.pixel(x, y);
            const auto q = b.pixel(x, y);
            const int most = std::max(
                {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
            d.largest = std::max(d.largest, most);
            d.pixels += most > 0;
        }
    return d;
}

} // namespace yoxtest
