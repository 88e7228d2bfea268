// This binary counts every operator new and (outside the sanitizer builds) the malloc family.
#define YOX_COUNT_GLOBAL_NEW
#define YOX_COUNT_MALLOC
#include "tests/support/AllocationCounter.h"
