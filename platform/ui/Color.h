#pragma once
// A colour: red, green, blue and alpha, each nominally 0 to 1, straight (not premultiplied).
// Components are stored and returned as given, never clamped; a drawing back end clamps when it
// paints. Plain value: any thread, no allocation.

#include <cmath>

namespace platform::ui
{

struct Color
{
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
    // A grey: red, green and blue all equal to `white`.
    static Color white(double white, double a = 1.0) { return {white, white, white, a}; }

    static Color black() { return white(0.0); }
    static Color clear() { return white(0.0, 0.0); }
    // The platform's light grey: white 2/3.
    static Color lightGray() { return white(2.0 / 3.0); }
    static Color gray() { return white(0.5); }
    static Color darkGray() { return white(1.0 / 3.0); }

    // The same colour with its alpha replaced.
    Color withAlphaComponent(double a) const { return {red, green, blue, a}; }

    bool isFinite() const
    {
        return std::isfinite(red) && std::isfinite(green) && std::isfinite(blue) && std::isfinite(alpha);
    }

    bool operator==(const Color&) const = default;
};

} // namespace platform::ui
