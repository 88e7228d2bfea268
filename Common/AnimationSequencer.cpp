/*
 * Drives the sequencer's time line: add() keeps the list sorted and calls calculateFrames() for
 * the end frame, start() has the shared timer helper call tick(), and tick() advances the frame
 * counter before animate(). animate() has findAnimators() pass due animators to scheduleItem(),
 * steps each one in play and drops finished ones. stop() and seek() past the end go through
 * reset(). _currentIndex, shared by seek() and findAnimators(), is where the search for due
 * animators begins.
 */
#include "Common/AnimationSequencer.h"

#include "Common/AnimationTimer.h"
#include "platform/foundation/Console.h"

#include <algorithm>

AnimationSequencer::~AnimationSequencer()
{
    animation::stopTimer(_timer);
}

void AnimationSequencer::add(std::shared_ptr<Animator> item, int64_t at)
{
    if (!item)
    {
        platform::printLine("FEHLER: Das Animator Objekt ist ungültig.");
        return;
    }
    item->_startFrame = at;
    _animators.push_back(std::move(item));
    // findAnimators() depends on this order, because its search begins at _currentIndex and only
    // looks forward.
    std::stable_sort(_animators.begin(), _animators.end(),
                     [](const auto& a, const auto& b) { return a->_startFrame < b->_startFrame; });
    // Example: adding at frame 5 an animator set up for 10 frames raises the end frame to 15 if it
    // was lower.
    calculateFrames();
}

void AnimationSequencer::remove(const std::shared_ptr<Animator>& item)
{
    const auto found = std::find(_animators.begin(), _animators.end(), item);
    if (item && found != _animators.end())
        _animators.erase(found);
    calculateFrames();
}

void AnimationSequencer::removeAll()
{
    _animators.clear();
    _maxFrames = 0;
}

void AnimationSequencer::start()
{
    animation::restartTimer(_timer, *this, interval, [](AnimationSequencer& self) { self.tick(); });
}

void AnimationSequencer::stop()
{
    reset();
}

void AnimationSequencer::rewind()
{
    for (const auto& item : _animators)
        item->rewind();
}

void AnimationSequencer::seek(int64_t frame)
{
    _currentFrame = frame;
    _currentIndex = 0;
    if (frame > _maxFrames)
    {
        stop();
        return;
    }
    for (const auto& item : _animators)
    {
        // Each animator starting before `frame` counts as passed: with start frames 0, 4 and 8 and
        // frame 5 the position becomes 2, so the search resumes at the animator starting at 8.
        if (item->_startFrame < frame)
        {
            item->stop();
            ++_currentIndex;
        }
        else
        {
            item->rewind();
        }
    }
}

void AnimationSequencer::tick()
{
    ++_currentFrame;
    animate();
}

void AnimationSequencer::animate()
{
    if (_suspended)
        return;
    if (_animators.empty())
    {
        platform::printLine("WARNUNG: Es sind keine Animator Objekte definiert.");
        return;
    }
    // Callbacks may drop the last outside reference; stay alive until this tick is done.
    const auto keepAlive = weak_from_this().lock();
    findAnimators();
    // Iterating a copy lets finished animators be erased from _animatedItems inside the loop, and
    // the copy holds every animator of this tick.
    const auto inPlay = _animatedItems;
    for (const auto& item : inPlay)
    {
        if (onAnimation)
            onAnimation(*this, *item);
        item->animate();
        if (!item->isFinished())
            continue;
        const auto found = std::find(_animatedItems.begin(), _animatedItems.end(), item);
        if (found != _animatedItems.end())
            _animatedItems.erase(found);
    }
    // Example: one animator at frame 0 with 10 frames gives end frame 10, so the tenth tick calls
    // onFinished and stops.
    if (_currentFrame < _maxFrames)
        return;
    if (onFinished)
        onFinished(*this);
    stop();
}

void AnimationSequencer::calculateFrames()
{
    for (const auto& item : _animators)
        _maxFrames = std::max(_maxFrames, item->_startFrame + item->_frames);
}

void AnimationSequencer::findAnimators()
{
    // Removals during a run may leave the position past the end: then nothing is looked at.
    const int64_t count = getCount();
    for (int64_t i = std::max<int64_t>(_currentIndex, 0); i < count; ++i)
    {
        const auto& item = _animators[static_cast<std::size_t>(i)];
        // Idle animators (stopped, finished, seeked past or never set up) are skipped;
        // _currentIndex ends on the last due one, so the next tick's search starts there.
        if (item->_startFrame > _currentFrame || item->isFinished())
            continue;
        _currentIndex = i;
        scheduleItem(item);
    }
}

void AnimationSequencer::scheduleItem(const std::shared_ptr<Animator>& item)
{
    // findAnimators() revisits running animators every tick, and this check keeps each one in play
    // at most once.
    if (std::find(_animatedItems.begin(), _animatedItems.end(), item) == _animatedItems.end())
        _animatedItems.push_back(item);
}

void AnimationSequencer::reset()
{
    animation::stopTimer(_timer);
    _currentIndex = 0;
    _currentFrame = 0;
}
