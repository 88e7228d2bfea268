/*
 * Turns touches on the gate face into parameter edits through a table of eleven hotspots. Each
 * hotspot ties a hit path in the painter to a parameter address and to the painter fields it reads
 * and writes. touchesBegan converts the touch to a design point, picks the first hotspot whose
 * path contains it, sets the controller's touch lock and starts the edit. Moves and lift-off go
 * through moveHandling, which applies dragValue to knobs; lift-off and cancel clear the active
 * flag and release the lock. draw records the fitted origin that designPoint needs, and
 * setParameter mirrors outside changes into the same fields.
 */
#include "interface/YOXGateView.h"

#include "interface/FaceDrawing.h"
#include "interface/FloatText.h"
#include "kernel/GateParameters.h"
#include "platform/foundation/Console.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

// The six knobs are the parameters kGateAttack ... kGateMix in address order: knob n of the
// painter is the parameter at kGateAttack + n.
constexpr int64_t kFirstKnob = kGateAttack;
// Addresses in this closed range get the partial knob redraw in setParameter; every other address
// redraws the whole view.
constexpr int64_t kLastKnob = kGateMix;
// The address of a hotspot that edits no parameter.
constexpr int64_t kNoParameter = -1;

enum class HotspotKind
{
    knob,
    toggle,
    inert
};

// Member pointers let one table drive hit tests, value writes and flag changes. A null member
// marks a field the kind does not use: value for toggles, selected for knobs, and value, active
// and selected for inert entries.
struct Hotspot
{
    const char* name;
    platform::ui::Path YOXGateViewBase::*path;
    HotspotKind kind;
    int64_t address;
    double YOXGateViewBase::*value;
    bool YOXGateViewBase::*active;
    bool YOXGateViewBase::*selected;
};

// In the order a touch-down point is tested.
const std::array<Hotspot, 11> hotspots{{
    {"attack", &YOXGateViewBase::hotspotAttackPath, HotspotKind::knob, kGateAttack,
     &YOXGateViewBase::valueAttack, &YOXGateViewBase::isAttackActive, nullptr},
    {"release", &YOXGateViewBase::hotspotReleasePath, HotspotKind::knob, kGateRelease,
     &YOXGateViewBase::valueRelease, &YOXGateViewBase::isReleaseActive, nullptr},
    {"threshold", &YOXGateViewBase::hotspotThresholdPath, HotspotKind::knob, kGateThreshold,
     &YOXGateViewBase::valueThreshold, &YOXGateViewBase::isThresholdActive, nullptr},
    {"ratio", &YOXGateViewBase::hotspotRatioPath, HotspotKind::knob, kGateRatio, &YOXGateViewBase::valueRatio,
     &YOXGateViewBase::isRatioActive, nullptr},
    {"gain", &YOXGateViewBase::hotspotGainPath, HotspotKind::knob, kGateGain, &YOXGateViewBase::valueGain,
     &YOXGateViewBase::isGainActive, nullptr},
    {"mix", &YOXGateViewBase::hotspotMixPath, HotspotKind::knob, kGateMix, &YOXGateViewBase::valueMix,
     &YOXGateViewBase::isMixActive, nullptr},
    {"bypass", &YOXGateViewBase::hotspotBypassPath, HotspotKind::toggle, kGateBypass, nullptr,
     &YOXGateViewBase::isBypassActive, &YOXGateViewBase::isBypassSelected},
    {"audition", &YOXGateViewBase::hotspotAuditionPath, HotspotKind::toggle, kGateAudition, nullptr,
     &YOXGateViewBase::isAuditionActive, &YOXGateViewBase::isAuditioSelected},
    {"caption", &YOXGateViewBase::hotspotCaptionPath, HotspotKind::inert, kNoParameter, nullptr, nullptr,
     nullptr},
    {"meter", &YOXGateViewBase::hotspotMeterPath, HotspotKind::inert, kNoParameter, nullptr, nullptr,
     nullptr},
    {"mode", &YOXGateViewBase::hotspotModePath, HotspotKind::inert, kNoParameter, nullptr, nullptr, nullptr},
}};

// Linear search by name. An empty or unknown name, which is what hotspotMode_ holds at rest, gives
// null.
const Hotspot* hotspotNamed(const std::string& name)
{
    for (const Hotspot& hotspot : hotspots)
        if (name == hotspot.name)
            return &hotspot;
    return nullptr;
}

} // namespace

YOXGateView::YOXGateView(const Rect& frame) : Control(frame) {}

void YOXGateView::setFocus(bool /*focus*/)
{
    setNeedsDisplay();
}

void YOXGateView::setContrast(double contrast)
{
    baseClass_.colorContrast = platform::ui::Color::white(1.0 - contrast, 1.0);
    baseClass_.colorContrastInverted = platform::ui::Color::white(contrast, 1.0);
    baseClass_.colorMain = baseClass_.colorContrast;
    setNeedsDisplay();
}

