#pragma once
// One input event: the moment it happened and every touch on the screen then (those that changed
// and those that did not). Handed to the touch callbacks of views and recognisers next to the set
// of touches that changed. Main thread only.

#include "platform/ui/View.h"

namespace platform::ui
{

class Event
{
public:
    Event(double timestamp, TouchSet allTouches) : timestamp_(timestamp), allTouches_(std::move(allTouches))
    {
    }

    // Seconds on the main run loop's clock.
    double timestamp() const { return timestamp_; }
    const TouchSet& allTouches() const { return allTouches_; }

private:
    double timestamp_;
    TouchSet allTouches_;
};

} // namespace platform::ui
