#pragma once
// The shared foundation's small extensions: four-character codes, main-queue printing, unique
// names, pinning views, loading images into image views and colour components.

#include "Common/ColorComponents.h"
#include "Common/FourCharCode.h"
#include "Common/ImageViewLoading.h"
#include "Common/SafePrint.h"
#include "Common/UniqueName.h"
#include "Common/ViewPinning.h"
