#pragma once
// A label: text drawn in its bounds, laid out in lines as wide as the bounds and centred
// vertically. Labels take no touches by default (`userInteractionEnabled` false). Main thread only.

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

#include <string>

namespace platform::ui
{

class Label : public View
{
public:
    explicit Label(const Rect& frame = Rect{});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);

    void draw(const Rect& rect) override;

private:
    std::string text_;
    Font font_ = Font::systemFont(17.0);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::left;
};

} // namespace platform::ui
