#pragma once
// Drawing steps shared by the face's painters: the centred text box, the symbol fit, the meter's
// place on the design canvas and its needles.
// Main thread, inside a drawing pass.

#include "interface/ResizingBehavior.h"
#include "platform/ui/GraphicsContext.h"

#include <functional>
#include <numbers>
#include <optional>
#include <string_view>

namespace face_drawing
{

// Centres the text horizontally and vertically on the box by its measured height (lines as wide
// as the box) and clips it to the box's width and to the box grown to the text's lines where they
// are taller (so that a box lower than a line keeps the text where it is and its descenders
// whole). No font: nothing is drawn.
void drawCenteredTextBox(platform::ui::GraphicsContext& ctx, std::string_view text,
                         const platform::ui::Rect& box, const std::optional<platform::ui::Font>& font,
                         const platform::ui::Color& color);

// Saves the state, then translates and scales so that the design canvas (0, 0, w, h) lands on its
// fit into `frame` (the plain fit: no viewScale is written). The caller restores the state.
void beginSymbolFit(platform::ui::GraphicsContext& ctx, ResizingBehavior resizing,
                    const platform::ui::Size& canvas, const platform::ui::Rect& frame);

// Saves the state, then translates and scales so that the design canvas lands on its fit into
// `frame`, storing the fit's scale factors in `viewScale` (the whole-canvas draws). The caller restores the
// state.
void beginCanvasFit(platform::ui::GraphicsContext& ctx, ResizingBehavior0 resizing,
                    const platform::ui::Rect& canvas, const platform::ui::Rect& frame,
                    platform::ui::Size& viewScale);

// Where `part` of the design canvas lands in a view whose bounds the canvas is fitted into (as
// beginCanvasFit draws it), one view unit wider on each side for anti-aliased edges: the damage of
// a change confined to that part.
platform::ui::Rect canvasPartInView(const platform::ui::Rect& part, ResizingBehavior0 resizing,
                                    const platform::ui::Rect& canvas, const platform::ui::Rect& bounds);

inline constexpr double kDegrees = std::numbers::pi / 180.0;

// Where the meter sits on the face's 512 x 340 design canvas: the gate's dial, and the dynamics
// display's needles exactly over it.
inline constexpr platform::ui::Rect kMeterOnCanvas{153.0, 136.0, 206.0, 106.0};

// Runs `drawMeter` with the meter's own 206 x 106 canvas placed at kMeterOnCanvas and clipped to
// it; the state is restored after.
void drawInMeter(platform::ui::GraphicsContext& ctx, const std::function<void()>& drawMeter);

// A needle: the line `from`-`to` turned about `pivot` by (2 value - 1) x 90 degrees (0 points left,
// 0.5 up, 1 right), stroked `width` wide with round caps and joins.
void strokeNeedle(platform::ui::GraphicsContext& ctx, platform::ui::Point pivot, double value,
                  platform::ui::Point from, platform::ui::Point to, double width,
                  const platform::ui::Color& color);

// Line style in one call.
platform::ui::Path styled(platform::ui::Path path, double width, platform::ui::LineCap cap,
                          platform::ui::LineJoin join);

} // namespace face_drawing
