#pragma once
// An in-memory picture to draw into: a Cairo ARGB32 image surface, made cleared to transparent
// black, over pixel memory of its own. Reads single pixels back as straight RGBA 0-255 and writes
// PNG files, so that tests can probe a rendering and a person can look at it. For caches of drawn
// pictures it copies another image's pixels, finds the parts of itself that hold anything, and
// gives a drawing context that paints into it (GraphicsContext::drawImageRuns lays those parts on
// a context's device pixels).
// Main thread (or any one thread at a time); owns its surface. This header does not bring in
// Cairo: code that calls Cairo on `surface()` includes it.

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Cairo's own declaration of its surface type.
typedef struct _cairo_surface cairo_surface_t;

namespace platform::ui
{

class GraphicsContext;

struct Rgba8
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    bool operator==(const Rgba8&) const = default;
};

class ImageSurface
{
public:
    // A size that is not positive, or too large for Cairo, gives an invalid surface (isValid
    // false, width and height 0) on which every drawing is a no-op.
    ImageSurface(int width, int height);
    ~ImageSurface();
    ImageSurface(const ImageSurface&) = delete;
    ImageSurface& operator=(const ImageSurface&) = delete;

    // Changes the size. The pixel memory is kept when it is large enough for the new size (the
    // pixels then hold what the memory held: the caller paints all of them), and made anew, cleared,
    // otherwise. A size that is not possible leaves the surface invalid; returns isValid().
    bool reshape(int width, int height);

    bool isValid() const { return surface_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    cairo_surface_t* surface() const { return surface_; }

    // Paints every pixel with the colour (replacing what was there).
    void fill(const Color& color);
    // The pixel at (x, y) un-premultiplied; transparent black outside the surface.
    Rgba8 pixel(int x, int y) const;
    // Writes a PNG file; false (and nothing written) when the surface is invalid or writing fails.
    bool writePng(const std::string& path) const;

    // Replaces every pixel with the one at the same place in `source`, transparent black where
    // `source` is smaller. Nothing happens when either surface is invalid.
    void copyPixels(const ImageSurface& source);
    // The parts of the surface that hold anything (a pixel other than transparent black): squares
    // of `tile` pixels (narrower in the last column, shorter in the last row) with anything in
    // them, joined along each row of squares into runs; rows of squares top to bottom, runs left
    // to right. Written into `runs`, whose memory is reused. None for an invalid surface or a
    // tile below one pixel.
    void findUsedRuns(int tile, std::vector<Rect>& runs) const;
    // A drawing context that paints into this surface (a Cairo one); the surface must outlive it.
    // On an invalid surface it draws nothing.
    std::unique_ptr<GraphicsContext> makeContext();

private:
    void release();

    unsigned char* pixels_ = nullptr; // owned (calloc), capacity_ bytes
    std::size_t capacity_ = 0;
    cairo_surface_t* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace platform::ui
