/*
 * Fills an image view from a URL given as text, in two ways. loadFrom() posts a synchronous read
 * to the main queue and holds only a weak reference to the view. getImageFromURLString() hands the
 * URL and a strong reference to the shared download worker.
 */
#include "Common/ImageViewLoading.h"

#include "Common/ImageDownloadWorker.h"
#include "Common/SafePrint.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PrintableText.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlLoader.h"
#include "platform/ui/Image.h"

#include <string>

void loadFrom(const std::shared_ptr<platform::ui::ImageView>& view, std::string_view urlAddress)
{
    std::optional<platform::Url> url = platform::Url::fromString(urlAddress);
    if (!url)
    {
        debugprint("UIImageView::loadFrom() : Could not encode url string : " +
                   platform::printableText(urlAddress));
        return;
    }
    // The weak reference keeps the queued item from holding the view alive; a view destroyed
    // before the item runs ends in "Could not assign image."
    std::weak_ptr<platform::ui::ImageView> weakView = view;
    platform::dispatchMainAsync(
        [url = std::move(*url), weakView]
        {
            // This runs on the main queue and blocks it until the whole resource has been read.
            const std::optional<std::vector<uint8_t>> data = platform::dataContentsOf(url);
            if (!data)
            {
                debugprint("UIImageView::loadFrom() : Could not encode image data.");
                return;
            }
            std::shared_ptr<const platform::ui::Image> image = platform::ui::Image::fromData(*data);
            // Data with no image and a view that is gone both end in the same message below.
            if (image)
            {
                if (const auto strongView = weakView.lock())
                {
                    strongView->setImage(std::move(image));
                    return;
                }
            }
            debugprint("UIImageView::loadFrom() : Could not assign image.");
        });
}

void getImageFromURLString(const std::shared_ptr<platform::ui::ImageView>& view,
                           std::string_view imageURLString)
{
    std::optional<platform::Url> url = platform::Url::fromString(imageURLString);
    // A null view returns silently here, unlike in loadFrom(), which would print its message.
    if (!url || !view)
    {
        return;
    }
    ImageDownloadWorker::shared().download(std::move(*url), view);
}
