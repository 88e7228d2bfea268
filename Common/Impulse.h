#pragma once
// Impulse: lets a value coast after a single push. Each tick shrinks the push by the intensity,
// adds it to the value and, with collisions on, bounces the value back between two limits; once
// the push has shrunk below the threshold the impulse stops by itself. The value is the
// displacement from rest (0); all arithmetic is 32-bit float.
//
// Threads: the thread that starts the impulse (its run loop ticks it); setup, setMinMax, stop and
// the callbacks belong to that thread. Hold impulses in std::shared_ptr: a running timer keeps its
// impulse alive until it stops.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform
{
class Timer;
}

class Impulse : public std::enable_shared_from_this<Impulse>
{
public:
    using Callback = std::function<void(Impulse&)>;

    // Idle: intensity 0.75, threshold 0.001, interval 0.009 s, limits -1024 and 1024, no collisions.
    Impulse();
    // An impulse set up with the arguments (not started).
    Impulse(int64_t frames, float amount, float interval = 0.009f, float intensity = 0.75f);
    virtual ~Impulse();

    Impulse(const Impulse&) = delete;
    Impulse& operator=(const Impulse&) = delete;

    // Gives the impulse a new push `amount` (frames below 0 become 0; they do not limit the run).
    // Interval in seconds, used by the next start(). Leaves the value, the limits and the timer.
    virtual void setup(int64_t frames, float amount, float interval = 0.009f, float intensity = 0.75f);
    // Turns bouncing between `min` and `max` on or off.
    virtual void setMinMax(bool enabled, float min, float max);
    // Schedules a repeating timer of `interval` seconds on the calling thread's run loop; a timer
    // still running from an earlier start() is invalidated first.
    virtual void start();
    // Invalidates the timer, then resets: frames -1, step 0, push and value 0. Calls no callback.
    virtual void stop();
    // One tick: decays the push; below the threshold calls onFinished, then stop(); otherwise moves
    // the value, bounces it off a reached limit (onCollision) and calls onAnimation.
    virtual void animate();
    // True while nothing is set up (frames < 0).
    virtual bool isFinished() const { return _frames < 0; }
    // The push given to the last setup.
    virtual float getSourceValue() const { return _source; }
    // The coasting value.
    virtual float getValue() const { return _value; }
    // The current push.
    virtual float getAmount() const { return _amount; }

    // After every moving tick.
    Callback onAnimation;
    // Once, when the push has died out; the state is still that of the last moving tick. A
    // setup() or start() made from here starts a new run, which the end of the old one leaves alone.
    Callback onFinished;
    // After every bounce, before onAnimation.
    Callback onCollision;

private:
    virtual void reset();
    void finish();
    void bounce();

    std::shared_ptr<platform::Timer> _timer;
    int64_t _frames = -1;
    int64_t _step = 0;        // moving ticks since the last setup or reset
    float _amount = 0.0f;     // current push
    float _value = 0.0f;      // displacement from rest
    float _source = 0.0f;     // push of the last setup
    float _intensity = 0.75f; // decay factor per tick
    float _threshold = 0.001f;
    float _interval = 0.009f; // seconds
    float _minVal = -1024.0f;
    float _maxVal = 1024.0f;
    bool _collision = false;
    uint64_t _runGeneration = 0; // counts setup() and start() calls
};
