#pragma once
// Pumps the main run loop from GLib's main loop, so that its work items (the main queue) and its
// timers run while GTK waits for input. It is a GLib source built on the run loop's own hooks:
// the loop's wake-up descriptor is polled, the loop's next timer deadline is the source's timeout
// (rounded up to the next millisecond, so the source never wakes early and spins), and each
// dispatch runs one non-blocking iteration (`runOnce(false)`). Nothing polls on a fixed period:
// an idle application sleeps in poll() until input, a post or a timer is due.
//
// A work item or timer that throws is reported on the console ("RunLoop: uncaught exception: ...")
// and the loop goes on: an exception must not unwind through GLib's C frames.
//
// Main thread only (the run loop's thread and the GLib context's owner).

#include <glib.h>

namespace platform::gtk
{

class RunLoopSource
{
public:
    // Attaches to `context` (none: the default main context) at default priority.
    explicit RunLoopSource(GMainContext* context = nullptr);
    ~RunLoopSource();
    RunLoopSource(const RunLoopSource&) = delete;
    RunLoopSource& operator=(const RunLoopSource&) = delete;

private:
    GSource* source_ = nullptr;
};

} // namespace platform::gtk
