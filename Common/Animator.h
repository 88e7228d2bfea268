#pragma once
// Animator: moves one float from a source to a destination value in a whole number of frames along
// one of the easing curves, one frame per tick of its own repeating timer or per call of animate().
//
// Threads: an animator belongs to one thread, the one that starts it (its timer ticks on that
// thread's run loop) or drives animate() directly; callbacks run synchronously inside animate().
// Lifetime: hold animators in std::shared_ptr. A started timer keeps its animator alive until
// stop() or the end of a run that is not looped. Animators are compared by identity.
//
// The curve bodies live in AnimatorCurves.cpp; this class's other members in Animator.cpp.

#include "Common/EnumEasing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform
{
class Timer;
}

class Animator : public std::enable_shared_from_this<Animator>
{
public:
    // A curve: (currentFrame, sourceValue, amount = destination - source, numFrames) -> value.
    using Curve = float (Animator::*)(int64_t, float, float, int64_t);
    using AnimationCallback = std::function<void(Animator&, float)>;
    using LoopCallback = std::function<void(Animator&)>;

    // Number of live animators (any thread).
    static std::atomic<int64_t> classCount;

    // Idle animator: frames -1, interval 0.005 s, linear curve, no timer, no callbacks.
    Animator();
    // An animator set up with the arguments (not started). Interval in seconds.
    Animator(float sourceValue, float destinationValue, int64_t frames, float interval = 0.009f,
             EnumEasing type = EnumEasing::EASING_easeNone);
    virtual ~Animator();

    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // Prepares a run from source to destination in `frames` frames (negative frames become 0;
    // equal values give 0 frames). Leaves the timer, `looped` and the callbacks alone.
    virtual void setup(float source, float destination, int64_t frames, float interval = 0.009f,
                       EnumEasing type = EnumEasing::EASING_easeNone);
    // Runs the current run backwards: destination becomes source.
    virtual void reverse();
    // Completes the run at once with a one-frame linear run, calling the callbacks within the call.
    virtual void undo();
    virtual float getDestinationValue() const { return _destination; }
    virtual float getSourceValue() const { return _source; }
    virtual float getValue() const { return _value; }
    // One frame: onAnimation with the value before the step, then the step; the tick after the
    // last frame ends the run (value = destination, stop(), then onFinished) or, looped, turns
    // it around (onLoop, then reverse()).
    virtual void animate();
    // True while idle (frames < 0).
    virtual bool isFinished() const { return _frames < 0; }
    // Schedules a repeating timer of period `interval` seconds on the calling thread's run loop;
    // a timer still running from an earlier start() is invalidated first.
    virtual void start();
    // Invalidates the timer if there is one, then resets: step 0, frames -1, looped false.
    virtual void stop();
    // Restarts the run from its source with the last requested frame count, the linear curve and
    // an interval of 0.009 s.
    virtual void rewind();
    // Selects the curve at once, also in the middle of a run.
    virtual void setType(EnumEasing type);
    // Seconds; takes effect at the next start().
    virtual void setInterval(float interval) { _interval = interval; }

    // Curves that subclasses may replace; the out-in variants reach their halves through these.
    virtual float easeInElastic(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    virtual float easeOutElastic(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    virtual float easeInOutElastic(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    virtual float easeOutInElastic(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    virtual float easeInBack(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    virtual float easeOutBack(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    virtual float easeInOutBack(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    virtual float easeOutInBack(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);

    // When true, the end of a run reverses the direction and runs again until stop().
    bool looped = false;
    // Once per running frame, with the value before the step.
    AnimationCallback onAnimation;
    // At the end of a run that is not looped, after stop(), with the destination value.
    AnimationCallback onFinished;
    // At each turn of a looped run, before it reverses.
    LoopCallback onLoop;

protected:
    // Evaluates the curve that `type` selects on this object (what a run with that type computes).
    float ease(EnumEasing type, int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);

    // Readers of the run's state for subclasses.
    int64_t frameCount() const { return _frameCount; }
    int64_t frames() const { return _frames; }
    int64_t step() const { return _step; }
    float interval() const { return _interval; }
    EnumEasing type() const { return _type; }

private:
    friend class AnimationSequencer;

    virtual void reset();
    static Curve curveFor(EnumEasing type);
    float outIn(Curve out, Curve in, int64_t currentFrame, float sourceValue, float amount,
                int64_t numFrames);

    float easeNone(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInQuad(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutQuad(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInOutQuad(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutInQuad(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInCubic(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutCubic(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInOutCubic(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutInCubic(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInQuart(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutQuart(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInOutQuart(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutInQuart(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInQuint(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutQuint(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInOutQuint(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutInQuint(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInSine(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutSine(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInOutSine(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutInSine(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInExpo(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutExpo(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInOutExpo(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutInExpo(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInCirc(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutCirc(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInOutCirc(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutInCirc(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInBounce(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutBounce(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeInOutBounce(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);
    float easeOutInBounce(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);

    int64_t _startFrame = 0; // start frame on a sequencer's time line (the sequencer's bookkeeping)
    int64_t _frameCount = 0; // frames asked of the last setup, before clamping
    std::shared_ptr<platform::Timer> _timer;
    float _source = 0.0f;
    float _value = 0.0f;
    float _destination = 0.0f;
    float _amount = 0.0f;     // destination - source
    int64_t _frames = -1;     // frames of the current run; negative = idle
    int64_t _step = 0;        // frames done in the current run
    float _interval = 0.005f; // seconds
    Curve _action;
    EnumEasing _type = EnumEasing::EASING_easeNone;
};
