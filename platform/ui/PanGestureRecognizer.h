#pragma once
// A pan (drag): begins once a finger has moved kSlop points or more from where it came down;
// changes on every further move; ends when the last finger lifts (fails instead if it never
// began). `translation` is cumulative from the point where the pan began and is not disturbed by
// fingers joining or leaving. Main thread only.

#include "platform/ui/GestureRecognizer.h"

#include <map>

namespace platform::ui
{

class PanGestureRecognizer : public GestureRecognizer
{
public:
    static constexpr double kSlop = 10.0;

    // The movement of the touches' centroid since the pan began, as a distance in `view`'s
    // coordinates (none: window coordinates); (0, 0) before it began.
    Point translationInView(const View* view) const;

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    // Re-bases the start so that the centroid jump of a finger joining or leaving is not a move.
    void rebase(Point centroidBefore);

    std::map<const Touch*, Point> downLocations_;
    Point start_;  // window coordinates
    Point offset_; // translation accumulated before the last re-base
    Point lastCentroid_;
};

} // namespace platform::ui
