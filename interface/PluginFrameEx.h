#pragma once
// The plug-in frame view: a control that draws a plain grey panel (see PluginFrameBaseEx) behind
// the face. It holds the settings and its painter; before every drawing it copies `contrast`
// (widened to double) and `mainColor` into the painter and has it draw into the rectangle the view
// layer passes (always the whole bounds). Setting a value does not ask for a redraw: whoever sets
// it calls setNeedsDisplay.
//
// Main thread only.

#include "interface/PluginFrameBaseEx.h"
#include "platform/ui/Control.h"

class PluginFrameEx : public platform::ui::Control
{
public:
    explicit PluginFrameEx(const platform::ui::Rect& frame = platform::ui::Rect{});

    float contrast() const { return contrast_; }
    void setContrast(float contrast) { contrast_ = contrast; }
    const platform::ui::Color& mainColor() const { return mainColor_; }
    void setMainColor(const platform::ui::Color& color) { mainColor_ = color; }
    // The painter, owned for the view's whole life.
    const PluginFrameBaseEx& baseClass() const { return baseClass_; }

    void draw(const platform::ui::Rect& rect) override;

private:
    float contrast_ = 0.15f;
    platform::ui::Color mainColor_ = platform::ui::Color::lightGray();
    PluginFrameBaseEx baseClass_;
};
