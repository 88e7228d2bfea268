#pragma once
// An in-memory picture to draw into: a Cairo ARGB32 image surface, made cleared to transparent
// black, over pixel memory of its own. Reads single pixels back as straight RGBA 0-255 and writes PNG files, so that
// tests can probe a rendering and a person can look at it.
// Main thread (or any one thread at a time); owns its surface.

#include "platform/ui/Color.h"

#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::ui
{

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

private:
    void release();

    unsigned char* pixels_ = nullptr; // owned (calloc), capacity_ bytes
    std::size_t capacity_ = 0;
    cairo_surface_t* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace platform::ui
