#pragma once
// The text of a 32-bit float as the face's mirror line and the diagnostics dump print it: the
// shortest decimal that reads back as the same float, with at least one digit after the point
// (0.5, 1.0, 0.0, 2.0, 0.1). Magnitudes from 1e-4 up to (not including) 2^24 are written plainly;
// smaller and larger ones (but not zero) in exponent form with a two-digit exponent at least and no
// ".0" after a single digit ("1e-05", "1.6777216e+07"). Not-a-number is "nan", infinities "inf"
// and "-inf". Pure: any thread.

#include <string>

std::string floatText(float value);