void YOXGateView::setParameter(int64_t address, float value)
{
    // The whole table is scanned, so every entry with this address is written. Inert entries fall
    // through both branches and write nothing.
    for (const Hotspot& hotspot : hotspots)
    {
        if (hotspot.address != address)
            continue;
        // A toggle is selected only by exactly 1.0f; any other value, such as 0.999, deselects it.
        if (hotspot.kind == HotspotKind::knob)
            baseClass_.*hotspot.value = value;
        else if (hotspot.kind == HotspotKind::toggle)
            baseClass_.*hotspot.selected = value == 1.0f;
    }
    // The line is printed for every address, including those no hotspot uses.
    platform::printLine("editor received parameter : address: " + std::to_string(address) +
                        ", value: " + floatText(value));
    // A knob address is turned into its index from kFirstKnob, for example kGateRatio gives
    // kGateRatio - kGateAttack.
    if (address >= kFirstKnob && address <= kLastKnob)
        setKnobNeedsDisplay(static_cast<int>(address - kFirstKnob));
    else
        setNeedsDisplay();
}

void YOXGateView::setKnobNeedsDisplay(int knob)
{
    // Empty regions are skipped rather than marked. Each region is mapped from canvas to view with
    // the aspect fit that draw uses.
    for (const Rect& region : baseClass_.knobRegions(knob))
        if (!region.isEmpty())
            setNeedsDisplayInRect(face_drawing::canvasPartInView(region, ResizingBehavior0::aspectFit,
                                                                 YOXGateViewBase::canvas, bounds()));
}

std::optional<YOXGateView::Point> YOXGateView::designPoint(Point viewPoint) const
{
    const platform::ui::Size scale = baseClass_.viewScale;
    // A zero or non-finite scale cannot be divided by, so no design point is formed.
    if (scale.width == 0.0 || scale.height == 0.0 || !std::isfinite(scale.width) ||
        !std::isfinite(scale.height))
        return std::nullopt;
    // Example: fitOrigin (10, 20), scale 2 x 2 and view point (110, 220) give design point (50,
    // 100).
    return Point{(viewPoint.x - fitOrigin_.x) / scale.width, (viewPoint.y - fitOrigin_.y) / scale.height};
}

std::optional<double> YOXGateView::dragValue(double savedValue, double dx, double dy, double scaleX,
                                             double scaleY, double scaler)
{
    // dx and dy are already in design units. Dividing again by the scale and multiplying by scaler
    // slows the drag on a larger face. Example: scale 1, dx 0, dy 40 gives delta 40 / 2 / 100 =
    // 0.2, so 0.5 becomes 0.3. A positive dy lowers the value and a positive dx raises it.
    const double sx = dx / scaleX * scaler;
    const double sy = dy / scaleY * scaler;
    float delta = static_cast<float>(sy - sx) / 2.0f / 100.0f;
    // An infinite delta is held to +-1. A NaN passes the clamp unchanged and is caught by the
    // isfinite test below.
    delta = std::clamp(delta, -1.0f, 1.0f);
    double value = savedValue - static_cast<double>(delta);
    if (!std::isfinite(value))
        return std::nullopt;
    if (value < 0.0)
        value = 0.0;
    if (value >= 1.0)
        value = 1.0;
    return value;
}

void YOXGateView::draw(const Rect& /*rect*/)
{
    platform::ui::GraphicsContext* ctx = platform::ui::GraphicsContext::current();
    if (isHidden() || ctx == nullptr)
        return;
    // The whole face is painted directly when layers are off or when the cache reports that it did
    // not draw.
    if (!drawsFromLayers_ || !layerCache_.draw(*ctx, baseClass_, bounds()))
        baseClass_.drawMain(bounds(), YOXGateViewBase::ResizingBehavior0::aspectFit);
    // The same aspect fit drawMain applies is recomputed to keep the canvas origin for
    // designPoint. Example: bounds 1024 x 800 at (0, 0) give scale 2 and origin (0, 60). A hidden
    // view, or one without a context, keeps the previous origin.
    const Rect fitted = apply(ResizingBehavior0::aspectFit, YOXGateViewBase::canvas, bounds());
    fitOrigin_ = {fitted.minX(), fitted.minY()};
}

void YOXGateView::setHotspotMode(Point location)
{
    // The mode is cleared first so that a point outside every path leaves it empty. Where paths
    // overlap, the first hit in table order wins.
    hotspotMode_.clear();
    for (const Hotspot& hotspot : hotspots)
    {
        if (hitTest(location, baseClass_.*hotspot.path))
        {
            hotspotMode_ = hotspot.name;
            break;
        }
    }
    platform::printLine(hotspotMode_);
}

