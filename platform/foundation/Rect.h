#pragma once
// A rectangle in double precision: origin and size. A negative size is allowed; the standardised
// accessors give the smallest corner and the non-negative extent. One rectangle type serves the
// settings store and the view layer; it is defined with the other plane geometry beside this file.

#include "platform/foundation/Geometry.h"
