/*
 * Implements the chain's tick. start() has the shared timer helper call animate(). animate() uses
 * placeForTick() to bring the position into range, steps or starts the animator there, moves the
 * position by _direction and checks hasPassedTheEnd(). stop() and removeAll() go through reset(),
 * which also clears the _ticksInRun that placeForTick() reads.
 */
#include "Common/AnimatorChain.h"

#include "Common/AnimationTimer.h"
#include "platform/foundation/Console.h"

#include <algorithm>

AnimatorChain::~AnimatorChain()
{
    animation::stopTimer(_timer);
}

void AnimatorChain::add(std::shared_ptr<Animator> item)
{
    if (item)
        _animators.push_back(std::move(item));
}

void AnimatorChain::remove(const std::shared_ptr<Animator>& item)
{
    const auto found = std::find(_animators.begin(), _animators.end(), item);
    if (item && found != _animators.end())
        _animators.erase(found);
}

void AnimatorChain::removeAll()
{
    // Stopping first keeps a running timer from ticking on the emptied list.
    stop();
    _animators.clear();
}

std::shared_ptr<Animator> AnimatorChain::getCurrentItem() const
{
    if (_currentIndex < 0 || _currentIndex >= getCount())
        return nullptr;
    return _animators[static_cast<std::size_t>(_currentIndex)];
}

void AnimatorChain::start()
{
    animation::restartTimer(_timer, *this, interval, [](AnimatorChain& self) { self.animate(); });
}

void AnimatorChain::stop()
{
    reset();
}

void AnimatorChain::setBackwards(bool direction)
{
    _direction = direction ? -1 : 1;
}

void AnimatorChain::animate()
{
    if (_animators.empty())
    {
        platform::printLine("WARNUNG: Es sind keine Animator Objekte definiert.");
        return;
    }
    // Callbacks may drop the last outside reference; stay alive until this tick is done.
    const auto keepAlive = weak_from_this().lock();
    placeForTick();
    ++_ticksInRun;
    // Held by value, so the animator stays alive even if onAnimation removes it from the list.
    const auto current = _animators[static_cast<std::size_t>(_currentIndex)];
    if (onAnimation)
        onAnimation(*this, *current);
    if (async)
    {
        current->start();
        _currentIndex += _direction;
    }
    else
    {
        // An idle animator passes in one tick: animate() returns without work and isFinished() is
        // true.
        current->animate();
        if (current->isFinished())
            _currentIndex += _direction;
    }
    if (!hasPassedTheEnd())
        return;
    if (onFinished)
        onFinished(*this);
    stop();
}

void AnimatorChain::reset()
{
    animation::stopTimer(_timer);
    _currentIndex = 0;
    _ticksInRun = 0;
}

void AnimatorChain::placeForTick()
{
    const int64_t last = getCount() - 1;
    // Example: going backwards over 3 animators from position 0, the first tick places it at 2;
    // the ticks then handle 2, 1 and 0, and position -1 ends the run.
    const bool backwardsFromTheStart = _direction < 0 && _ticksInRun == 0 && _currentIndex == 0;
    if (_currentIndex < 0 || _currentIndex > last || backwardsFromTheStart)
        _currentIndex = last;
}

bool AnimatorChain::hasPassedTheEnd() const
{
    if (_direction > 0)
        return _currentIndex >= getCount();
    return _direction < 0 && _currentIndex < 0;
}
