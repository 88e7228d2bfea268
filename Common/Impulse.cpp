/*
 * Drives a decaying value on its own timer. Each tick multiplies the amount by the intensity and
 * adds it to the value, reflecting the value at the bounds when collision is enabled. The run
 * finishes once the amount drops below the threshold. setup() and start() bump a run counter, so
 * finish() can tell whether onFinished began a new run.
 */
#include "Common/Impulse.h"

#include "Common/AnimationTimer.h"

#include <cmath>

Impulse::Impulse()
{
    reset();
}

Impulse::Impulse(int64_t frames, float amount, float interval, float intensity) : Impulse()
{
    setup(frames, amount, interval, intensity);
}

Impulse::~Impulse()
{
    animation::stopTimer(_timer);
}

void Impulse::setup(int64_t frames, float amount, float interval, float intensity)
{
    ++_runGeneration;
    _frames = frames;
    _step = 0;
    // A negative frame count is clamped to 0.
    if (_frames < 0)
        _frames = 0;
    _source = amount;
    _amount = amount;
    _intensity = intensity;
    _interval = interval;
}

void Impulse::setMinMax(bool enabled, float min, float max)
{
    _collision = enabled;
    _minVal = min;
    _maxVal = max;
}

void Impulse::start()
{
    ++_runGeneration;
    animation::restartTimer(_timer, *this, _interval, [](Impulse& self) { self.animate(); });
}

void Impulse::stop()
{
    animation::stopTimer(_timer);
    reset();
}

void Impulse::animate()
{
    // Callbacks may drop the last outside reference; stay alive until this tick is done.
    const auto keepAlive = weak_from_this().lock();
    // The decay happens before the check: amount 1.0 with intensity 0.5 gives steps of 0.5, then
    // 0.25, and so on.
    _amount = _amount * _intensity;
    if (std::fabs(_amount) < _threshold)
    {
        finish();
        return;
    }
    ++_step;
    _value = _value + _amount;
    // Both bounds are inclusive: touching min or max counts as a collision.
    if (_collision && (_value <= _minVal || _value >= _maxVal))
        bounce();
    if (onAnimation)
        onAnimation(*this);
}

void Impulse::reset()
{
    _frames = -1;
    _step = 0;
    _amount = 0.0f;
    _value = 0.0f;
}

void Impulse::finish()
{
    _amount = 0.0f;
    const uint64_t run = _runGeneration;
    if (onFinished)
        onFinished(*this);
    // If onFinished called setup() or start(), the counter has changed, and stopping would end
    // that new run.
    if (run == _runGeneration)
        stop();
}

void Impulse::bounce()
{
    _amount = -_amount;
    // The reversed amount is applied once more: value 10.5 at max 10 with amount 1 becomes 9.5.
    _value = _value + _amount;
    if (onCollision)
        onCollision(*this);
}
