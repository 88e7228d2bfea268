#pragma once
// A tap of one finger, repeated `numberOfTapsRequired` times (1 by default): recognised (state
// `ended`, targets called once) when the last tap lifts. It fails when a finger moves more than
// kAllowableMovement points from where the first tap came down, when a second finger joins, or
// when the next tap does not come down within kMaximumTapInterval seconds of the previous lift
// (a timer on the main run loop, so a tap exactly that late is too late). A single-tap recogniser does not
// wait for double taps. Main thread only.

#include "platform/ui/GestureRecognizer.h"

#include "platform/foundation/Timer.h"

#include <memory>

namespace platform::ui
{

class TapGestureRecognizer : public GestureRecognizer
{
public:
    static constexpr double kAllowableMovement = 10.0;
    static constexpr double kMaximumTapInterval = 0.3;

    ~TapGestureRecognizer() override;

    int numberOfTapsRequired() const { return tapsRequired_; }
    // At least 1.
    void setNumberOfTapsRequired(int taps);

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    void fail();
    void timerExpired();
    void stopTimer();

    int tapsRequired_ = 1;
    int tapsSeen_ = 0;
    Point firstDown_;
    std::shared_ptr<platform::Timer> waitTimer_;
};

} // namespace platform::ui
