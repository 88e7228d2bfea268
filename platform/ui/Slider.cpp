/*
 * Implements a horizontal slider control. The stored range and value feed `thumbRect`, which
 * places the thumb along `trackLength` by the value's fraction of the range; `draw` paints from
 * that rectangle. Tracking runs begin, continue, end: begin accepts only touches near the thumb
 * and records the value and x at touch-down. Continue recomputes the value from the travel since
 * then, and end applies the lift position before the single non-continuous notification.
 */
#include "platform/ui/Slider.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

namespace platform::ui
{

Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setValue(float value)
{
    if (std::isnan(value))
    {
        return;
    }
    // A value outside the range is clamped to the nearer bound, for example 1.5 becomes 1 in 0..1.
    value_ = std::clamp(value, minimum_, maximum_);
    setNeedsDisplay();
}

void Slider::setRange(float minimum, float maximum)
{
    if (std::isnan(minimum) || std::isnan(maximum))
    {
        return;
    }
    // A reversed range is swapped, so setRange(10, 0) gives 0..10; the value is then clamped into
    // the new range.
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
}

double Slider::thumbDiameter() const
{
    // On a 20-point-high slider the thumb is 20 - 6 = 14 points; on a 40-point one it would be 34,
    // so it is capped at 28.
    return std::clamp(bounds().standardHeight() - 2.0 * kThumbInset, 0.0, kThumbDiameter);
}

double Slider::trackLength() const
{
    // A 200 by 34 slider gives 200 - 6 - 28 = 166 points of travel; a slider too narrow for the
    // thumb gets 0.
    return std::max(0.0, bounds().standardWidth() - 2.0 * kThumbInset - thumbDiameter());
}

Rect Slider::thumbRect() const
{
    const Rect box = bounds().standardized();
    const double range = static_cast<double>(maximum_) - static_cast<double>(minimum_);
    // An empty range (minimum equals maximum) puts the thumb at the left end instead of dividing
    // by zero.
    const double fraction = range > 0.0 ? (static_cast<double>(value_) - minimum_) / range : 0.0;
    // Value 0.5 in 0..1 on a 166-point track puts the thumb's left edge at 3 + 83 = 86 points from
    // the left.
    const double x = box.x + kThumbInset + fraction * trackLength();
    const double diameter = thumbDiameter();
    return Rect{x, box.midY() - diameter / 2.0, diameter, diameter};
}

bool Slider::beginTracking(const Touch& touch, const Event*)
{
    const Point p = touch.locationInView(this);
    // The grab area is the thumb grown by kThumbSlop on every side; a touch outside it is not
    // tracked, so the value never jumps to a tap on the track.
    const Rect grab = thumbRect().insetBy(-kThumbSlop, -kThumbSlop);
    if (!grab.contains(p))
    {
        return false;
    }
    valueAtDown_ = value_;
    xAtDown_ = p.x;
    changedWhileTracking_ = false;
    return true;
}

void Slider::continueTracking(const Touch& touch, const Event*)
{
    const double length = trackLength();
    // A zero or NaN track length would divide by zero below, so the value is left as is.
    if (!(length > 0.0))
    {
        return;
    }
    const double travel = touch.locationInView(this).x - xAtDown_;
    const double range = static_cast<double>(maximum_) - static_cast<double>(minimum_);
    const float previous = value_;
    // The value is set from the touch-down value plus the travel, not from the finger's position,
    // so grabbing the thumb off-centre does not jump it; 83 points on a 166-point track over 0..1
    // adds 0.5.
    setValue(static_cast<float>(static_cast<double>(valueAtDown_) + travel / length * range));
    // A drag that stays clamped at one end changes nothing and sends nothing.
    if (value_ != previous)
    {
        changedWhileTracking_ = true;
        if (continuous_)
        {
            sendActions(valueChanged);
        }
    }
}

void Slider::endTracking(const Touch& touch, const Event* event)
{
    // The lift position is applied first, so a change made only by the final movement still
    // counts.
    continueTracking(touch, event);
    if (!continuous_ && changedWhileTracking_)
    {
        sendActions(valueChanged);
    }
}

void Slider::draw(const Rect&)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
    {
        return;
    }
    const Rect box = bounds().standardized();
    const Rect thumb = thumbRect();
    const double y = box.midY();
    // Both stroked segments stop at the thumb centre's extreme positions, so their round caps stay
    // under the thumb at either end.
    const double ends = kThumbInset + thumb.width / 2.0; // the thumb's centre at either end
    Path filled;
    filled.moveTo({box.x + ends, y});
    filled.lineTo({thumb.midX(), y});
    filled.setLineWidth(2.0);
    filled.setLineCap(LineCap::round);
    Path rest;
    rest.moveTo({thumb.midX(), y});
    rest.lineTo({box.maxX() - ends, y});
    rest.setLineWidth(2.0);
    rest.setLineCap(LineCap::round);
    context->strokePath(filled, Color::rgba(0.0, 0.478, 1.0));
    context->strokePath(rest, Color::white(0.8));
    // The inset of half the default 1-point line width keeps the outline stroke inside the thumb
    // rectangle.
    const Path knob = Path::oval(thumb.insetBy(0.5, 0.5));
    context->fillPath(knob, Color::white(1.0));
    context->strokePath(knob, Color::white(0.7));
}

} // namespace platform::ui