void YOXGateView::setLocked(bool locked)
{
    if (const auto controller = viewController_.lock())
        controller->setTouchesLocked(locked);
}

void YOXGateView::touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event* /*event*/)
{
    const auto controller = viewController_.lock();
    const auto delegate = delegate_.lock();
    // Without a controller, a delegate or any touch, the gesture is ignored and the lock stays as
    // it was.
    if (!controller || !delegate || touches.empty())
        return;
    // Only the first touch of the set is used.
    const std::optional<Point> location = designPoint(touches.front()->locationInView(this));
    if (location)
    {
        startLocation_ = *location;
        setHotspotMode(*location);
    }
    else
    {
        // With no design point the mode is cleared and an empty line printed, the same output
        // setHotspotMode gives for a miss.
        hotspotMode_.clear();
        platform::printLine("");
    }
    const Hotspot* hotspot = hotspotNamed(hotspotMode_);
    if (hotspot == nullptr)
    {
        // A miss releases the lock and sends no control event.
        controller->setTouchesLocked(false);
        return;
    }
    controller->setTouchesLocked(true);
    switch (hotspot->kind)
    {
    case HotspotKind::knob:
        // A knob only remembers its starting value; the first report comes from the first move.
        savedValue_ = baseClass_.*hotspot->value;
        baseClass_.*hotspot->active = true;
        break;
    case HotspotKind::toggle:
    {
        baseClass_.*hotspot->active = true;
        bool& selected = baseClass_.*hotspot->selected;
        selected = !selected;
        delegate->onYOXGateViewParameter(hotspot->address, selected ? 1.0f : 0.0f);
        break;
    }
    case HotspotKind::inert:
        break;
    }
    setNeedsDisplay();
    sendActions(platform::ui::touchDown);
}

void YOXGateView::moveHandling(const platform::ui::TouchSet& touches)
{
    const auto delegate = delegate_.lock();
    // Nothing is done at rest, so moves after a missed touch-down send no valueChanged.
    if (!viewController_.lock() || !delegate || hotspotMode_.empty() || touches.empty())
        return;
    const Hotspot* hotspot = hotspotNamed(hotspotMode_);
    if (hotspot != nullptr && hotspot->kind == HotspotKind::knob)
    {
        const std::optional<Point> location = designPoint(touches.front()->locationInView(this));
        if (location)
        {
            const platform::ui::Size scale = baseClass_.viewScale;
            // The displacement is measured from touch-down, not from the previous move. Each move
            // therefore recomputes from savedValue_, and changes do not accumulate.
            const std::optional<double> value =
                dragValue(savedValue_, location->x - startLocation_.x, location->y - startLocation_.y,
                          scale.width, scale.height, scaler_);
            // A non-finite result is neither stored nor reported, but the knob is still marked for
            // redraw.
            if (value)
            {
                baseClass_.*hotspot->value = *value;
                delegate->onYOXGateViewParameter(hotspot->address, static_cast<float>(*value));
            }
        }
        setKnobNeedsDisplay(static_cast<int>(hotspot->address - kFirstKnob));
    }
    else
    {
        // Toggles and inert hotspots ignore movement but still redraw the whole view and send
        // valueChanged.
        setNeedsDisplay();
    }
    sendActions(platform::ui::valueChanged);
}

void YOXGateView::touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event* /*event*/)
{
    moveHandling(touches);
}

void YOXGateView::touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event* /*event*/)
{
    if (!viewController_.lock())
        return;
    // Running moveHandling once more reports the lift-off position before the hotspot is
    // deactivated.
    moveHandling(touches);
    // Inert hotspots have no active member and so keep no flag.
    if (const Hotspot* hotspot = hotspotNamed(hotspotMode_); hotspot != nullptr && hotspot->active != nullptr)
        baseClass_.*hotspot->active = false;
    // Clearing the mode makes any later moves no-ops until the next touch-down.
    hotspotMode_.clear();
    setLocked(false);
    setNeedsDisplay();
    // Inside or outside is decided from startLocation_, the touch-down design point, not from
    // where the finger lifts.
    sendActions(bounds().contains(startLocation_) ? platform::ui::touchUpInside
                                                  : platform::ui::touchUpOutside);
}

void YOXGateView::touchesCancelled(const platform::ui::TouchSet& /*touches*/,
                                   const platform::ui::Event* /*event*/)
{
    if (!viewController_.lock())
        return;
    // Unlike lift-off, cancel reports no final value and leaves hotspotMode_ set until the next
    // touch-down replaces it.
    setLocked(false);
    if (const Hotspot* hotspot = hotspotNamed(hotspotMode_); hotspot != nullptr && hotspot->active != nullptr)
        baseClass_.*hotspot->active = false;
    setNeedsDisplay();
    sendActions(platform::ui::touchCancel);
}
