/*
 * A text view whose setters each store the value and ask for a redraw; drawing centres the wrapped
 * text vertically in the bounds through the current context.
 */
#include "platform/ui/Label.h"

namespace platform::ui
{

Label::Label(const Rect& frame) : View(frame)
{
    setUserInteractionEnabled(false);
}

void Label::setText(std::string text)
{
    text_ = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(Font font)
{
    font_ = std::move(font);
    setNeedsDisplay();
}

void Label::setTextColor(const Color& color)
{
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::draw(const Rect&)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr || text_.empty())
    {
        return;
    }
    const Rect box = bounds();
    // The height of the text wrapped to the box width. For example, bounds 0, 0, 200, 44 and a
    // text 20 high give a drawing box at y = 22 - 10 = 12.
    const double height = context->measureTextHeight(text_, font_, box.width);
    context->drawText(text_, Rect{box.x, box.midY() - height / 2.0, box.width, height}, font_, textColor_,
                      alignment_);
}

} // namespace platform::ui
