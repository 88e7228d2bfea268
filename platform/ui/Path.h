#pragma once
// A drawing path: sub-paths of straight lines and cubic curves, with the stroke style that goes
// with it (line width, cap, join, miter limit, dash). Rectangles, ovals, rounded rectangles and
// circular arcs are built from lines and cubic curves, so a path replays the same way into any
// drawing context and its bounds are exact up to the curves' control points.
//
// Coordinates are in the user space of whatever context draws the path. Angles are radians, 0
// along +x, growing towards +y: with y down, a growing angle turns clockwise on screen.
// Main thread (like every view-layer object); a path is a plain value and may be copied freely.

#include "platform/ui/Geometry.h"

#include <vector>

namespace platform::ui
{

enum class LineCap
{
    butt,
    round,
    square
};

enum class LineJoin
{
    miter,
    round,
    bevel
};

// On and off lengths in user units, starting `phase` units into the pattern; no lengths = solid.
struct LineDash
{
    std::vector<double> lengths;
    double phase = 0.0;

    bool isSolid() const { return lengths.empty(); }
    bool operator==(const LineDash&) const = default;
};

class Path
{
public:
    struct Element
    {
        enum class Kind
        {
            moveTo,
            lineTo,
            curveTo, // points: control 1, control 2, end
            close
        };
        Kind kind = Kind::moveTo;
        Point points[3] = {};

        Point endPoint() const { return kind == Kind::curveTo ? points[2] : points[0]; }
        bool operator==(const Element&) const = default;
    };

    Path() = default;

    // The rectangle standardised, as one closed sub-path from its top-left corner.
    static Path rect(const Rect& r);
    // The ellipse inscribed in the standardised rectangle: four cubic quarter arcs.
    static Path oval(const Rect& r);
    // Corner radius clamped to 0 .. half the shorter side; circular corners.
    static Path roundedRect(const Rect& r, double cornerRadius);

    void moveTo(Point p);
    // Starts a sub-path at `p` when there is no current point.
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void close();
    // A circular arc from `startAngle` to `endAngle`, clockwise on screen when `clockwise`.
    // Joined to the current point by a line, or begun with a move when there is none. A sweep
    // of more than a full turn is drawn as one full turn.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void append(const Path& other);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    bool isFinite() const;
    // The box of all points, control points included; the zero rectangle for an empty path.
    Rect bounds() const;
    // Non-zero winding over the closed sub-paths, half-open on the edges (a rectangle holds
    // its left and top edges, not its right and bottom ones). An empty path holds nothing.
    bool contains(Point p) const;
    // A copy with every point transformed (the style is kept).
    Path applying(const AffineTransform& t) const;

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap cap) { lineCap_ = cap; }
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin join) { lineJoin_ = join; }
    double miterLimit() const { return miterLimit_; }
    void setMiterLimit(double limit) { miterLimit_ = limit; }
    // A dash of the path's own; when solid, the context's dash applies.
    const LineDash& lineDash() const { return dash_; }
    void setLineDash(LineDash dash) { dash_ = std::move(dash); }

    bool operator==(const Path&) const = default;

private:
    std::vector<Element> elements_;
    bool hasCurrentPoint_ = false;
    Point subpathStart_;
    double lineWidth_ = 1.0;
    LineCap lineCap_ = LineCap::butt;
    LineJoin lineJoin_ = LineJoin::miter;
    double miterLimit_ = 10.0;
    LineDash dash_;
};

} // namespace platform::ui
