/*
 * Shows a shared image stretched over the view's whole bounds through the current graphics
 * context. Setting an image stores it and marks the view for redraw, and touches are off from
 * construction.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/GraphicsContext.h"

namespace platform::ui
{

ImageView::ImageView(const Rect& frame) : View(frame)
{
    setUserInteractionEnabled(false);
}

void ImageView::setImage(std::shared_ptr<const Image> image)
{
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::draw(const Rect&)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr || !image_)
    {
        return;
    }
    // Wraps the image's own pixel memory, with its size and row stride narrowed to int; image_
    // holds that memory for the call.
    const PixelBuffer pixels{static_cast<int>(image_->width()), static_cast<int>(image_->height()),
                             static_cast<int>(image_->stride()), image_->pixels()};
    context->drawImage(pixels, bounds());
}

} // namespace platform::ui
