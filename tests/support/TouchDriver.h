#pragma once
// Synthetic touches for a Window: one finger (`down`, `move`, `up`, `cancel`, `tap`) or two moved
// together (`pinch`). Points are window coordinates. Timing comes from the main run loop's clock,
// so drive it with ManualClockScope (`advanceBy`) between calls where the gesture needs time.

#include "platform/ui/Window.h"

#include <array>
#include <cmath>

namespace yoxtest
{

class TouchDriver
{
public:
    explicit TouchDriver(platform::ui::Window& window) : window_(window) {}

    void down(platform::ui::Point p, int id = 1) { send(id, platform::ui::TouchPhase::began, p); }
    void move(platform::ui::Point p, int id = 1) { send(id, platform::ui::TouchPhase::moved, p); }
    void up(platform::ui::Point p, int id = 1) { send(id, platform::ui::TouchPhase::ended, p); }
    void cancel(platform::ui::Point p, int id = 1) { send(id, platform::ui::TouchPhase::cancelled, p); }
    void tap(platform::ui::Point p, int id = 1)
    {
        down(p, id);
        up(p, id);
    }
    // Moves from `from` to `to` in `steps` equal moves (the finger already down).
    void drag(platform::ui::Point from, platform::ui::Point to, int steps, int id = 1)
    {
        for (int i = 1; i <= steps; ++i)
        {
            const double f = static_cast<double>(i) / steps;
            move({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, id);
        }
    }
    // Two fingers (ids 1 and 2) mirrored horizontally about `centre`: down at distance d0, then
    // `steps` joint moves to distance d1, then both lift.
    void pinch(platform::ui::Point centre, double d0, double d1, int steps)
    {
        using platform::ui::TouchPhase;
        both(centre, d0, TouchPhase::began);
        for (int i = 1; i <= steps; ++i)
        {
            both(centre, d0 + (d1 - d0) * static_cast<double>(i) / steps, TouchPhase::moved);
        }
        both(centre, d1, TouchPhase::ended);
    }
    void both(platform::ui::Point centre, double distance, platform::ui::TouchPhase phase)
    {
        const std::array<platform::ui::Window::TouchInput, 2> inputs = {
            platform::ui::Window::TouchInput{1, phase, {centre.x - distance / 2.0, centre.y}},
            platform::ui::Window::TouchInput{2, phase, {centre.x + distance / 2.0, centre.y}},
        };
        window_.sendTouches(inputs);
    }

private:
    void send(int id, platform::ui::TouchPhase phase, platform::ui::Point p)
    {
        window_.sendTouch(id, phase, p);
    }
    platform::ui::Window& window_;
};

} // namespace yoxtest
