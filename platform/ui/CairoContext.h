#pragma once
// The drawing context that paints: every operation of GraphicsContext goes to a Cairo context, so
// the result lands in whatever surface that context targets (an ImageSurface in tests and benches,
// a window's surface in the application). Cairo's defaults match the platform's: cap butt, join
// miter, miter limit 10, non-zero fill rule.
//
// A Cairo context that has failed stays failed for the rest of its life and draws nothing; the
// GraphicsContext checks keep our own values from ever putting it there. Should it fail anyway
// (out of memory), one line says so on the console: "CairoContext: drawing failed: <reason>", and
// every later operation is skipped.
//
// Shapes are antialiased with Cairo's default rasteriser. Its fast 4 x 4 one is never used: in the
// Cairo of Debian 12 it writes past its own buffer when it strokes dashed curves (the meter's
// outline), which corrupts the heap.
//
// The device is the target surface's pixels: the Cairo context's matrix when it is handed over
// and the target's device scale and offset (a window on a scale-2 screen hands over an identity
// matrix on a surface of device scale 2) are the placement deviceTransform() ends in. Image runs
// (drawImageRuns) are composited in those pixels, the runs cut to the clip's extents rounded
// out to whole pixels, and then clipped by the clip itself.
//
// Main thread only (text goes through Pango, see TextEngine.h).

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageSurface.h"

#include <cairo.h>

namespace platform::ui
{

class CairoContext : public GraphicsContext
{
public:
    // Draws into the given Cairo context (a reference is taken and released at destruction).
    explicit CairoContext(cairo_t* cr);
    // Draws into the image surface, which must outlive this context.
    explicit CairoContext(ImageSurface& surface);
    ~CairoContext() override;

    cairo_t* cairo() const { return cr_; }
    // False once Cairo has reported an error (or when there is no Cairo context at all).
    bool isValid() const;
    // While the context is valid.
    bool copiesImagePixels() const override { return isValid(); }

protected:
    void doSave() override;
    void doRestore() override;
    void doConcat(const AffineTransform& step) override;
    void doClipToRect(const Rect& rect) override;
    void doClipToPath(const Path& path) override;
    void doSetLineDash(const LineDash& dash) override;
    void doFillPath(const Path& path, const Color& color) override;
    void doStrokePath(const Path& path, const Color& color, const LineDash& dash) override;
    void doDrawLinearGradient(std::span<const GradientStop> stops, Point start, Point end) override;
    void doDrawImage(const PixelBuffer& pixels, const Rect& rect) override;
    void doDrawImageRuns(const ImageSurface& image, std::span<const Rect> runs, int deviceX,
                         int deviceY) override;
    void doBeginTransparencyLayer() override;
    void doEndTransparencyLayer(double alpha) override;
    void doDrawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                    TextAlignment alignment) override;

private:
    // Reads the matrix and the target's device placement the context is handed over with.
    void placeOnDevice();
    bool usable();
    void appendPath(const Path& path);

    cairo_t* cr_ = nullptr;
    bool failureReported_ = false;
    // The target surface's device scale and offset: from its own units to its pixels.
    cairo_matrix_t targetDevice_{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
};

} // namespace platform::ui
