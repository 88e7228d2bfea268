#pragma once
// What the plug-in's storyboard connects, kept apart from the view controller itself: the
// fourteen outlets as one plain record that the storyboard fills, and the eight actions it wires,
// as an interface the controller answers. AudioUnitViewController is both (the outlets read as its own
// fields), so the storyboard needs nothing else of it and never includes its header.
//
// Main thread only. The outlets hold their views and recognisers strongly; nothing here fails.

#include "interface/PluginFrameEx.h"
#include "interface/YOXDynamicsDisplayView.h"
#include "interface/YOXGateView.h"

#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

#include <memory>

struct PluginOutlets
{
    std::shared_ptr<PluginFrameEx> pluginFrame;
    std::shared_ptr<platform::ui::View> pluginView;
    std::shared_ptr<YOXDynamicsDisplayView> displayView;
    std::shared_ptr<YOXGateView> mainView;
    std::shared_ptr<platform::ui::View> infoView;
    std::shared_ptr<platform::ui::Label> infoMessage;
    std::shared_ptr<platform::ui::Button> contrastButton;
    std::shared_ptr<platform::ui::Slider> brightnessSlider;
    std::shared_ptr<platform::ui::Button> freezeButton;
    std::shared_ptr<platform::ui::PanGestureRecognizer> panGesture;
    std::shared_ptr<platform::ui::PinchGestureRecognizer> pinchGesture;
    std::shared_ptr<platform::ui::TapGestureRecognizer> doubleTapGesture;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tapGesture;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPressGesture;
};

// The receivers of the storyboard's actions, each called with its sender.
class PluginActions
{
public:
    virtual ~PluginActions() = default;
    virtual void onContrastButton(platform::ui::Button& sender) = 0;
    virtual void onBrightnessSlider(const platform::ui::Slider& sender) = 0;
    virtual void onFreezeButton(platform::ui::Button& sender) = 0;
    virtual void onPanGesture(const platform::ui::PanGestureRecognizer& sender) = 0;
    virtual void onPinchGesture(const platform::ui::PinchGestureRecognizer& sender) = 0;
    virtual void onDoubleTapGesture() = 0;
    virtual void onTapGesture() = 0;
    virtual void onlongPressGesture(platform::ui::GestureRecognizerState state) = 0;
};
