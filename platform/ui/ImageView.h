#pragma once
// A view that shows an image scaled to fill its bounds. Setting the image asks for a redraw. Image
// views take no touches by default. Main thread only; owned by shared_ptr so that loaders can keep
// weak references to them.

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <memory>

namespace platform::ui
{

class ImageView : public View
{
public:
    explicit ImageView(const Rect& frame = Rect{});

    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);

    void draw(const Rect& rect) override;

private:
    std::shared_ptr<const Image> image_;
};

} // namespace platform::ui
