#pragma once
// A single-line text field. A tap (touch up inside) makes it the window's editing field and sends
// `editingDidBegin`; while editing, `insertText` and `deleteBackward` change the text and send
// `editingChanged`; `returnKey` sends `editingDidEndOnExit` and ends editing; ending sends
// `editingDidEnd`. Setting `text` sends nothing. The back end feeds typed text to the window's
// editing field. Touches that begin on a text field are not fed to its ancestors' gesture
// recognisers. Main thread only.

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

#include <string>
#include <string_view>

namespace platform::ui
{

class TextField : public Control
{
public:
    explicit TextField(const Rect& frame = Rect{});
    ~TextField() override;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const Font& font() const { return font_; }
    void setFont(Font font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);

    bool isEditing() const { return editing_; }
    // Starts editing (ends editing in the window's previous field); false when not in a window.
    bool becomeFirstResponder();
    void resignFirstResponder();
    // While editing: appends UTF-8 text / removes the last character (a whole UTF-8 sequence).
    void insertText(std::string_view text);
    void deleteBackward();
    void returnKey();

    bool takesTouchesFromAncestorRecognizers() const override { return true; }
    void draw(const Rect& rect) override;

protected:
    void endTracking(const Touch& touch, const Event* event) override;
    void didMoveToWindow() override;

private:
    std::string text_;
    std::string placeholder_;
    Font font_ = Font::systemFont(17.0);
    Color textColor_ = Color::black();
    bool editing_ = false;
};

} // namespace platform::ui
