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
// The fixed image is rebuilt when the device size or position within a pixel, the colours or an
// active or selected flag change, once they hold for a second frame: while they change from frame
// to frame (a live resize) the face is drawn directly (`draw` returns false). Images are laid
// on the device pixel grid exactly where direct drawing would put them, so the picture equals the
// direct drawing up to the rounding of compositing translucent edges in one step instead of
// several (a level or two on a few edge pixels).
//
// Only Cairo contexts with an unrotated, positive scale are served; `draw` returns false for any
// other (and for faces too large to cache) and the caller draws directly. Main thread only.

#include "interface/YOXGateViewBase.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageSurface.h"

#include <array>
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
    // Drops both images.
    void invalidate();

    std::uint64_t fixedBuilds() const { return fixedBuilds_; }
    std::uint64_t wholeBuilds() const { return wholeBuilds_; }
    std::uint64_t partialBuilds() const { return partialBuilds_; }

private:
    struct FixedKey
    {
        int width = 0;
        int height = 0;
        double scaleX = 0.0;
        double scaleY = 0.0;
        double fractionX = 0.0;
        double fractionY = 0.0;
        platform::ui::Rect bounds;
        std::array<platform::ui::Color, 6> colors;
        std::array<bool, 16> flags{};
        bool operator==(const FixedKey&) const = default;
    };
    struct WholeKey
    {
        FixedKey fixed;
        std::array<double, 6> values{}; // the six knobs
        bool operator==(const WholeKey&) const = default;
    };

    // An image and the parts of it that hold anything: 16-pixel tiles, joined into runs along
    // each row of tiles. Copying only those keeps the mostly transparent face cheap to lay in.
    struct Image
    {
        std::unique_ptr<platform::ui::ImageSurface> surface;
        std::vector<platform::ui::Rect> runs;
    };

    void render(Image& image, const FixedKey& key, YOXGateViewBase& painter, YOXGateViewBase::Layer layer,
                const Image* under, int skipKnob = -1);
    static bool ensureSize(Image& image, const FixedKey& key);
    // The painter's drawMain of one layer (and one knob only, or all but one), its modes reset after.
    static void drawLayer(YOXGateViewBase& painter, const platform::ui::Rect& bounds,
                          YOXGateViewBase::Layer layer, int onlyKnob = -1, int skipKnob = -1);
    static void findRuns(Image& image);

    Image fixed_;
    std::optional<FixedKey> fixedKey_;
    Image whole_;
    std::optional<WholeKey> wholeKey_;
    std::optional<WholeKey> lastDrawn_;
    int heldFrames_ = 0; // frames in a row drawn with the values of the one before
    std::optional<FixedKey> lastFixedSeen_;
    Image partial_; // the whole face without one knob's moving parts
    std::optional<WholeKey> partialKey_;
    int partialKnob_ = -1;
    std::uint64_t fixedBuilds_ = 0;
    std::uint64_t wholeBuilds_ = 0;
    std::uint64_t partialBuilds_ = 0;
};
