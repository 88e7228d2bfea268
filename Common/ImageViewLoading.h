#pragma once
// Filling an image view from an address given as text, in two ways.
//
// Only file, http and https addresses are ever read; every other scheme, and relative references,
// read as "no data". Reads are capped (see platform/foundation/UrlLoader.h); nothing is executed.

#include "platform/ui/ImageView.h"

#include <memory>
#include <string_view>

// Main thread; returns at once. When the text is no URL, prints (debugprint)
// "UIImageView::loadFrom() : Could not encode url string : " + text. Otherwise queues on the main
// queue an item that holds the URL and a weak reference to the view; it reads the whole resource
// synchronously (the main thread waits, network addresses included), and prints
// "UIImageView::loadFrom() : Could not encode image data." when there is nothing to read, or
// "UIImageView::loadFrom() : Could not assign image." when the data hold no image or the view is
// gone; otherwise it sets the view's image and prints nothing.
void loadFrom(const std::shared_ptr<platform::ui::ImageView>& view, std::string_view urlAddress);

// Main thread; returns at once. Does nothing when the text is no URL. Otherwise downloads it on the
// image download worker (ImageDownloadWorker), holding the view until the download has finished.
void getImageFromURLString(const std::shared_ptr<platform::ui::ImageView>& view,
                           std::string_view imageURLString);
