/*
 * Keeps a field's text and its editing state: a touch that ends inside the bounds starts editing,
 * which first ends editing in any other field and then registers this field with its window
 * through a weak reference. insertText, deleteBackward and returnKey act only while editing_ is
 * set, and resigning or leaving the window clears it and sends editingDidEnd. Every setter and
 * edit requests a redraw, and draw centres the text or placeholder vertically.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace platform::ui
{

TextField::TextField(const Rect& frame) : Control(frame) {}

TextField::~TextField() = default;

void TextField::setText(std::string text)
{
    text_ = std::move(text);
    setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder)
{
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(Font font)
{
    font_ = std::move(font);
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& color)
{
    textColor_ = color;
    setNeedsDisplay();
}

bool TextField::becomeFirstResponder()
{
    Window* w = window();
    if (w == nullptr)
    {
        return false;
    }
    if (editing_)
    {
        return true;
    }
    // The previous field resigns first, so its editingDidEnd is sent before this field's
    // editingDidBegin.
    if (TextField* previous = w->editingTextField(); previous != nullptr && previous != this)
    {
        previous->resignFirstResponder();
    }
    w->editing_ = weak_from_this();
    editing_ = true;
    setNeedsDisplay();
    sendActions(editingDidBegin);
    return true;
}

void TextField::resignFirstResponder()
{
    if (!editing_)
    {
        return;
    }
    editing_ = false;
    // Clears the window's record only when it still names this field, so another field that has
    // taken over stays registered.
    if (Window* w = window(); w != nullptr && w->editingTextField() == this)
    {
        w->editing_.reset();
    }
    setNeedsDisplay();
    sendActions(editingDidEnd);
}

void TextField::insertText(std::string_view text)
{
    if (!editing_ || text.empty())
    {
        return;
    }
    text_.append(text);
    setNeedsDisplay();
    sendActions(editingChanged);
}

void TextField::deleteBackward()
{
    if (!editing_ || text_.empty())
    {
        return;
    }
    // Steps back over UTF-8 continuation bytes (10xxxxxx): for "aé" (61 C3 A9), cut goes from 2 to
    // 1 and erase leaves "a".
    std::size_t cut = text_.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80)
    {
        --cut; // continuation bytes belong to the character before them
    }
    text_.erase(cut);
    setNeedsDisplay();
    sendActions(editingChanged);
}

void TextField::returnKey()
{
    if (!editing_)
    {
        return;
    }
    // Sent while still editing, before resignFirstResponder adds editingDidEnd.
    sendActions(editingDidEndOnExit);
    resignFirstResponder();
}

void TextField::endTracking(const Touch& touch, const Event*)
{
    if (bounds().contains(touch.locationInView(this)))
    {
        becomeFirstResponder();
    }
}

void TextField::didMoveToWindow()
{
    if (window() == nullptr && editing_)
    {
        editing_ = false;
        sendActions(editingDidEnd);
    }
}

void TextField::draw(const Rect&)
{
    GraphicsContext* context = GraphicsContext::current();
    if (context == nullptr)
    {
        return;
    }
    const Rect box = bounds().insetBy(6.0, 0.0);
    const bool showPlaceholder = text_.empty();
    const std::string& shown = showPlaceholder ? placeholder_ : text_;
    if (shown.empty())
    {
        return;
    }
    // The rectangle is exactly the text's height and centred on the box: a 20-unit text in a
    // 44-unit-high field at y 0 starts at y 12.
    const double height = context->measureTextHeight(shown, font_, box.width);
    const Color color = showPlaceholder ? Color::white(0.7) : textColor_;
    context->saveGState();
    context->clipToRect(bounds());
    context->drawText(shown, Rect{box.x, box.midY() - height / 2.0, box.width, height}, font_, color,
                      TextAlignment::left);
    context->restoreGState();
}

} // namespace platform::ui
