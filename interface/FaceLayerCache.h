#pragma once
// Draws the gate face from cached image layers: what stays put between frames (the painter's
// fixed layer: frame, rings, end dots, labels, stereo box, meter scale, buttons, title) is drawn
// once into an image of the face's device size and copied in on every redraw; only the moving
// layer (pointers, value texts, threshold needle) is drawn each time. When the same face is drawn
// twice in a row (meter ticks redraw the whole tree while the face holds still), the whole face is
// kept as a second image and copied in alone.
//
// The fixed image is rebuilt when the device size or position within a pixel, the colours or an
// active or selected flag change; the whole-face image also when a value changes. Images are laid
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
        std::array<bool, 24> flags{};
        bool operator==(const FixedKey&) const = default;
    };
    struct WholeKey
    {
        FixedKey fixed;
        std::array<double, 9> values{};
        bool operator==(const WholeKey&) const = default;
    };

    void render(platform::ui::ImageSurface& surface, const FixedKey& key, YOXGateViewBase& painter,
                YOXGateViewBase::Layer layer, const platform::ui::ImageSurface* under);

    std::unique_ptr<platform::ui::ImageSurface> fixed_;
    std::optional<FixedKey> fixedKey_;
    std::unique_ptr<platform::ui::ImageSurface> whole_;
    std::optional<WholeKey> wholeKey_;
    std::optional<WholeKey> lastDrawn_;
    std::uint64_t fixedBuilds_ = 0;
    std::uint64_t wholeBuilds_ = 0;
};
