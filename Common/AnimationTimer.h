#pragma once
// The repeating timer that drives an animation object (Animator, AnimatorStack, AnimatorChain,
// AnimationSequencer, Impulse). Calling thread only: the timer ticks on that thread's run loop.
//
// While the timer runs its block holds the owner strongly (when the owner is held by a
// std::shared_ptr), so a started object stays alive until its timer is invalidated; an owner not
// held by a shared_ptr must invalidate its timer in its destructor.

#include "platform/foundation/Timer.h"

#include <memory>

namespace animation
{

// Replaces `timer` (invalidating a running one first) with a repeating timer of `interval`
// seconds (the float widened to double) whose every firing calls `tick(owner)`.
template <class Owner, class Tick>
void restartTimer(std::shared_ptr<platform::Timer>& timer, Owner& owner, float interval, Tick tick)
{
    if (timer)
        timer->invalidate();
    auto keepAlive = owner.weak_from_this().lock();
    timer = platform::Timer::scheduledTimer(static_cast<double>(interval), true,
                                            [keepAlive, &owner, tick](platform::Timer&) { tick(owner); });
}

// Invalidates and forgets the timer if there is one.
inline void stopTimer(std::shared_ptr<platform::Timer>& timer)
{
    if (!timer)
        return;
    timer->invalidate();
    timer.reset();
}

} // namespace animation
