#pragma once
// Plane geometry: points, sizes, rectangles and affine transforms, all in double precision, y
// growing downwards (user-interface orientation). The settings store keeps rectangles and the view
// layer draws with all of them (platform/ui/Geometry.h names them there too).
//
// Rectangles may carry a negative width or height; the min/max accessors and `standardized()` give
// the smallest corner and the non-negative extent, as the platform's rectangles do. Containment is
// half-open: a rectangle holds its left and top edges, not its right and bottom ones, so that two
// rectangles sharing an edge never both hold a point on it.
//
// Transforms follow the 2-D drawing convention: x' = a x + c y + tx, y' = b x + d y + ty. A
// positive rotation turns clockwise on screen (y down). `translated`, `scaled` and `rotated`
// prepend the step, as a drawing context does: the step acts first, in the current user space.
//
// Plain values: any thread, no allocation.

#include <algorithm>
#include <cmath>

namespace platform
{

struct Point
{
    double x = 0.0;
    double y = 0.0;

    bool operator==(const Point&) const = default;
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

struct Size
{
    double width = 0.0;
    double height = 0.0;

    bool operator==(const Size&) const = default;
};

struct AffineTransform;

struct Rect
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    static Rect fromOriginSize(Point origin, Size size)
    {
        return {origin.x, origin.y, size.width, size.height};
    }
    static Rect zero() { return {}; }

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }

    double minX() const { return width < 0.0 ? x + width : x; }
    double minY() const { return height < 0.0 ? y + height : y; }
    double maxX() const { return width < 0.0 ? x : x + width; }
    double maxY() const { return height < 0.0 ? y : y + height; }
    double midX() const { return x + width / 2.0; }
    double midY() const { return y + height / 2.0; }
    double standardWidth() const { return std::fabs(width); }
    double standardHeight() const { return std::fabs(height); }

    // The same rectangle with a non-negative size: a negative width moves the origin left by
    // that amount, likewise for the height.
    Rect standardized() const { return {minX(), minY(), standardWidth(), standardHeight()}; }

    // No area (a zero or non-finite extent on either axis).
    bool isEmpty() const
    {
        return !(standardWidth() > 0.0) || !(standardHeight() > 0.0) || !std::isfinite(width) ||
               !std::isfinite(height);
    }
    bool isFinite() const
    {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
    }

    // Half-open: minX <= p.x < maxX and minY <= p.y < maxY.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    // True when the two share interior area (touching edges do not count).
    bool intersects(const Rect& other) const
    {
        return !isEmpty() && !other.isEmpty() &&
               std::max(minX(), other.minX()) < std::min(maxX(), other.maxX()) &&
               std::max(minY(), other.minY()) < std::min(maxY(), other.maxY());
    }

    // The common part; the zero rectangle at the origin when there is none.
    Rect intersection(const Rect& other) const
    {
        const double left = std::max(minX(), other.minX());
        const double top = std::max(minY(), other.minY());
        const double right = std::min(maxX(), other.maxX());
        const double bottom = std::min(maxY(), other.maxY());
        if (!(right >= left) || !(bottom >= top))
            return {};
        return {left, top, right - left, bottom - top};
    }

    // The smallest rectangle holding both (an empty operand counts only by its origin).
    Rect unionWith(const Rect& other) const
    {
        const double left = std::min(minX(), other.minX());
        const double top = std::min(minY(), other.minY());
        return {left, top, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - top};
    }

    Rect insetBy(double dx, double dy) const
    {
        const Rect s = standardized();
        return {s.x + dx, s.y + dy, s.width - 2.0 * dx, s.height - 2.0 * dy};
    }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }

    // The bounding box of the four transformed corners.
    Rect applying(const AffineTransform& t) const;

    bool operator==(const Rect&) const = default;
};

struct AffineTransform
{
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double dx, double dy) { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
    // Radians; positive turns clockwise on screen.
    static AffineTransform rotation(double radians)
    {
        const double cs = std::cos(radians);
        const double sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0.0, 0.0};
    }

    // This transform followed by `next`.
    AffineTransform concatenating(const AffineTransform& next) const
    {
        return {a * next.a + b * next.c,
                a * next.b + b * next.d,
                c * next.a + d * next.c,
                c * next.b + d * next.d,
                tx * next.a + ty * next.c + next.tx,
                tx * next.b + ty * next.d + next.ty};
    }
    AffineTransform translated(double dx, double dy) const
    {
        return translation(dx, dy).concatenating(*this);
    }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concatenating(*this); }
    AffineTransform rotated(double radians) const { return rotation(radians).concatenating(*this); }

    double determinant() const { return a * d - b * c; }
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool isFinite() const
    {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
               std::isfinite(tx) && std::isfinite(ty);
    }
    // Finite with a finite, non-zero determinant whose reciprocal is finite too: a transform a
    // drawing context can take and invert.
    bool isInvertible() const
    {
        const double det = determinant();
        return isFinite() && std::isfinite(det) && det != 0.0 && std::isfinite(1.0 / det);
    }
    // The inverse; the transform itself when it has none.
    AffineTransform inverted() const
    {
        if (!isInvertible())
            return *this;
        const double det = determinant();
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // A distance vector: the translation does not act.
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

    bool operator==(const AffineTransform&) const = default;
};

inline Rect Rect::applying(const AffineTransform& t) const
{
    const Point corners[4] = {t.apply(Point{minX(), minY()}), t.apply(Point{maxX(), minY()}),
                              t.apply(Point{minX(), maxY()}), t.apply(Point{maxX(), maxY()})};
    double left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
    for (const Point& p : corners)
    {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return {left, top, right - left, bottom - top};
}

} // namespace platform
