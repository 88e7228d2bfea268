/*
 * Both methods map the stored window-coordinate points into a view's bounds coordinates through
 * View::convertPointFrom; a null view gets them unchanged.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

namespace platform::ui
{

Point Touch::locationInView(const View* view) const
{
    return view == nullptr ? location_ : view->convertPointFrom(location_, nullptr);
}

Point Touch::previousLocationInView(const View* view) const
{
    return view == nullptr ? previousLocation_ : view->convertPointFrom(previousLocation_, nullptr);
}

} // namespace platform::ui
