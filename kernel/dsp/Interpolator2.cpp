/*
 * Jumps the smoother to a value, leaving nothing to approach.
 */
#include "kernel/dsp/Interpolator2.h"

void Interpolator2::setInitialValue(float v)
{
    currentValue = v;
    destinationValue = v;
}
