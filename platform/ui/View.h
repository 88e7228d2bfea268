#pragma once
// A view: a rectangle of the screen that draws itself and takes touches, in a tree of views.
//
// Geometry. `frame` is the view's rectangle in its superview's coordinates, `bounds` the same
// rectangle in the view's own coordinates (origin usually (0, 0); moving it scrolls the content).
// Both share one size. `transform` turns and scales the view about the centre of its frame when it
// is drawn and hit-tested; while it is not the identity, `frame` is the bounding box of the turned
// rectangle and setting it keeps the transform (the untransformed rectangle takes the new centre
// and size).
//
// Tree. A superview holds its subviews (shared_ptr) in drawing order, the last on top; a view knows
// its superview and window by plain pointer, cleared when it is removed. `hitTest` finds the
// deepest visible view under a point that takes touches (`userInteractionEnabled`, alpha >= 0.01),
// testing later subviews first; containment is half-open like Rect::contains.
//
// Passes. `setNeedsLayout` marks a view; the layout pass (`layoutIfNeeded`, root first) runs
// `layoutSubviews` on each marked view. A view whose size changes is marked, and its subviews follow
// it by their autoresizing masks or by their constraints (LayoutConstraint: equalities with the
// superview). `setNeedsDisplay` marks a view for drawing (`setNeedsDisplayInRect` a part of it); the display
// pass (`Window::display`) redraws the whole tree into one context: each visible view is drawn (background,
// then `draw` with its whole bounds) under its position, transform, alpha and, with `clipsToBounds`, its
// bounds, then its subviews.
//
// Touches. A view's four touch callbacks get the touches that began on it (Window routes them).
// The defaults pass them on to the superview, so a view that ignores touches lets its container
// see them.
//
// Main thread only, like everything in the view layer. Views are made with std::make_shared so
// that weak references to them work (`View::create<T>(...)` does that).

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Touch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui
{

class Event;
class GestureRecognizer;
class GraphicsContext;
class LayoutConstraint;
class ViewController;
class Window;

// Which edges and sizes of a view follow its superview's size (autoresizing mask).
enum AutoresizingMask : uint32_t
{
    autoresizingNone = 0,
    flexibleLeftMargin = 1u << 0,
    flexibleWidth = 1u << 1,
    flexibleRightMargin = 1u << 2,
    flexibleTopMargin = 1u << 3,
    flexibleHeight = 1u << 4,
    flexibleBottomMargin = 1u << 5,
};

class View : public std::enable_shared_from_this<View>
{
public:
    explicit View(const Rect& frame = Rect{});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <class T, class... Args> static std::shared_ptr<T> create(Args&&... args)
    {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // Geometry.
    Rect frame() const;
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    // Appearance.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // None draws no background (clear).
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

    // Tree.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window this view is in, or none.
    Window* window() const { return window_; }
    // Adds `view` on top (removing it from any other superview first).
    void addSubview(const std::shared_ptr<View>& view);
    // Adds `view` at `index` in drawing order (clamped to the number of subviews).
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    // Removes the view from its superview; its superview's constraints on it are deactivated.
    void removeFromSuperview();
    bool isDescendantOf(const View* other) const;

    // Coordinates: a point in this view's bounds converted to `other`'s bounds (`other` in the
    // same tree; none means the root of this view's tree, the window when there is one).
    Point convertPointTo(Point point, const View* other) const;
    Point convertPointFrom(Point point, const View* other) const;
    // The transform from this view's bounds coordinates to its superview's bounds coordinates.
    AffineTransform transformToSuperview() const;

    // Hit testing; `point` in this view's bounds coordinates.
    virtual View* hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // Layout.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Runs the layout pass over this view and its subtree, parents before children.
    void layoutIfNeeded();
    // Places the subviews; the default applies the active constraints on them.
    virtual void layoutSubviews();
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(uint32_t mask) { autoresizingMask_ = mask; }
    // Anchors for layout constraints.
    LayoutAnchor topAnchor() { return {*this, LayoutAttribute::top}; }
    LayoutAnchor bottomAnchor() { return {*this, LayoutAttribute::bottom}; }
    LayoutAnchor leftAnchor() { return {*this, LayoutAttribute::left}; }
    LayoutAnchor rightAnchor() { return {*this, LayoutAttribute::right}; }
    LayoutAnchor leadingAnchor() { return {*this, LayoutAttribute::leading}; }
    LayoutAnchor trailingAnchor() { return {*this, LayoutAttribute::trailing}; }
    LayoutAnchor widthAnchor() { return {*this, LayoutAttribute::width}; }
    LayoutAnchor heightAnchor() { return {*this, LayoutAttribute::height}; }
    LayoutAnchor centerXAnchor() { return {*this, LayoutAttribute::centerX}; }
    LayoutAnchor centerYAnchor() { return {*this, LayoutAttribute::centerY}; }
    // The active constraints kept by this view (those between its subviews and itself).
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

    // Display.
    virtual void setNeedsDisplay();
    // Marks the view for drawing like setNeedsDisplay, but damages only `rect` (bounds coordinates,
    // cut at the bounds) for a window back end that redraws the damage alone: for a view that knows
    // which part of it changed. A rect outside the bounds changes nothing; one that is not finite
    // damages the whole view.
    void setNeedsDisplayInRect(const Rect& rect);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws the view's content into GraphicsContext::current(), in bounds coordinates. `rect` is
    // always the whole bounds. The default draws nothing.
    virtual void draw(const Rect& rect);
    // Draws this view and its subtree into `context` (whose current transform is the superview's
    // bounds space; for the root of a tree, the root's own bounds space) and clears their
    // needs-display marks. Hidden views and views with alpha 0 draw nothing, nor does their
    // subtree.
    void render(GraphicsContext& context);

    // Touches (see Window for the routing).
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);

    // Gesture recognisers attached to this view; the view holds them.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // True for buttons, sliders and text fields: touches that begin on them are not fed to the
    // recognisers of their ancestors.
    virtual bool takesTouchesFromAncestorRecognizers() const { return false; }

    // The view controller whose root view this is, or none.
    ViewController* owningViewController() const { return owningController_; }

protected:
    // Called after the view moved into a window or out of one.
    virtual void didMoveToWindow() {}

private:
    friend class ViewController;
    friend class LayoutConstraint;
    friend class Window;

    void setWindowRecursively(Window* window);
    void sizeDidChange(Size oldSize);
    void applyAutoresizing(Size oldSuperSize, Size newSuperSize);
    void applyConstraints();
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraint(const LayoutConstraint* constraint);
    void markTreeNeedsDisplay();

    Point origin_; // frame origin of the untransformed rectangle
    Rect bounds_;  // bounds origin and the shared size
    AffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    std::optional<Color> backgroundColor_;
    bool clipsToBounds_ = false;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    bool translatesAutoresizingMask_ = true;
    uint32_t autoresizingMask_ = autoresizingNone;

    View* superview_ = nullptr;
    Window* window_ = nullptr;
    ViewController* owningController_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
};

} // namespace platform::ui
