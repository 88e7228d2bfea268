/*
 * Draws a control's title centred in its bounds. Each setter stores its value and asks for a
 * redraw, and draw reads those values through the current graphics context.
 */
#include "platform/ui/Button.h"

#include "platform/ui/GraphicsContext.h"

namespace platform::ui
{

Button::Button(const Rect& frame) : Control(frame) {}

void Button::setTitle(std::string title)
{
    title_ = std::move(title);
    setNeedsDisplay();
}

void Button::setTitleColor(const Color& color)
{
    titleColor_ = color;
    setNeedsDisplay();
}

void Button::setFont(Font font)
{
    font_ = std::move(font);
    setNeedsDisplay();
}

void Button::draw(const Rect&)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr || title_.empty())
    {
        return;
    }
    const Rect box = bounds();
    const double height = context->measureTextHeight(title_, font_, box.width);
    // The text sits vertically centred: in a box 44 high at y 0, text 18 high starts at 22 - 9 =
    // 13.
    const Color color = isHighlighted() || !isEnabled()
                            ? titleColor_.withAlphaComponent(titleColor_.alpha * 0.5)
                            : titleColor_;
    context->drawText(title_, Rect{box.x, box.midY() - height / 2.0, box.width, height}, font_, color,
                      TextAlignment::center);
}

} // namespace platform::ui
