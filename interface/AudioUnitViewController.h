#pragma once
// The plug-in's principal object: the audio-unit factory every host instantiates the gate through,
// and the view controller of its face.
//
// Hook-up. `createAudioUnit` makes the unit and stores it; every store prints
// "AU Diagnostics: AUAudioUnit::didSet()" on the calling thread and posts the connection step to
// the main queue. The step, once the view is loaded, wires the gate face to this controller,
// prints the paths, dumps and observes the unit's parameter tree (an observer that forwards every
// change to the face through the main queue) and pushes all values into the face. When the step
// finds the view not loaded it prints its warning; `viewDidLoad` then runs it once the view loads.
// A second store replaces the earlier observer (it is removed from its tree).
//
// Meter tick. From `viewDidLoad` on, a 0.04 s repeating timer on the main run loop feeds the
// dynamics display: without a unit it prints "WARNING: The Audio unit is not initialized.", and it
// stops early (display untouched, no meter read) when the host bypasses the unit, the face is not
// visible or kGateBypass is not exactly 0.0. It reads meters and parameters only through the
// unit's lock-free getters. The timer holds this controller weakly; destruction stops it and
// removes the parameter observer.
//
// Also here: the layout and gesture handlers and the appearance controls, the parameter
// diagnostics dump, the information overlay, the document picker and the alerts. The view tree is
// built by PluginStoryboard (loadView), which fills this controller's outlets (PluginOutlets, its
// base) and wires its actions (PluginActions) knowing it only as those two.
//
// Threads: the factory and the hook's print on any thread (never the render thread); everything
// else on the main thread. Controllers live in std::shared_ptr (std::make_shared).

#include "interface/PluginOutlets.h"
#include "interface/YOXGateViewDelegate.h"
#include "unit/YOX_Gate_Extension_AudioUnit.h"

#include "platform/audio/AUParameterTree.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/AUViewController.h"
#include "platform/ui/DocumentPickerViewController.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Animator;

