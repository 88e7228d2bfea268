/*
 * Implements the run of one Animator. setup() fills the run state and selects the curve. animate()
 * advances _step and evaluates the curve through the _action member pointer, start() has the
 * shared timer helper call animate() each period, and stop() and reset() return the animator to
 * idle (frames -1). reverse(), rewind() and undo() are built on setup().
 */
#include "Common/Animator.h"

#include "Common/AnimationTimer.h"

std::atomic<int64_t> Animator::classCount{0};

Animator::Animator() : _action(&Animator::easeNone)
{
    // Relaxed ordering is enough because the counter only counts and orders no other memory.
    classCount.fetch_add(1, std::memory_order_relaxed);
}

Animator::Animator(float sourceValue, float destinationValue, int64_t frames, float interval, EnumEasing type)
    : Animator()
{
    setup(sourceValue, destinationValue, frames, interval, type);
}

Animator::~Animator()
{
    // Only reached with a timer when the animator was started without being held by a shared_ptr
    // (the timer then refers to it without owning it).
    if (_timer)
        _timer->invalidate();
    classCount.fetch_sub(1, std::memory_order_relaxed);
}

void Animator::setup(float source, float destination, int64_t frames, float interval, EnumEasing type)
{
    _source = source;
    _destination = destination;
    _value = _source;
    _amount = _destination - _source;
    _frames = frames;
    // The request is kept before clamping and rewind() passes it back in: setup(0, 10, -5) runs 0
    // frames but remembers -5.
    _frameCount = _frames;
    _step = 0;
    _interval = interval;
    setType(type);
    if (_frames < 0)
        _frames = 0;
    if (_amount == 0.0f)
        _frames = 0;
}

void Animator::setType(EnumEasing type)
{
    _type = type;
    _action = curveFor(type);
}

void Animator::reverse()
{
    setup(_destination, _source, _frames, _interval, _type);
}

void Animator::rewind()
{
    setup(_source, _destination, _frameCount, 0.009f, EnumEasing::EASING_easeNone);
}

void Animator::undo()
{
    _frames = 1;
    _step = 0;
    setup(_source, _destination, 1, 0.009f, EnumEasing::EASING_easeNone);
    animate();
    animate();
}

void Animator::animate()
{
    if (_frames < 0)
        return;
    // A callback may drop the last outside reference; stay alive until this tick is done.
    const auto keepAlive = weak_from_this().lock();
    // Example: from 0 to 10 in 4 linear frames, onAnimation sees 0, 2.5, 5 and 7.5 over four calls
    // and the value reaches 10 on the fourth; the fifth call ends the run.
    if (_step < _frames)
    {
        if (onAnimation)
            onAnimation(*this, _value);
        ++_step;
        _value = (this->*_action)(_step, _source, _amount, _frames);
        return;
    }
    _value = _destination;
    if (!looped)
    {
        // stop() runs first, so onFinished sees an idle animator and may set up and start a new
        // run.
        stop();
        if (onFinished)
            onFinished(*this, _value);
        return;
    }
    if (onLoop)
        onLoop(*this);
    reverse();
}

void Animator::start()
{
    animation::restartTimer(_timer, *this, _interval, [](Animator& self) { self.animate(); });
}

void Animator::stop()
{
    animation::stopTimer(_timer);
    reset();
}

void Animator::reset()
{
    _step = 0;
    _frames = -1;
    looped = false;
}
