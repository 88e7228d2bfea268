/*
 * Wraps the main RunLoop as a custom GLib source. prepare() and check() report it ready when the
 * loop has pending work, its wake descriptor is readable or its next timer is due, and dispatch()
 * then runs one non-blocking iteration. The descriptor is registered once at construction, and the
 * source stays attached until destruction.
 */
#include "platform/gtk/RunLoopSource.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"

#include <climits>
#include <exception>

namespace platform::gtk
{

namespace
{

struct LoopSource
{
    // base must stay the first member: GLib allocates sizeof(LoopSource) and hands back a GSource*
    // that is cast to this struct.
    GSource base;
    gpointer wakeTag;
};

// Milliseconds until the loop's next timer, rounded up; -1 when none is scheduled.
int timeoutMilliseconds(const RunLoop& loop)
{
    const auto deadline = loop.nextDeadline();
    if (!deadline)
    {
        return -1;
    }
    const int64_t remaining = *deadline - loop.now();
    if (remaining <= 0)
    {
        return 0;
    }
    // Deadlines are in nanoseconds, and rounding up keeps GLib from waking before the timer: 1.5
    // ms (1,500,000) gives 2.
    const int64_t ms = (remaining + 999'999) / 1'000'000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

gboolean prepare(GSource*, gint* timeout)
{
    const RunLoop& loop = RunLoop::main();
    if (loop.pendingWorkCount() > 0)
    {
        *timeout = 0;
        return TRUE;
    }
    *timeout = timeoutMilliseconds(loop);
    // The source is ready at once only when a timer is already due; otherwise GLib polls up to
    // that timeout, or without limit for -1.
    return *timeout == 0;
}

gboolean check(GSource* source)
{
    auto* self = reinterpret_cast<LoopSource*>(source);
    if ((g_source_query_unix_fd(source, self->wakeTag) & G_IO_IN) != 0)
    {
        return TRUE;
    }
    const RunLoop& loop = RunLoop::main();
    return loop.pendingWorkCount() > 0 || timeoutMilliseconds(loop) == 0;
}

gboolean dispatch(GSource*, GSourceFunc, gpointer)
{
    try
    {
        RunLoop::main().runOnce(false);
    }
    catch (const std::exception& error)
    {
        printLine(std::string("RunLoop: uncaught exception: ") + error.what());
    }
    catch (...)
    {
        printLine("RunLoop: uncaught exception: unknown");
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs loopSourceFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

} // namespace

RunLoopSource::RunLoopSource(GMainContext* context)
{
    source_ = g_source_new(&loopSourceFuncs, sizeof(LoopSource));
    auto* self = reinterpret_cast<LoopSource*>(source_);
    self->wakeTag = g_source_add_unix_fd(source_, RunLoop::main().wakeFd(), G_IO_IN);
    g_source_set_name(source_, "platform main run loop");
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_attach(source_, context);
}

RunLoopSource::~RunLoopSource()
{
    g_source_destroy(source_);
    g_source_unref(source_);
}

} // namespace platform::gtk
