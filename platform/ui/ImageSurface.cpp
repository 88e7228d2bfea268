/*
 * Owns an ARGB32 pixel buffer allocated with calloc and a Cairo image surface laid over it.
 * reshape rebuilds the surface for a new size and reuses the buffer when it is big enough; release
 * drops the surface but keeps the buffer. pixel and findUsedRuns flush the surface before reading
 * raw bytes, so pending Cairo drawing is included. fill and copyPixels paint with the SOURCE
 * operator, replacing pixels rather than blending. findUsedRuns cuts the picture into bands of
 * tile rows and reports, for each band, the horizontal runs of tiles that hold a nonzero pixel.
 */
#include "platform/ui/ImageSurface.h"

#include "platform/ui/CairoContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace platform::ui
{

namespace
{

// Cairo keeps sizes in 16-bit-safe ranges for image surfaces.
constexpr int maxSide = 32767;

// The scan of findUsedRuns over premultiplied 32-bit pixels. `Tile` is an int, or an
// std::integral_constant for the common size, so that the compiler unrolls and vectorises the
// OR over a tile's row of known length.
template <typename Tile>
void scanUsedRuns(const unsigned char* data, int stride, int width, int height, Tile tileSide,
                  std::vector<Rect>& runs)
{
    // Both forms of tileSide convert to int here; across rounds up, so width 40 with tile 16 gives
    // 3 tile columns, the last one 8 pixels wide.
    const int tile = tileSide;
    const int across = (width + tile - 1) / tile;
    std::vector<unsigned char> used(static_cast<std::size_t>(across));
    for (int ty = 0; ty < height; ty += tile)
    {
        // Row by row through the band (the memory in order), each tile column until it shows a
        // pixel; the OR of a tile's row has no branch, so it vectorises.
        std::fill(used.begin(), used.end(), 0);
        // The last band may be shorter: height 40 with tile 16 gives bands of 16, 16 and 8 rows.
        const int rows = std::min(tile, height - ty);
        for (int y = ty; y < ty + rows; ++y)
        {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
            for (int t = 0; t < across; ++t)
            {
                // A tile already found in use is not read again in the band's later rows.
                if (used[std::size_t(t)])
                    continue;
                const std::uint32_t* pixels = row + std::ptrdiff_t(t) * tile;
                std::uint32_t any = 0;
                // A full tile loops up to tileSide, a compile-time 16 in the common case; the
                // partial last tile loops only over the pixels left.
                if (width - t * tile >= tile)
                    for (int x = 0; x < tileSide; ++x)
                        any |= pixels[x];
                else
                    for (int x = 0; x < width - t * tile; ++x)
                        any |= pixels[x];
                // A tile is in use when any bit of any of its pixels in this row is set.
                used[std::size_t(t)] = any != 0;
            }
        }
        int runStart = -1;
        // t runs one past the last column so a run that reaches the right edge is closed too; used
        // {1, 0, 1} at width 40 gives a run at x 0 of width 16 and one at x 32 of width min(48,
        // 40) - 32 = 8.
        for (int t = 0; t <= across; ++t)
        {
            const bool inUse = t < across && used[std::size_t(t)] != 0;
            if (inUse && runStart < 0)
                runStart = t;
            if (!inUse && runStart >= 0)
            {
                const int x = runStart * tile;
                runs.push_back({double(x), double(ty), double(std::min(t * tile, width) - x), double(rows)});
                runStart = -1;
            }
        }
    }
}

} // namespace

ImageSurface::ImageSurface(int width, int height)
{
    reshape(width, height);
}

ImageSurface::~ImageSurface()
{
    // The surface is destroyed before the buffer it was made over is freed.
    release();
    std::free(pixels_);
}

void ImageSurface::release()
{
    if (surface_ != nullptr)
        cairo_surface_destroy(surface_);
    surface_ = nullptr;
    width_ = 0;
    height_ = 0;
}

bool ImageSurface::reshape(int width, int height)
{
    // The old surface goes first, so each failure below leaves no surface and a size of 0 by 0.
    release();
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return false;
    // Cairo's stride for this width, which can pad rows beyond 4 * width.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // A buffer big enough is reused and keeps its previous bytes; only a fresh allocation starts
    // cleared.
    if (bytes > capacity_)
    {
        std::free(pixels_);
        // Zeroed before calloc so that a failed allocation leaves capacity_ matching the null
        // buffer.
        capacity_ = 0;
        // calloc: fresh pages come cleared without being touched.
        pixels_ = static_cast<unsigned char*>(std::calloc(bytes, 1));
        if (pixels_ == nullptr)
            return false;
        capacity_ = bytes;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels_, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(surface);
        return false;
    }
    surface_ = surface;
    width_ = width;
    height_ = height;
    return true;
}

void ImageSurface::fill(const Color& color)
{
    if (surface_ == nullptr || !color.isFinite())
        return;
    cairo_t* cr = cairo_create(surface_);
    // SOURCE stores the colour, alpha included, instead of blending it over the old pixels.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
}

Rgba8 ImageSurface::pixel(int x, int y) const
{
    if (surface_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::uint32_t argb = 0;
    std::memcpy(&argb, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof argb);
    // ARGB32 is a native-endian 32-bit word with alpha in the top byte, so reading it into a
    // uint32_t gives the channels by shifting.
    const unsigned a = (argb >> 24) & 0xFF;
    if (a == 0)
        return {};
    // Channels are stored premultiplied; dividing by alpha with rounding recovers them: alpha 128
    // and stored 64 give (64 * 255 + 64) / 128 = 128. The min caps a stored channel above alpha at
    // 255.
    const auto unpremultiply = [a](unsigned c)
    { return static_cast<std::uint8_t>(std::min(255u, (c * 255u + a / 2) / a)); };
    return {unpremultiply((argb >> 16) & 0xFF), unpremultiply((argb >> 8) & 0xFF), unpremultiply(argb & 0xFF),
            static_cast<std::uint8_t>(a)};
}

bool ImageSurface::writePng(const std::string& path) const
{
    if (surface_ == nullptr)
        return false;
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void ImageSurface::copyPixels(const ImageSurface& source)
{
    if (surface_ == nullptr || source.surface_ == nullptr)
        return;
    cairo_t* cr = cairo_create(surface_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The source sits at the origin; under SOURCE, parts of this surface beyond the source's
    // extent become transparent.
    cairo_set_source_surface(cr, source.surface_, 0.0, 0.0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

void ImageSurface::findUsedRuns(int tile, std::vector<Rect>& runs) const
{
    runs.clear();
    // No surface or a tile below 1 leaves the list empty.
    if (surface_ == nullptr || tile < 1)
        return;
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // A tile of 16 uses the instantiation with a compile-time size; any other size uses the
    // general loop.
    if (tile == 16)
        scanUsedRuns(data, stride, width_, height_, std::integral_constant<int, 16>{}, runs);
    else
        scanUsedRuns(data, stride, width_, height_, tile, runs);
}

std::unique_ptr<GraphicsContext> ImageSurface::makeContext()
{
    return std::make_unique<CairoContext>(*this);
}

} // namespace platform::ui
