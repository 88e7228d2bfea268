#pragma once
// AnimationSequencer: plays animators on a shared time line of numbered frames. Each animator is
// added with a start frame; every tick of the sequencer's own repeating timer advances the frame
// counter by one, brings in the animators whose start frame has been reached, steps every animator
// in play once, drops each one in the tick in which it finishes, and ends the run once the frame
// counter reaches the end frame of the whole sequence. A run can be paused, resumed, moved to any
// frame and rewound.
//
// Threads: the thread that starts the sequencer (its run loop ticks it); every other call and
// every callback belongs to that thread. Hold sequencers in std::shared_ptr: a running timer keeps
// its sequencer alive until it stops. Animators are compared by identity; the same one may be
// listed twice.

#include "Common/Animator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AnimationSequencer : public std::enable_shared_from_this<AnimationSequencer>
{
public:
    using ItemCallback = std::function<void(AnimationSequencer&, Animator&)>;
    using FinishedCallback = std::function<void(AnimationSequencer&)>;

    AnimationSequencer() = default;
    virtual ~AnimationSequencer();

    AnimationSequencer(const AnimationSequencer&) = delete;
    AnimationSequencer& operator=(const AnimationSequencer&) = delete;

    // Gives the animator the start frame `at`, adds it (keeping the list sorted by start frame,
    // equal start frames in the order added) and raises the end frame. Set animators up before
    // adding them. An empty pointer prints an error line and changes nothing.
    virtual void add(std::shared_ptr<Animator> item, int64_t at);
    // Removes the first entry that is this very animator, if any (animators in play stay in
    // play); the end frame is never lowered by this.
    virtual void remove(const std::shared_ptr<Animator>& item);
    // Empties the list and sets the end frame to 0; timer, frame counter, position and the
    // animators in play stay.
    virtual void removeAll();
    virtual int64_t getCount() const { return static_cast<int64_t>(_animators.size()); }
    // Number of animators in play.
    virtual int64_t getCurrentCount() const { return static_cast<int64_t>(_animatedItems.size()); }
    virtual int64_t getCurrentFrame() const { return _currentFrame; }
    virtual int64_t getCurrentIndex() const { return _currentIndex; }
    // Schedules a repeating timer of `interval` seconds on the calling thread's run loop; each
    // tick advances the frame counter (also while paused), then runs animate(). A timer still
    // running from an earlier start() is invalidated first.
    virtual void start();
    // Invalidates the timer and sets frame counter and position to 0; the lists, the end frame
    // and the paused state stay.
    virtual void stop();
    virtual void pause() { _suspended = true; }
    // Ends a pause (the platform's `continue`).
    virtual void resume() { _suspended = false; }
    // Rewinds every listed animator (which also makes it linear with a 0.009 s interval).
    virtual void rewind();
    // Moves the run to `frame`: past the end frame it stops (without onFinished); otherwise
    // animators starting before the frame are stopped and the others rewound.
    virtual void seek(int64_t frame);
    // The work of one tick after the frame counter has moved: brings in due animators, steps those
    // in play, and at the end frame calls onFinished, then stop(). Does nothing while paused; an
    // empty list prints a warning instead.
    virtual void animate();
    // Raises the end frame to the largest start frame + frames of the listed animators.
    virtual void calculateFrames();

    // Tick period in seconds, read by start().
    float interval = 0.005f;
    // Before each step of an animator in play.
    ItemCallback onAnimation;
    // When a run reaches its end frame, before the sequencer stops itself.
    FinishedCallback onFinished;

private:
    void tick();
    void findAnimators();
    void scheduleItem(const std::shared_ptr<Animator>& item);
    void reset();

    std::shared_ptr<platform::Timer> _timer;
    int64_t _currentFrame = 0;
    int64_t _maxFrames = 0;
    std::vector<std::shared_ptr<Animator>> _animators;     // sorted by start frame
    std::vector<std::shared_ptr<Animator>> _animatedItems; // in play, each at most once
    int64_t _currentIndex = 0;                             // where the search for due animators begins
    bool _suspended = false;
};
