#pragma once
// The shared foundation's small extensions: four-character codes and main-queue printing.

#include "Common/FourCharCode.h"
#include "Common/SafePrint.h"
