/*
 * Builds 2-D paths as a list of move, line, cubic-curve and close elements. The shape
 * constructors, addArc and append all go through the same builders, which keep a current-point
 * flag and the current subpath's start. Bounds and finiteness read the stored points, containment
 * flattens curves and sums winding numbers over every subpath, and applying transforms every
 * stored point.
 */
#include "platform/ui/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::ui
{

namespace
{

constexpr double quarterTurn = std::numbers::pi / 2.0;
constexpr double fullTurn = 2.0 * std::numbers::pi;
// Control-point distance of a cubic quarter circle of radius 1.
constexpr double kappa = 0.5522847498307936;
// Straight pieces per curve when testing containment.
constexpr int flattenSteps = 16;

// Cubic Bernstein weights: t = 0 returns p0 and t = 1 returns p3; t = 0.5 weighs the points 1/8,
// 3/8, 3/8, 1/8.
Point cubicAt(Point p0, Point c1, Point c2, Point p3, double t)
{
    const double u = 1.0 - t;
    const double w0 = u * u * u, w1 = 3.0 * u * u * t, w2 = 3.0 * u * t * t, w3 = t * t * t;
    return {w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p3.x, w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p3.y};
}

// Dan Sunday's winding number: an edge counts when the point lies strictly left of an upward
// edge or strictly right of a downward one, with the lower end included and the upper end
// excluded; that makes the test half-open on axis-aligned edges.
void windEdge(Point a, Point b, Point p, int& winding)
{
    const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    if (a.y <= p.y)
    {
        if (b.y > p.y && side > 0.0)
            ++winding;
    }
    else if (b.y <= p.y && side < 0.0)
        --winding;
}

} // namespace

Path Path::rect(const Rect& r)
{
    const Rect s = r.standardized();
    Path path;
    path.moveTo({s.minX(), s.minY()});
    path.lineTo({s.maxX(), s.minY()});
    path.lineTo({s.maxX(), s.maxY()});
    path.lineTo({s.minX(), s.maxY()});
    path.close();
    return path;
}

Path Path::oval(const Rect& r)
{
    const Rect s = r.standardized();
    const double cx = s.midX(), cy = s.midY();
    const double rx = s.width / 2.0, ry = s.height / 2.0;
    const double kx = kappa * rx, ky = kappa * ry;
    Path path;
    // Starts at the rightmost point and draws four quarter curves through the bottom (cy + ry),
    // left and top points back to it, each handle kappa times the radius along the tangent.
    path.moveTo({cx + rx, cy});
    path.curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    path.curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    path.curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    path.curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    path.close();
    return path;
}

Path Path::roundedRect(const Rect& r, double cornerRadius)
{
    const Rect s = r.standardized();
    const double limit = std::min(s.width, s.height) / 2.0;
    // A non-finite radius counts as zero, and the radius is capped at half the shorter side: a 100
    // by 40 rect with radius 30 gets 20, so its left and right straight sides have zero length.
    const double radius = std::isfinite(cornerRadius) ? std::clamp(cornerRadius, 0.0, limit) : 0.0;
    if (!(radius > 0.0))
        return rect(s);
    const double k = kappa * radius;
    const double left = s.minX(), top = s.minY(), right = s.maxX(), bottom = s.maxY();
    Path path;
    path.moveTo({left + radius, top});
    path.lineTo({right - radius, top});
    path.curveTo({right, top + radius}, {right - radius + k, top}, {right, top + radius - k});
    path.lineTo({right, bottom - radius});
    path.curveTo({right - radius, bottom}, {right, bottom - radius + k}, {right - radius + k, bottom});
    path.lineTo({left + radius, bottom});
    path.curveTo({left, bottom - radius}, {left + radius - k, bottom}, {left, bottom - radius + k});
    path.lineTo({left, top + radius});
    path.curveTo({left + radius, top}, {left, top + radius - k}, {left + radius - k, top});
    path.close();
    return path;
}

void Path::moveTo(Point p)
{
    elements_.push_back({Element::Kind::moveTo, {p, {}, {}}});
    hasCurrentPoint_ = true;
    subpathStart_ = p;
}

void Path::lineTo(Point p)
{
    if (!hasCurrentPoint_)
    {
        moveTo(p);
        return;
    }
    elements_.push_back({Element::Kind::lineTo, {p, {}, {}}});
}

void Path::curveTo(Point end, Point control1, Point control2)
{
    if (!hasCurrentPoint_)
        moveTo(control1);
    elements_.push_back({Element::Kind::curveTo, {control1, control2, end}});
}

void Path::close()
{
    // Nothing is added without a current point, on an empty path, or right after another close, so
    // repeated closes give one element.
    if (!hasCurrentPoint_ || elements_.empty() || elements_.back().kind == Element::Kind::close)
        return;
    elements_.push_back({Element::Kind::close, {subpathStart_, {}, {}}});
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    double sweep = endAngle - startAngle;
    // Clockwise sweeps toward larger angles and counter-clockwise toward smaller, each capped at
    // one full turn: clockwise from 0 to -pi/2 gives 3pi/2, counter-clockwise from 0 to pi/2 gives
    // -3pi/2, and equal angles give 0.
    if (clockwise)
    {
        while (sweep < 0.0)
            sweep += fullTurn;
        sweep = std::min(sweep, fullTurn);
    }
    else
    {
        while (sweep > 0.0)
            sweep -= fullTurn;
        sweep = std::max(sweep, -fullTurn);
    }
    // A NaN angle leaves a NaN sweep, which becomes zero, so only the start point is added.
    if (!std::isfinite(sweep))
        sweep = 0.0;
    const Point start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
    if (hasCurrentPoint_)
        lineTo(start);
    else
        moveTo(start);
    // At most a quarter turn per curve; the small epsilon keeps an exact multiple at its count
    // despite rounding, e.g. 3pi/2 gives 3 pieces.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / quarterTurn - 1e-12)));
    const double step = sweep / pieces;
    // The handle length of a cubic matching a circular arc of angle step; a quarter turn gives
    // about 0.5523 times the radius, the same as kappa. A negative step gives a negative k,
    // turning the handles the other way.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0) * radius;
    double angle = startAngle;
    for (int i = 0; i < pieces && sweep != 0.0; ++i)
    {
        const double next = angle + step;
        const double c0 = std::cos(angle), s0 = std::sin(angle), c1 = std::cos(next), s1 = std::sin(next);
        const Point from{center.x + radius * c0, center.y + radius * s0};
        const Point to{center.x + radius * c1, center.y + radius * s1};
        curveTo(to, {from.x - k * s0, from.y + k * c0}, {to.x + k * s1, to.y - k * c1});
        angle = next;
    }
}

void Path::append(const Path& other)
{
    // Replayed through the builders, so this path's current point and subpath start follow the
    // other path's elements.
    for (const Element& e : other.elements_)
    {
        switch (e.kind)
        {
        case Element::Kind::moveTo:
            moveTo(e.points[0]);
            break;
        case Element::Kind::lineTo:
            lineTo(e.points[0]);
            break;
        case Element::Kind::curveTo:
            // Stored order is control1, control2, end, while curveTo takes the end first.
            curveTo(e.points[2], e.points[0], e.points[1]);
            break;
        case Element::Kind::close:
            close();
            break;
        }
    }
}

bool Path::isFinite() const
{
    for (const Element& e : elements_)
    {
        const int count = e.kind == Element::Kind::curveTo ? 3 : 1;
        for (int i = 0; i < count; ++i)
            if (!e.points[i].isFinite())
                return false;
    }
    return true;
}

Rect Path::bounds() const
{
    if (elements_.empty())
        return {};
    // Control points are included, so the box can be larger than the drawn curve but never
    // smaller; an empty path gives a zero rect.
    double left = elements_.front().points[0].x, right = left;
    double top = elements_.front().points[0].y, bottom = top;
    for (const Element& e : elements_)
    {
        const int count = e.kind == Element::Kind::curveTo ? 3 : 1;
        for (int i = 0; i < count; ++i)
        {
            left = std::min(left, e.points[i].x);
            right = std::max(right, e.points[i].x);
            top = std::min(top, e.points[i].y);
            bottom = std::max(bottom, e.points[i].y);
        }
    }
    return {left, top, right - left, bottom - top};
}

bool Path::contains(Point p) const
{
    if (!p.isFinite())
        return false;
    int winding = 0;
    Point start, current;
    bool open = false;
    for (const Element& e : elements_)
    {
        switch (e.kind)
        {
        case Element::Kind::moveTo:
            // An open subpath is closed implicitly by an edge back to its start, here before a new
            // one begins and after the loop for the last one.
            if (open)
                windEdge(current, start, p, winding);
            start = current = e.points[0];
            open = true;
            break;
        case Element::Kind::lineTo:
            windEdge(current, e.points[0], p, winding);
            current = e.points[0];
            break;
        case Element::Kind::curveTo:
        {
            const Point from = current;
            // Each curve becomes flattenSteps straight pieces, the last ending exactly on the
            // stored end point rather than on an evaluated one.
            for (int i = 1; i <= flattenSteps; ++i)
            {
                const Point next = i == flattenSteps ? e.points[2]
                                                     : cubicAt(from, e.points[0], e.points[1], e.points[2],
                                                               static_cast<double>(i) / flattenSteps);
                windEdge(current, next, p, winding);
                current = next;
            }
            break;
        }
        case Element::Kind::close:
            windEdge(current, start, p, winding);
            current = start;
            break;
        }
    }
    if (open)
        windEdge(current, start, p, winding);
    return winding != 0;
}

Path Path::applying(const AffineTransform& t) const
{
    // subpathStart_ is transformed too, so a later close on the copy returns to the moved start.
    Path copy = *this;
    for (Element& e : copy.elements_)
        for (Point& point : e.points)
            point = t.apply(point);
    copy.subpathStart_ = t.apply(subpathStart_);
    return copy;
}

} // namespace platform::ui
