#pragma once
// A long press of one finger: begins when the finger has stayed down `minimumPressDuration`
// seconds (0.5 by default; a timer on the main run loop) without moving more than
// `allowableMovement` points (10 by default); then changes on every move (any distance) and ends
// when the finger lifts. Lifting or moving too far before that, or a second finger, fails it.
// Main thread only.

#include "platform/ui/GestureRecognizer.h"

#include "platform/foundation/Timer.h"

#include <memory>

namespace platform::ui
{

class LongPressGestureRecognizer : public GestureRecognizer
{
public:
    ~LongPressGestureRecognizer() override;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    void fail();
    void stopTimer();
    void timerExpired();

    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10.0;
    Point down_;
    std::shared_ptr<platform::Timer> timer_;
};

} // namespace platform::ui
