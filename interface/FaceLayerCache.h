#pragma once
// Draws the gate face from cached image layers: what stays put between frames (the painter's
// fixed layer: frame, rings, end dots, labels, stereo box, meter scale, buttons, title) is drawn
// once into an image of the face's device size and copied in on every redraw; only the moving
// layer (pointers, value texts, threshold needle) is drawn each time. Two more images serve the
// common frames:
//   - the face held still (meter ticks redraw the whole tree): the whole face, copied in alone
//     (built once the face holds still for two frames when the image without a knob still serves:
//     a knob drag with meter ticks between its frames);
//   - one knob being dragged: the whole face without that knob's pointer and value text, so that
//     each frame copies it in and draws that one knob.
// Only the parts of an image that hold anything are copied (16-pixel tiles).
//
// Every image is keyed on where the face lands (device size, scale, position within a pixel,
// bounds) and on the painter's whole FaceState, so that any change to what the painter draws
// from is a new key: the fixed image on the state without the knobs' values, the image without a
// knob on the state without that knob's value. The fixed image is rebuilt when its key changes,
// once the new key holds for a second frame: while it changes from frame to frame (a live
// resize) the face is drawn directly (`draw` returns false). Images are laid on the device pixel
// grid exactly where direct drawing would put them, so the picture equals the direct drawing up
// to the rounding of compositing translucent edges in one step instead of several (a level or two
// on a few edge pixels).
//
// The device is the context's own pixels (GraphicsContext::deviceTransform): on a screen of scale 2,
// whose surface carries the scale itself, the images are drawn at twice the view's size, so that
// one image pixel lies on each device pixel and the face stays as sharp as drawn directly.
// Only contexts that copy image pixels (GraphicsContext::copiesImagePixels) under an unrotated,
// positive scale to the device are served; `draw` returns false for any other (and for faces too
// large to cache: more than 4096 device pixels a side) and the caller draws directly. Main thread
// only.

#include "interface/YOXGateViewBase.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageSurface.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class FaceLayerCache
{
public:
    // Paints what painter.drawMain(bounds) paints into ctx (and updates the painter's hotspots and
    // viewScale the same way). False when this context cannot be served: nothing drawn.
    bool draw(platform::ui::GraphicsContext& ctx, YOXGateViewBase& painter, const platform::ui::Rect& bounds);
    // Drops every image.
    void invalidate();

    std::uint64_t fixedBuilds() const { return fixedBuilds_; }
    std::uint64_t wholeBuilds() const { return wholeBuilds_; }
    std::uint64_t partialBuilds() const { return partialBuilds_; }

private:
    // Where the face lands on the device: the images' size, the scale, the drawing's translation
    // within its device pixel and the bounds drawn into.
    struct Placement
    {
        int width = 0;
        int height = 0;
        double scaleX = 0.0;
        double scaleY = 0.0;
        double fractionX = 0.0;
        double fractionY = 0.0;
        platform::ui::Rect bounds;
        bool operator==(const Placement&) const = default;
    };
    // A placement and the device pixel the images' top-left corner goes to (not part of any key:
    // a face moved by whole pixels copies the same images in elsewhere).
    struct Site
    {
        Placement placement;
        int x = 0;
        int y = 0;
    };
    // What an image holds.
    struct Key
    {
        Placement placement;
        YOXGateViewBase::FaceState state;
        bool operator==(const Key&) const = default;
    };

    // An image and the parts of it that hold anything: 16-pixel tiles, joined into runs along
    // each row of tiles. Copying only those keeps the mostly transparent face cheap to lay in.
    struct Image
    {
        std::unique_ptr<platform::ui::ImageSurface> surface;
        std::vector<platform::ui::Rect> runs;
    };

    // The steps of a draw, in order: where the images land (none when this context or these
    // bounds cannot be served); the fixed image made current (false: draw directly this frame);
    // the frame noted against the one before (the one knob whose value alone changed, else -1);
    // then the face served from the whole image, the image without a knob or the fixed image.
    static std::optional<Site> siteOn(const platform::ui::GraphicsContext& ctx,
                                      const platform::ui::Rect& bounds);
    bool prepareFixed(const Key& fixed, YOXGateViewBase& painter);
    int noteFrame(const Key& whole);
    // The image without the last dragged knob still holds for this state.
    bool partialServes(const Key& whole) const;
    // Draws the whole face over the fixed image; false (nothing built) when no image can be made.
    bool buildWhole(const Key& whole, YOXGateViewBase& painter);
    // Copies in the image without `knob` (built first when it is not current) and draws that knob.
    bool drawOverPartial(platform::ui::GraphicsContext& ctx, YOXGateViewBase& painter, const Key& whole,
                         int knob, const Site& site);
    static void copyIn(platform::ui::GraphicsContext& ctx, const Image& image, const Site& site);

    // The key with a knob's value, or every knob's, taken out.
    static Key withoutKnob(Key key, int knob);
    static Key withoutKnobs(Key key);

    // Draws one layer into the image over a copy of `under` (or over transparent black), all
    // knobs but `skipKnob`, and finds its runs.
    void render(Image& image, const Placement& placement, YOXGateViewBase& painter,
                YOXGateViewBase::Layer layer, const Image* under, int skipKnob = -1);
    static bool ensureSize(Image& image, const Placement& placement);
    // The painter's drawMain of one layer (and one knob only, or all but one), its modes reset after.
    static void drawLayer(YOXGateViewBase& painter, const platform::ui::Rect& bounds,
                          YOXGateViewBase::Layer layer, int onlyKnob = -1, int skipKnob = -1);

    Image fixed_;
    std::optional<Key> fixedKey_;
    Image whole_;
    std::optional<Key> wholeKey_;
    std::optional<Key> lastDrawn_;
    int heldFrames_ = 0; // frames in a row drawn with the key of the one before
    std::optional<Key> lastFixedSeen_;
    Image partial_; // the whole face without one knob's moving parts
    std::optional<Key> partialKey_;
    int partialKnob_ = -1;
    std::uint64_t fixedBuilds_ = 0;
    std::uint64_t wholeBuilds_ = 0;
    std::uint64_t partialBuilds_ = 0;
};
