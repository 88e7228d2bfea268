#pragma once
// Pinning a view to its superview's edges with layout constraints.

#include "platform/ui/View.h"

// Main thread. Without a superview: nothing at all. Otherwise switches off the view's autoresizing
// translation and activates, in one call, four equality constraints with constant 0 between the
// view's and the superview's top, leading, bottom and trailing anchors (in that order). The view
// then fills its superview at every layout pass.
void pinToSuperviewEdges(platform::ui::View& view);
