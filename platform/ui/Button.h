#pragma once
// A push button: a title centred in its bounds; target-action through Control (register for
// `touchUpInside`). Touches that begin on a button are not fed to its ancestors' gesture
// recognisers. Drawn as its title in `titleColor` (at half alpha while highlighted or disabled)
// over the view's background. Main thread only.

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

#include <string>

namespace platform::ui
{

class Button : public Control
{
public:
    explicit Button(const Rect& frame = Rect{});

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const Color& titleColor() const { return titleColor_; }
    void setTitleColor(const Color& color);
    const Font& font() const { return font_; }
    void setFont(Font font);

    bool takesTouchesFromAncestorRecognizers() const override { return true; }
    void draw(const Rect& rect) override;

private:
    std::string title_;
    Color titleColor_ = Color::rgba(0.0, 0.478, 1.0);
    Font font_ = Font::systemFont(15.0);
};

} // namespace platform::ui
