#pragma once
// One finger (or the pointer) on the screen for the length of one touch: where it is, where it was
// at the previous event, its phase, its tap count and the view it began on. The window creates a
// touch at touch-down and keeps it until its end or cancellation has been delivered; views and
// recognisers get plain pointers that stay valid during the call they are handed to.
//
// Main thread only.

#include "platform/ui/Geometry.h"

#include <memory>
#include <vector>

namespace platform::ui
{

class GestureRecognizer;
class View;
class Window;
class Touch;

// The touches handed to one touch callback.
using TouchSet = std::vector<Touch*>;

enum class TouchPhase
{
    began,
    moved,
    stationary,
    ended,
    cancelled
};

class Touch
{
public:
    int identifier() const { return identifier_; }
    TouchPhase phase() const { return phase_; }
    // Seconds on the main run loop's clock when the touch last changed.
    double timestamp() const { return timestamp_; }
    // 1 for a single tap; 2, 3 ... for quick repeated taps at the same place (within
    // Window::kMultiTapInterval seconds and Window::kMultiTapDistance points).
    int tapCount() const { return tapCount_; }
    // The view the touch began on (the deepest interactive view under it), or none.
    View* view() const { return view_; }
    Window* window() const { return window_; }

    // The location in `view`'s bounds coordinates; none means window coordinates.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInWindow() const { return location_; }

private:
    friend class Window;

    int identifier_ = 0;
    TouchPhase phase_ = TouchPhase::began;
    double timestamp_ = 0.0;
    int tapCount_ = 1;
    Point location_;
    Point previousLocation_;
    Window* window_ = nullptr;
    View* view_ = nullptr;
    // Keeps the view alive while the touch lasts (not when the view is the window itself, which
    // owns the touch).
    std::shared_ptr<View> viewKeeper_;
    // The recognisers this touch is fed to, fixed at touch-down.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
};

} // namespace platform::ui
