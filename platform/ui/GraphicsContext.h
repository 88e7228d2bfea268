#pragma once
// The 2-D drawing context of the view layer: a stack of graphics states (transform, clip, line
// dash), path filling and stroking, linear gradients, images and text boxes. Two back ends:
// `CairoContext` paints into a Cairo surface, `RecordingContext` keeps every operation with its
// device transform and clip for geometry tests.
//
// Semantics follow the platform's 2-D drawing: y grows down, a positive rotation turns clockwise,
// a clip is taken in the current user space and only ever shrinks until the state is restored.
//
// Safety: a transform step that is not finite, or that leaves the current transform without a
// finite inverse (a zero scale), never reaches the back end; it is refused and every drawing
// operation is skipped until the state it was made in is restored. The same holds for a clip
// rectangle that is not finite. Paths with non-finite points or widths, and colours with
// non-finite components, are skipped. So one bad value costs one sub-drawing, never the frame.
// A `restoreGState` without a matching `saveGState` is ignored.
//
// Image pixels: a context that paints (copiesImagePixels) also lays parts of an ImageSurface on
// its device pixels one to one, for caches of drawn pictures; a recording context does not. The
// device is the target's own pixels: `deviceTransform` carries user space all the way there,
// through the back end's placement of the space the context started in (a Cairo target's matrix
// and device scale, as a window on a scale-2 screen hands it over), so that such a cache can draw
// its pictures at one image pixel on each device pixel.
//
// Text: sizes are in points at 72 dpi, that is in user units; a text box lays its text out in
// lines as wide as the box (word wrap) and draws them from the box's top, clipped to nothing.
//
// Main thread only. `current()` is per thread: the innermost live `Scope` on the calling thread.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Path.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::ui
{

class ImageSurface;

enum class TextAlignment
{
    left,
    center,
    right
};

// One colour of a gradient at `location` (0 at the start point, 1 at the end point).
struct GradientStop
{
    double location = 0.0;
    Color color;

    bool operator==(const GradientStop&) const = default;
};

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom `stride` bytes apart.
// The pixels belong to the caller and need to live only during the call that takes them.
struct PixelBuffer
{
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* rgba = nullptr;
};

class GraphicsContext
{
public:
    GraphicsContext();
    virtual ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The context that drawing on this thread goes to: the innermost live Scope, else none.
    static GraphicsContext* current();
    // Makes a context current for its lifetime (the drawing pass of a view, a test's render).
    class Scope
    {
    public:
        explicit Scope(GraphicsContext* context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GraphicsContext* previous_;
    };

    // Graphics state: transform, clip, dash.
    void saveGState();
    void restoreGState();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& step);
    // Intersects the clip with the rectangle (user space). A clip is never widened again.
    void clipToRect(const Rect& rect);
    // Intersects the clip with the path's inside (non-zero winding).
    void clipToPath(const Path& path);
    // The dash of every stroke whose path has no dash of its own.
    void setLineDash(LineDash dash);

    // Painting. The path carries the stroke style (width, cap, join, miter limit, dash).
    void fillPath(const Path& path, const Color& color);
    void strokePath(const Path& path, const Color& color);
    void fillRect(const Rect& rect, const Color& color) { fillPath(Path::rect(rect), color); }
    // Fills the whole current clip with a gradient along start -> end (user space), extended
    // with the end colours beyond the two points. Stops must be in ascending location.
    void drawLinearGradient(std::span<const GradientStop> stops, Point start, Point end);
    // The image scaled into the rectangle (user space), smoothed.
    void drawImage(const PixelBuffer& pixels, const Rect& rect);

    // Whether drawImageRuns lays pixels on this context's device (false for a context that paints
    // nothing, such as a recording one).
    virtual bool copiesImagePixels() const { return false; }
    // Composites the listed parts of `image` (rectangles in image pixels) over what is there, the
    // image's top-left corner on device pixel (deviceX, deviceY) and one image pixel on each
    // device pixel, whatever the scale and translation of the current transform; only within the
    // current clip. Nothing is drawn unless deviceTransform() is an upright, positive scale (none
    // under rotation, shear, a mirrored axis or a zero scale), for an invalid image or no runs,
    // and by a context that does not copy image pixels. Runs that are not finite are skipped.
    void drawImageRuns(const ImageSurface& image, std::span<const Rect> runs, int deviceX, int deviceY);

    // Group opacity: everything drawn between the two calls is composited once with `alpha`.
    // A layer saves the graphics state like saveGState; endTransparencyLayer restores it.
    void beginTransparencyLayer();
    void endTransparencyLayer(double alpha);

    // Text. The height of the text laid out in lines of at most `width` units (word wrap), the
    // logical extent of all its lines; 0 for empty text or an unusable font size.
    double measureTextHeight(std::string_view text, const Font& font, double width) const;
    // Draws the text laid out in lines as wide as `rect`, aligned within them, the first line at
    // the rectangle's top. Not clipped to the rectangle: clip first where that is wanted.
    void drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment);

    // The transform from user space to the space the context started in (the transform steps
    // made on this context).
    AffineTransform currentTransform() const { return states_.back().transform; }
    // The transform from user space to the device's pixels: the current transform followed by
    // the back end's own placement of the space the context started in (identity unless the back
    // end sets one).
    AffineTransform deviceTransform() const { return states_.back().transform.concatenating(deviceBase_); }
    // The clip's bounding box in device space; no value while nothing is clipped.
    std::optional<Rect> clipBoundingBox() const { return states_.back().clip; }
    const LineDash& currentLineDash() const { return states_.back().dash; }
    // True after a refused transform or clip until the state it was made in is restored.
    bool isDrawingSuppressed() const { return states_.back().suppressed; }
    std::size_t stateDepth() const { return states_.size() - 1; }

protected:
    // The back end's placement of the space the context started in on the device's pixels; set
    // before anything is drawn.
    void setDeviceBase(const AffineTransform& base) { deviceBase_ = base; }

    // Back-end hooks, called only with values that passed the checks above.
    virtual void doSave() = 0;
    virtual void doRestore() = 0;
    virtual void doConcat(const AffineTransform& step) = 0;
    virtual void doClipToRect(const Rect& rect) = 0;
    virtual void doClipToPath(const Path& path) = 0;
    virtual void doSetLineDash(const LineDash& dash) = 0;
    virtual void doFillPath(const Path& path, const Color& color) = 0;
    virtual void doStrokePath(const Path& path, const Color& color, const LineDash& dash) = 0;
    virtual void doDrawLinearGradient(std::span<const GradientStop> stops, Point start, Point end) = 0;
    virtual void doDrawImage(const PixelBuffer& pixels, const Rect& rect) = 0;
    // Called only for a context that copies image pixels, a valid image, some runs and a
    // device transform that is an upright, positive, invertible scale.
    virtual void doDrawImageRuns(const ImageSurface& /*image*/, std::span<const Rect> /*runs*/,
                                 int /*deviceX*/, int /*deviceY*/)
    {
    }
    virtual void doBeginTransparencyLayer() = 0;
    virtual void doEndTransparencyLayer(double alpha) = 0;
    virtual void doDrawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                            TextAlignment alignment) = 0;

private:
    struct State
    {
        AffineTransform transform;
        std::optional<Rect> clip;
        LineDash dash;
        bool suppressed = false;
        bool layer = false;
    };
    bool canPaint() const { return !states_.back().suppressed; }
    void intersectClip(const Rect& deviceBox);

    std::vector<State> states_;
    AffineTransform deviceBase_;
};

} // namespace platform::ui