class AudioUnitViewController : public platform::ui::AUViewController,
                                public YOXGateViewDelegate,
                                public platform::ui::DocumentPickerDelegate,
                                public PluginOutlets,
                                public PluginActions
{
public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;
    using GestureState = platform::ui::GestureRecognizerState;

    AudioUnitViewController();
    ~AudioUnitViewController() override;

    // --- factory (any thread but the render thread) ----------------------------------------------
    // Makes the unit with an empty option set and stores it (running the change hook). Null, with
    // the unit's error in *error when given, when construction fails; `audioUnit` is then unchanged.
    std::shared_ptr<YOX_Gate_Extension_AudioUnit>
    createAudioUnit(const platform::AudioComponentDescription& description,
                    platform::AudioUnitError* error = nullptr);
    // The same by the platform's calling convention: null on failure, the error stored only
    // through a non-null out-pointer.
    std::shared_ptr<YOX_Gate_Extension_AudioUnit>
    createAudioUnitWithComponentDescription(const platform::AudioComponentDescription& description,
                                            platform::AudioUnitError* outError);

    const std::shared_ptr<YOX_Gate_Extension_AudioUnit>& audioUnit() const { return audioUnit_; }
    // Every store runs the change hook.
    void setAudioUnit(std::shared_ptr<YOX_Gate_Extension_AudioUnit> unit);

    // --- life cycle ---------------------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // --- hook-up and meters (main thread) -----------------------------------------------------------
    void connectParameters();
    void updateView();
    bool isViewVisible(const platform::ui::View* view) const;
    // One meter tick (the timer's callback).
    void onTimer();
    // Whether the face follows the current unit's tree (an observer is registered on it).
    bool isConnected() const { return connectedTree_ != nullptr; }
    const std::shared_ptr<platform::Timer>& meterTimer() const { return timer_; }

    // Tree-level access (nothing in the plug-in calls them).
    void setParameter(int64_t address, float value);
    float getParameter(int64_t address);
    // Prints the segue's identifier, when it has one.
    void prepareForSegue(const std::optional<std::string>& identifier);

    // --- the face's delegate ------------------------------------------------------------------------
    void onYOXGateViewParameter(int64_t address, float value) override;
    void onYOXGateViewOption(int64_t address, float value) override;
    // Sets `touchesLocked`.
    void setTouchesLocked(bool locked) override;

    // --- layout, gestures and appearance ------------------------------------------------------------
    void centerpluginView();
    void resetpluginView(double w, double h, double inset = 0.0);
    void onPanGesture(const platform::ui::PanGestureRecognizer& sender) override;
    void onPanGesture(GestureState state, Point translation);
    void onPinchGesture(const platform::ui::PinchGestureRecognizer& sender) override;
    void onPinchGesture(GestureState state, double scale);
    void onDoubleTapGesture() override;
    void onTapGesture() override;
    void onlongPressGesture(GestureState state) override;
    void onContrastButton(platform::ui::Button& sender) override;
    void onBrightnessSlider(const platform::ui::Slider& sender) override;
    void onFreezeButton(platform::ui::Button& sender) override;
    // Not called by the plug-in: a translation of `origin`, and a scaling about its centre
    // accepted for widths 256 to 2048.
    void doTranslationTransform(platform::ui::View& view, const Rect& origin, Point position);
    void doScalingTransform(platform::ui::View& view, const Rect& origin, double scaling);
    bool lockAutoLayout() const { return lockAutoLayout_; }
    const Rect& controlFrame() const { return controlFrame_; }

    // --- diagnostics dump ---------------------------------------------------------------------------
    void extractParameters(const std::string& name, const platform::AUParameterGroup* tree, int level);
    void printParameter(const platform::AUParameter& parameter, int level);
    void verboseFlags(platform::AudioUnitParameterOptions flags, int level);
    static std::string verboseParameterKind(platform::AudioUnitParameterUnit kind);

    // --- overlay, picker and alerts -----------------------------------------------------------------
    void showInfo(const std::string& text);
    void hideInfo();
    void openFilePicker();
    void documentPickerDidPickDocumentAt(platform::ui::DocumentPickerViewController& picker,
                                         const platform::Url& url) override;
    void documentPickerDidPickDocumentsAt(platform::ui::DocumentPickerViewController& picker,
                                          const std::vector<platform::Url>& urls) override;
    void documentPickerWasCancelled(platform::ui::DocumentPickerViewController& picker) override;
    void alertFileName(const std::string& purpose, const std::string& defaultName);
    void alertFileName2(const std::string& purpose, const std::string& defaultName);
    void alert(const std::string& caption, const std::string& message, std::function<void()> completion);
    void alertQuestion(const std::string& caption, const std::string& question,
                       std::function<void()> completion);
    // The overlay animators running now.
    std::size_t runningOverlayAnimations() const { return overlayAnimators_.size(); }

    // --- state --------------------------------------------------------------------------------------
    bool touchesLocked = false;
    bool isSizeable = true;
    double ratio = 0.6640625;
    bool fitToHeight = true;
    std::string reasonForQuestion;
    std::string reasonForImport;
    std::vector<std::shared_ptr<platform::AUParameter>> parameters;
    std::shared_ptr<platform::AUParameterTree> parameterTree;
    platform::AUParameterObserverToken parameterObserverToken = platform::kAUParameterObserverTokenNone;
    std::shared_ptr<platform::ui::View> currentView;
    // The outlets (pluginFrame ... longPressGesture) are the fields of the PluginOutlets base.

private:
    std::shared_ptr<AudioUnitViewController> self();
    // The tree's parameter at `address`; none, with the error line, when there is none. Main thread.
    std::shared_ptr<platform::AUParameter> treeParameter(int64_t address);
    void connectionStep();
    void setPaths();
    void removeParameterObserver();
    void askForFileName(const std::string& purpose, const std::string& defaultName,
                        const std::string& message);
    void fileNameConfirmed(const std::string& purpose, const std::string& typed,
                           const std::string& defaultName);
    void runOverlay(float from, float to, int64_t frames, int easing, std::function<void()> finished);

    std::shared_ptr<YOX_Gate_Extension_AudioUnit> audioUnit_;
    std::shared_ptr<platform::Timer> timer_;
    bool lockAutoLayout_ = false;
    Rect controlFrame_{0.0, 0.0, 0.0, 0.0};
    bool panAccepted_ = false;
    std::shared_ptr<platform::AUParameterTree> connectedTree_; // the tree the observer is on
    std::atomic<int> pendingConnections_{0};                   // connection steps posted and not yet run
    std::vector<std::shared_ptr<Animator>> overlayAnimators_;
};
