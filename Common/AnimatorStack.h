#pragma once
// AnimatorStack: runs a group of animators side by side on one repeating timer of its own. Each tick
// steps every unfinished animator once and takes each one out in the tick in which it finishes;
// the first tick that finds nothing to step reports the end, then stops the stack and forgets its
// animators.
//
// Threads: the thread that starts the stack (its run loop ticks it); every other call and every
// callback belongs to that thread. Hold stacks in std::shared_ptr: a running timer keeps its stack
// alive until it stops. Animators are compared by identity; the same one may be listed twice.

#include "Common/Animator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AnimatorStack : public std::enable_shared_from_this<AnimatorStack>
{
public:
    using ItemCallback = std::function<void(AnimatorStack&, Animator&)>;
    using FinishedCallback = std::function<void(AnimatorStack&)>;

    AnimatorStack() = default;
    virtual ~AnimatorStack();

    AnimatorStack(const AnimatorStack&) = delete;
    AnimatorStack& operator=(const AnimatorStack&) = delete;

    // Appends the animator (no duplicate check); an empty pointer is ignored.
    virtual void add(std::shared_ptr<Animator> item);
    virtual int64_t getCount() const { return static_cast<int64_t>(_animators.size()); }
    // A copy of the list as it stands.
    virtual std::vector<std::shared_ptr<Animator>> getItems() const { return _animators; }
    // Schedules a repeating timer of `interval` seconds on the calling thread's run loop; a timer
    // still running from an earlier start() is invalidated first.
    virtual void start();
    // Same as reset(); calls no callback.
    virtual void stop();
    // One tick: steps every unfinished animator of a copy of the list (onAnimation before each
    // step, onRemovedItem after taking a finished one out); a tick that steps nothing calls
    // onFinished, then stop().
    virtual void animate();
    // Invalidates the timer and empties the list, releasing its storage.
    virtual void reset();

    // Tick period in seconds, read by start().
    float interval = 0.005f;
    // Before each step of an animator.
    ItemCallback onAnimation;
    // On the first tick that finds no animator to step, before the stack stops itself.
    FinishedCallback onFinished;
    // After a finished animator has been taken out of the list.
    ItemCallback onRemovedItem;

private:
    // Removes the first entry that is this very animator; false if none is.
    bool removeFirst(const Animator& item);

    std::shared_ptr<platform::Timer> _timer;
    std::vector<std::shared_ptr<Animator>> _animators;
};
