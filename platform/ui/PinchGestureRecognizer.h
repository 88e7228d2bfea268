#pragma once
// A pinch: needs two fingers. Once both are down, their distance then is the reference; the pinch
// begins when the distance has changed by kSlop points or more, and `scale` is the distance over
// the reference from then on (cumulative; 1 while it has not begun). It changes on every move
// of the two, ends when either lifts, and fails when the fingers lift before it began. A third
// finger is ignored. Coincident fingers (reference below one point) wait until they are apart.
// `scale` is always finite. Main thread only.

#include "platform/ui/GestureRecognizer.h"

#include <optional>

namespace platform::ui
{

class PinchGestureRecognizer : public GestureRecognizer
{
public:
    static constexpr double kSlop = 10.0;

    double scale() const { return scale_; }

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    // The distance between the first two live fingers; none with fewer.
    std::optional<double> spread() const;

    std::optional<double> reference_;
    double scale_ = 1.0;
};

} // namespace platform::ui
