#pragma once
// AnimatorChain: plays animators one after another on one repeating timer of its own. Normal mode:
// each tick steps the current animator once and moves on when it has finished. Async mode: each
// tick starts the current animator on its own timer and moves on at once. Once the position has
// passed the last animator (the first one, backwards) the chain reports the end and stops.
//
// Backwards runs (setBackwards(true)): a run that begins at position 0 begins at the last animator,
// a negative position at the start of a tick means the last animator, and the run ends when the
// position moves below the first.
//
// Threads: the thread that starts the chain (its run loop ticks it); every other call and every
// callback belongs to that thread. Hold chains in std::shared_ptr: a running timer keeps its chain
// alive until it stops. Animators are compared by identity; the same one may be listed twice.

#include "Common/Animator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AnimatorChain : public std::enable_shared_from_this<AnimatorChain>
{
public:
    using ItemCallback = std::function<void(AnimatorChain&, Animator&)>;
    using FinishedCallback = std::function<void(AnimatorChain&)>;

    AnimatorChain() = default;
    virtual ~AnimatorChain();

    AnimatorChain(const AnimatorChain&) = delete;
    AnimatorChain& operator=(const AnimatorChain&) = delete;

    // Appends the animator (no duplicate check); an empty pointer is ignored.
    virtual void add(std::shared_ptr<Animator> item);
    // Removes the first entry that is this very animator, if any; the position stays.
    virtual void remove(const std::shared_ptr<Animator>& item);
    // stop(), then empties the list.
    virtual void removeAll();
    virtual int64_t getCount() const { return static_cast<int64_t>(_animators.size()); }
    virtual int64_t getCurrentIndex() const { return _currentIndex; }
    // The animator at the position, or empty when the position lies outside the list.
    virtual std::shared_ptr<Animator> getCurrentItem() const;
    // Schedules a repeating timer of `interval` seconds on the calling thread's run loop, from the
    // current position; a timer still running from an earlier start() is invalidated first.
    virtual void start();
    // Invalidates the timer and sets the position to 0; the direction stays.
    virtual void stop();
    // true: backwards (direction -1); false: forwards (1). The position stays.
    virtual void setBackwards(bool direction);
    // One tick (see the class comment); an empty list prints a warning and nothing else happens.
    virtual void animate();

    // Tick period in seconds, read by start().
    float interval = 0.005f;
    // false: each tick steps the current animator; true: each tick starts it. Read every tick.
    bool async = false;
    // Every tick, with the current animator, before it is stepped or started.
    ItemCallback onAnimation;
    // Once the position has passed the end, before the chain stops itself.
    FinishedCallback onFinished;

private:
    void reset();
    // Where a tick begins: the last animator for a negative position, for a position past the end
    // and for a backwards run's first tick from position 0.
    void placeForTick();
    bool hasPassedTheEnd() const;

    std::shared_ptr<platform::Timer> _timer;
    std::vector<std::shared_ptr<Animator>> _animators;
    int64_t _currentIndex = 0;
    int64_t _direction = 1;
    int64_t _ticksInRun = 0; // ticks since construction or the last stop
};
