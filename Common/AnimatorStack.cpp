/*
 * Steps a list of shared animators together on one repeating timer. start() schedules the timer,
 * and each tick calls animate() on a snapshot of the list, so callbacks can add or remove
 * animators safely. An animator that finishes is taken out right away. A tick that steps nothing
 * reports the end and calls stop(), which invalidates the timer and empties the list.
 */
#include "Common/AnimatorStack.h"

#include "Common/AnimationTimer.h"

#include <algorithm>

AnimatorStack::~AnimatorStack()
{
    animation::stopTimer(_timer);
}

void AnimatorStack::add(std::shared_ptr<Animator> item)
{
    if (item)
        _animators.push_back(std::move(item));
}

void AnimatorStack::start()
{
    animation::restartTimer(_timer, *this, interval, [](AnimatorStack& self) { self.animate(); });
}

void AnimatorStack::stop()
{
    reset();
}

void AnimatorStack::animate()
{
    // Callbacks may drop the last outside reference; stay alive until this tick is done.
    const auto keepAlive = weak_from_this().lock();
    // The snapshot holds its own references, so an animator a callback removes is still stepped
    // this tick, and one it adds waits for the next tick.
    const auto items = _animators;
    bool stepped = false;
    for (const auto& item : items)
    {
        if (item->isFinished())
            continue;
        if (onAnimation)
            onAnimation(*this, *item);
        item->animate();
        stepped = true;
        // A callback may already have emptied the list: report only what was taken out here.
        if (item->isFinished() && removeFirst(*item) && onRemovedItem)
            onRemovedItem(*this, *item);
    }
    // Any step keeps the stack running; only a tick where everything was already finished, or the
    // list was empty, ends it.
    if (stepped)
        return;
    if (onFinished)
        onFinished(*this);
    stop();
}

void AnimatorStack::reset()
{
    animation::stopTimer(_timer);
    if (!_animators.empty())
        std::vector<std::shared_ptr<Animator>>().swap(_animators);
}

bool AnimatorStack::removeFirst(const Animator& item)
{
    const auto found = std::find_if(_animators.begin(), _animators.end(),
                                    [&](const auto& entry) { return entry.get() == &item; });
    if (found == _animators.end())
        return false;
    _animators.erase(found);
    return true;
}
