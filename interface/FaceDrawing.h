#pragma once
// Drawing steps shared by the face's painters: the centred text box and the symbol fit.
// Main thread, inside a drawing pass.

#include "interface/ResizingBehavior.h"
#include "platform/ui/GraphicsContext.h"

#include <optional>
#include <string_view>

namespace face_drawing
{

// Centres the text horizontally and vertically on the box by its measured height (lines as wide
// as the box) and clips it to the box. No font: nothing is drawn.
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

// Line style in one call.
platform::ui::Path styled(platform::ui::Path path, double width, platform::ui::LineCap cap,
                          platform::ui::LineJoin join);

} // namespace face_drawing
