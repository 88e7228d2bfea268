#pragma once
// The gate face view: a control that draws the face through its painter (YOXGateViewBase) and turns
// touches on the painter's eleven hotspots into parameter edits for its delegate.
//
// Touch-down on a knob remembers its value; every move maps the finger's travel since touch-down
// to a new value (see dragValue) and reports it; lift-off reports once more. Touch-down on bypass
// or audition toggles it and reports 1.0 or 0.0 at once. Caption, meter and mode are inert: they
// take the gesture (locking the controller's touches) and change nothing. While a hotspot gesture
// lasts, the controller's touch lock is set (YOXGateViewDelegate::setTouchesLocked). `setParameter`
// mirrors values changed elsewhere into the painter without reporting them. Control events:
// touchDown, valueChanged on every move, touchUpInside / touchUpOutside at lift-off, touchCancel.
//
// Touch points become design units by subtracting the fitted canvas' origin and dividing by the
// painter's viewScale (both from the last drawing). Until the face has been drawn no design point
// can be formed: touch-down selects nothing. A non-finite drag result is never reported.
//
// The view knows its controller only as a YOXGateViewDelegate: the one that holds the touch lock
// (setViewController) may differ from the one that receives the edits (setDelegate); the plug-in
// sets its view controller as both.
//
// Main thread only. The controller and the delegate are held weakly (the controller owns the view).

#include "interface/FaceLayerCache.h"
#include "interface/YOXGateViewBase.h"
#include "interface/YOXGateViewDelegate.h"
#include "platform/ui/Control.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class YOXGateView : public platform::ui::Control
{
public:
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;

    explicit YOXGateView(const Rect& frame = Rect{});

    // The controller whose touch lock gestures set; without one the face takes no touches.
    std::shared_ptr<YOXGateViewDelegate> viewController() const { return viewController_.lock(); }
    void setViewController(const std::shared_ptr<YOXGateViewDelegate>& controller)
    {
        viewController_ = controller;
    }
    std::shared_ptr<YOXGateViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<YOXGateViewDelegate>& delegate) { delegate_ = delegate; }
    YOXGateViewBase& baseClass() { return baseClass_; }
    const YOXGateViewBase& baseClass() const { return baseClass_; }

    // Asks for a redraw; the argument is not used.
    void setFocus(bool focus);
    // colorContrast grey 1 - c, colorContrastInverted grey c, colorMain = colorContrast; redraw.
    void setContrast(double contrast);
    // Mirrors a value into the painter (the six knobs kGateAttack ... kGateMix, kGateBypass and
    // kGateAudition: selected only at exactly 1.0), prints
    // "editor received parameter : address: <n>, value: <v>" and asks for a redraw.
    void setParameter(int64_t address, float value);

    // The hotspot name of the gesture in progress; empty at rest.
    const std::string& hotspotMode() const { return hotspotMode_; }
    // A point of the view in design units; none while the face has not been drawn.
    std::optional<Point> designPoint(Point viewPoint) const;
    // The fitted canvas' origin in the view, from the last drawing.
    Point fitOrigin() const { return fitOrigin_; }

    // Whether drawing goes through the cached layers (FaceLayerCache; on by default) or paints
    // the whole face directly every time.
    bool drawsFromLayers() const { return drawsFromLayers_; }
    void setDrawsFromLayers(bool layers) { drawsFromLayers_ = layers; }
    const FaceLayerCache& layerCache() const { return layerCache_; }

    void draw(const Rect& rect) override;
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;

    // The drag rule: the knob value for a design displacement (dx, dy) from touch-down, divided
    // once more by the face's scale factors (so a larger face changes a value more slowly),
    // starting from `savedValue`: delta = float(dy - dx) / 2 / 100 clamped to +-1, value =
    // savedValue - delta clamped to [0, 1]. None when the result is not finite.
    static std::optional<double> dragValue(double savedValue, double dx, double dy, double scaleX,
                                           double scaleY, double scaler = 1.0);

private:
    void setHotspotMode(Point location);
    bool hitTest(Point location, const platform::ui::Path& path) const { return path.contains(location); }
    void setLocked(bool locked);
    void moveHandling(const platform::ui::TouchSet& touches);
    // Marks for drawing only the part of the view knob `knob` (0 ... 5) paints its value in.
    void setKnobNeedsDisplay(int knob);

    std::weak_ptr<YOXGateViewDelegate> viewController_;
    std::weak_ptr<YOXGateViewDelegate> delegate_;
    YOXGateViewBase baseClass_;
    std::string hotspotMode_;
    Point startLocation_{0.0, 0.0};
    double scaler_ = 1.0;
    double savedValue_ = 0.0;
    Point fitOrigin_{0.0, 0.0};
    bool drawsFromLayers_ = true;
    FaceLayerCache layerCache_;
};
