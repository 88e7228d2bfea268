#pragma once
// The plug-in's storyboard, built in code: the view tree of the plug-in's view controller, its
// fourteen outlets (filled into a PluginOutlets record), its five gesture recognisers and its eight
// actions (wired to a PluginActions receiver). It knows the controller only as those two.
//
//   root view (1024 x 680 until the host sizes it)
//     pluginView: the face's container, placed by the layout rule
//       pluginFrame, mainView (the gate face), displayView (over the face, takes no touches),
//       all filling the container
//       contrastButton, freezeButton (hidden, alpha 0.5), brightnessSlider (hidden, 0 to 1): the
//       appearance controls, in a row over the free band of the face between the meter and the
//       title; the container places them (and sizes the buttons' titles) on the face's design
//       canvas whenever its size changes, so that they move and scale with the face and cover
//       none of its drawn parts
//     infoView (hidden, centred) with its infoMessage label
//   recognisers on the root view: pan, pinch, double tap (2 taps), tap (1 tap, not waiting for the
//   double tap), long press (0.5 s). All recognise side by side with each other and with the face's
//   own touch handling.
//
// Targets capture the receiver weakly. Main thread only.

#include "interface/PluginOutlets.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PluginStoryboard
{
public:
    static constexpr std::array<const char*, 14> outletNames{
        "pluginFrame",  "pluginView",       "displayView",      "mainView",        "infoView",
        "infoMessage",  "contrastButton",   "brightnessSlider", "freezeButton",    "panGesture",
        "pinchGesture", "doubleTapGesture", "tapGesture",       "longPressGesture"};
    static constexpr std::array<const char*, 8> actionNames{
        "onContrastButton:", "onBrightnessSlider:", "onFreezeButton:", "onPanGesture:",
        "onPinchGesture:",   "onDoubleTapGesture:", "onTapGesture:",   "onlongPressGesture:"};
    static constexpr double kInitialWidth = 1024.0;
    static constexpr double kInitialHeight = 680.0;
    // Matches the face's default grey (1 - 0.753).
    static constexpr float kInitialBrightness = 0.247f;

    // Builds the tree and returns its root view (the controller's loadView sets it as its view),
    // connects every outlet of `outlets` and wires the actions to `actions`, held weakly (its owner
    // owns the views and recognisers that hold the targets).
    static std::shared_ptr<platform::ui::View> makeView(PluginOutlets& outlets,
                                                        const std::weak_ptr<PluginActions>& actions);
    // Each outlet by name with whether it is connected.
    static std::vector<std::pair<std::string, bool>> outletConnections(const PluginOutlets& outlets);
    // Each action by name with whether its sender has it wired (a recogniser: whether it watches
    // `root`, the view makeView returned).
    static std::vector<std::pair<std::string, bool>> actionConnections(const PluginOutlets& outlets,
                                                                       const platform::ui::View* root);
};
