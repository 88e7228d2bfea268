/*
 * Hosts the gate's face and ties it to one audio unit. A unit stored through `setAudioUnit` posts
 * a connection step to the main queue and counts it in `pendingConnections_`, so `viewDidLoad` can
 * tell whether a step is still on its way or was missed before the view existed. The step wires
 * the face, observes the unit's parameter tree and pushes current values. A repeating timer
 * started in `viewDidLoad` feeds the meters. The gesture handlers move and scale `currentView`
 * from a frame saved in `controlFrame_`, setting `lockAutoLayout_` so that relayout does not
 * re-centre the face while a gesture runs.
 */
#include "interface/AudioUnitViewController.h"

#include "Common/Animator.h"
#include "interface/PluginStoryboard.h"
#include "kernel/GateParameters.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <limits>

namespace
{

using platform::printLine;
using platform::ui::AffineTransform;
using platform::ui::GestureRecognizerState;

// Seconds between meter ticks, so 25 ticks per second.
constexpr double kMeterInterval = 0.04;

} // namespace

AudioUnitViewController::AudioUnitViewController() = default;

AudioUnitViewController::~AudioUnitViewController()
{
    if (timer_)
        timer_->invalidate();
    removeParameterObserver();
    // Each animator's callbacks are cleared before `stop`, so stopping cannot run code that
    // captured this controller while it is being destroyed.
    for (const auto& animator : overlayAnimators_)
    {
        animator->onAnimation = nullptr;
        animator->onFinished = nullptr;
        animator->stop();
    }
}

std::shared_ptr<AudioUnitViewController> AudioUnitViewController::self()
{
    // Requires that the controller is already owned by a std::shared_ptr; otherwise
    // `shared_from_this` throws std::bad_weak_ptr, and `setAudioUnit` and `viewDidLoad` both call
    // this.
    return std::static_pointer_cast<AudioUnitViewController>(shared_from_this());
}

// --- factory -----------------------------------------------------------------------------------------

std::shared_ptr<YOX_Gate_Extension_AudioUnit>
AudioUnitViewController::createAudioUnit(const platform::AudioComponentDescription& description,
                                         platform::AudioUnitError* error)
{
    // The 0 is an empty option set; on failure the unit factory fills `error` and `audioUnit_`
    // keeps its earlier value.
    auto unit = YOX_Gate_Extension_AudioUnit::create(description, 0, error);
    if (!unit)
        return nullptr;
    setAudioUnit(std::move(unit));
    return audioUnit_;
}

std::shared_ptr<YOX_Gate_Extension_AudioUnit>
AudioUnitViewController::createAudioUnitWithComponentDescription(
    const platform::AudioComponentDescription& description, platform::AudioUnitError* outError)
{
    return createAudioUnit(description, outError);
}

void AudioUnitViewController::setAudioUnit(std::shared_ptr<YOX_Gate_Extension_AudioUnit> unit)
{
    audioUnit_ = std::move(unit);
    printLine("AU Diagnostics: AUAudioUnit::didSet()");
    // Counted before posting, so a `viewDidLoad` that runs between the post and the step sees a
    // nonzero count and does not connect a second time.
    ++pendingConnections_;
    platform::dispatchMainAsync(
        [controller = self()]
        {
            // Decremented before the step runs: if the step finds the view not loaded, the count
            // is already 0 and `viewDidLoad` runs the step itself later. The block's strong
            // reference keeps the controller alive until then.
            --controller->pendingConnections_;
            controller->connectionStep();
        });
}

// --- life cycle --------------------------------------------------------------------------------------

void AudioUnitViewController::loadView()
{
    setView(PluginStoryboard::makeView(*this, self()));
}

void AudioUnitViewController::viewDidLoad()
{
    AUViewController::viewDidLoad();
    if (mainView)
    {
        mainView->setDelegate(self());
        mainView->setViewController(self());
    }
    // The gesture and layout code moves and scales this view, not the root view.
    currentView = pluginView;
    if (currentView)
        currentView->setHidden(false);
    std::weak_ptr<AudioUnitViewController> weak = self();
    // The timer captures the controller weakly, so it never keeps it alive; a tick after
    // destruction does nothing, and the destructor invalidates the timer.
    timer_ = platform::Timer::scheduledTimer(kMeterInterval, true,
                                             [weak](platform::Timer&)
                                             {
                                                 if (const auto controller = weak.lock())
                                                     controller->onTimer();
                                             });
    // Example: the unit is stored, its posted step runs, finds no view and warns, and the count
    // drops to 0; this branch then connects, because no observer is registered and no step is
    // pending.
    if (!audioUnit_)
        printLine("AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?).");
    else if (!isConnected() && pendingConnections_ == 0)
        connectionStep(); // the step ran before the view existed: connect now
}

// --- hook-up -----------------------------------------------------------------------------------------

void AudioUnitViewController::connectionStep()
{
    // Returning here leaves the face unconnected; `viewDidLoad` retries once the view exists.
    if (!isViewLoaded())
    {
        printLine("AU Diagnostics: WARNING: Plugin view is not loaded.");
        return;
    }
    if (!mainView)
        return;
    printLine("AU Diagnostics: We are about to connect the audio unit to its view controller.");
    mainView->setViewController(self());
    setPaths();
    connectParameters();
    updateView();
}

void AudioUnitViewController::setPaths()
{
    if (!audioUnit_)
    {
        printLine("Error: could not set paths, audio unit is nil.");
        return;
    }
    // The paths are only printed; nothing stores them.
    const auto documents = platform::FileManager::defaultManager().urlsForDirectory(
        platform::SearchPathDirectory::documentDirectory, platform::SearchPathDomainMask::userDomainMask);
    if (!documents.empty())
        printLine("Audio Unit's documents path is: " + documents.front().path());
    if (const auto resources = platform::Bundle::main().resourceURL())
        printLine("Audio Unit's resources path is: " + resources->path());
}

void AudioUnitViewController::removeParameterObserver()
{
    if (connectedTree_ && parameterObserverToken != platform::kAUParameterObserverTokenNone)
        connectedTree_->removeParameterObserver(parameterObserverToken);
    // Reset whether or not an observer was removed, so `isConnected` reports false until a new
    // observer succeeds.
    connectedTree_.reset();
}

void AudioUnitViewController::connectParameters()
{
    if (!audioUnit_)
    {
        printLine("AU Diagnostics: WARNING: The audio unit is nil.");
        return;
    }
    printLine("AU Diagnostics: Retriving parameters from the audio unit: ");
    parameterTree = audioUnit_->parameterTree();
    if (!parameterTree)
    {
        printLine("AU Diagnostics: Retriving the parameter tree from the audio unit failed.");
        return;
    }
    printLine("ExtensionViewController: Extracting at the parameter tree: ");
    extractParameters("parameterTree", parameterTree.get(), 0);
    parameters = parameterTree->allParameters();

    // The earlier observer goes first, so a second connection or a new unit never leaves two
    // observers forwarding to the face.
    removeParameterObserver();
    std::weak_ptr<AudioUnitViewController> weak = self();
    // The observer can be called off the main thread; it only captures the controller and posts
    // the view update to the main queue, where the posted block keeps the controller alive.
    parameterObserverToken = parameterTree->tokenByAddingParameterObserver(
        [weak](platform::AUParameterAddress address, platform::AUValue value)
        {
            const auto controller = weak.lock();
            if (!controller)
            {
                printLine("AU Diagnostics: The strong self shit is nil.");
                return;
            }
            platform::dispatchMainAsync(
                [controller, address, value]
                {
                    if (controller->mainView)
                        controller->mainView->setParameter(static_cast<int64_t>(address), value);
                });
        });
    // On failure `connectedTree_` stays empty, so `isConnected` is false and a later `viewDidLoad`
    // may try again.
    if (parameterObserverToken == platform::kAUParameterObserverTokenNone)
    {
        printLine("ERROR: Could not initialize parameter observer.");
        return;
    }
    connectedTree_ = parameterTree;
    printLine("AU Diagnostics: Connected parameters to the plugins interface.");
}

void AudioUnitViewController::updateView()
{
    if (!audioUnit_ || !mainView)
        return;
    // Uses the list captured by `connectParameters`; it is empty when the tree could not be read.
    for (const auto& parameter : parameters)
        mainView->setParameter(static_cast<int64_t>(parameter->address()), parameter->value());
}

bool AudioUnitViewController::isViewVisible(const platform::ui::View* view) const
{
    if (view == nullptr || view->window() == nullptr)
        return false;
    // Walks up the ancestors: each view that has a parent must overlap its parent's bounds and be
    // shown. The loop stops at the topmost view, whose own frame and hidden flag are not checked.
    for (const platform::ui::View* current = view; current->superview() != nullptr;
         current = current->superview())
    {
        const platform::ui::View* parent = current->superview();
        if (!parent->bounds().intersects(current->frame()))
            return false;
        if (current->isHidden())
            return false;
    }
    return true;
}

void AudioUnitViewController::onTimer()
{
    // The local copy holds the unit for the whole tick.
    const auto unit = audioUnit_;
    if (!unit)
    {
        printLine("WARNING: The Audio unit is not initialized.");
        return;
    }
    if (unit->shouldBypassEffect())
        return;
    if (!isViewVisible(mainView.get()))
        return;
    // An exact comparison: any nonzero bypass value, even a tiny one, skips the meters.
    if (unit->getParameter(kGateBypass) != 0.0f)
        return;
    if (!displayView)
        return;
    const float reduction1 = unit->getDynamicsValue1();
    const float reduction2 = unit->getDynamicsValue2();
    displayView->setCompressionValues(reduction1, reduction2);
    const float peak1 = unit->getPeakValue1();
    const float peak2 = unit->getPeakValue2();
    displayView->setOutputValues(peak1, peak2);
}

void AudioUnitViewController::onYOXGateViewParameter(int64_t address, float value)
{
    if (!audioUnit_)
        return;
    // Addresses outside the 32-bit range are dropped instead of being cast, where they would wrap
    // to a different address.
    if (address < std::numeric_limits<int32_t>::min() || address > std::numeric_limits<int32_t>::max())
        return;
    audioUnit_->setParameter(static_cast<int32_t>(address), value);
}

// The face's option changes are ignored.
void AudioUnitViewController::onYOXGateViewOption(int64_t /*address*/, float /*value*/) {}

void AudioUnitViewController::setTouchesLocked(bool locked)
{
    touchesLocked = locked;
}

std::shared_ptr<platform::AUParameter> AudioUnitViewController::treeParameter(int64_t address)
{
    // A negative address is rejected before the cast, which would otherwise turn it into a huge
    // unsigned address. `parameterTree` is dereferenced, so callers must check it first.
    const auto parameter =
        address < 0 ? nullptr
                    : parameterTree->parameterWithAddress(static_cast<platform::AUParameterAddress>(address));
    if (!parameter)
        printLine("AudioUnitViewController: ERROR: The parameter address " + std::to_string(address) +
                  " is not available.");
    return parameter;
}

void AudioUnitViewController::setParameter(int64_t address, float value)
{
    if (!parameterTree)
        return;
    if (const auto parameter = treeParameter(address))
        parameter->setValue(value);
}

float AudioUnitViewController::getParameter(int64_t address)
{
    if (!parameterTree)
        return 0.0f;
    const auto parameter = treeParameter(address);
    return parameter ? parameter->value() : 0.0f;
}

void AudioUnitViewController::prepareForSegue(const std::optional<std::string>& identifier)
{
    if (identifier)
        printLine(*identifier);
}

// --- layout, gestures and appearance -----------------------------------------------------------------

void AudioUnitViewController::viewDidLayoutSubviews()
{
    AUViewController::viewDidLayoutSubviews();
    // Skipped while a pan or pinch runs, so a relayout cannot snap the face back in the middle of
    // a gesture.
    if (!lockAutoLayout_)
        centerpluginView();
}

void AudioUnitViewController::centerpluginView()
{
    if (!isViewLoaded())
        return;
    const Rect bounds = view()->bounds();
    resetpluginView(bounds.width, bounds.height);
}

void AudioUnitViewController::resetpluginView(double w, double h, double inset)
{
    // Written as !(ratio > 0.0) so that zero, negative and NaN ratios are all rejected before they
    // are divided by.
    if (!currentView || !isViewLoaded() || !(ratio > 0.0))
        return;
    const Rect root = view()->bounds();
    const double W = w - 2.0 * inset;
    const double H = h - 2.0 * inset;
    // `ratio` is height over width. Example with w=1000, h=400, inset 0: width = 400/0.6640625 ≈
    // 602.4, x = 500 − 301.2 ≈ 198.8. With w=400, h=800: height = 400·0.6640625 = 265.6, y = 400 −
    // 132.8 = 267.2. Centring uses the root view's size, not w and h.
    if (H < W && fitToHeight)
    {
        const double width = H / ratio;
        currentView->setFrame({root.width * 0.5 - width * 0.5 + inset, 0.0 + inset, width, H});
    }
    else
    {
        const double height = W * ratio;
        currentView->setFrame({0.0 + inset, root.height * 0.5 - height * 0.5, W, height});
    }
}

void AudioUnitViewController::onPanGesture(const platform::ui::PanGestureRecognizer& sender)
{
    // The translation is measured in the root view; without a loaded view a zero point is passed.
    onPanGesture(sender.state(), isViewLoaded() ? sender.translationInView(view().get()) : Point{});
}

void AudioUnitViewController::onPanGesture(GestureState state, Point translation)
{
    // Cleared before the guards, so changes after a refused began never move the face from a stale
    // `controlFrame_`.
    if (state == GestureRecognizerState::began)
        panAccepted_ = false; // a new pan: its changes count only if this began is taken
    if (!isSizeable || touchesLocked || !currentView)
        return;
    switch (state)
    {
    case GestureRecognizerState::began:
        lockAutoLayout_ = true;
        controlFrame_ = currentView->frame();
        panAccepted_ = true;
        break;
    case GestureRecognizerState::changed:
        // The translation is cumulative since began, so it is applied to the frame saved then, not
        // to the current frame.
        if (panAccepted_)
            currentView->setFrame(
                controlFrame_.applying(AffineTransform::translation(translation.x, translation.y)));
        break;
    case GestureRecognizerState::ended:
        if (!panAccepted_)
            break;
        panAccepted_ = false;
        lockAutoLayout_ = false;
        controlFrame_ = currentView->frame();
        touchesLocked = false;
        break;
    case GestureRecognizerState::cancelled:
        panAccepted_ = false;
        controlFrame_ = currentView->frame();
        lockAutoLayout_ = false;
        touchesLocked = false;
        break;
    default:
        break;
    }
}

void AudioUnitViewController::onPinchGesture(const platform::ui::PinchGestureRecognizer& sender)
{
    onPinchGesture(sender.state(), sender.scale());
}

namespace
{

// Moves the centre to the origin, scales, then moves it back. Example: (0, 0, 100, 50) with s = 2
// has centre (50, 25) and becomes (−50, −25, 200, 100).
platform::ui::Rect scaledAboutCentre(const platform::ui::Rect& origin, double s)
{
    const double cx = origin.minX() + origin.width / 2.0;
    const double cy = origin.minY() + origin.height / 2.0;
    return origin.applying(AffineTransform::translation(-cx, -cy))
        .applying(AffineTransform::scale(s, s))
        .applying(AffineTransform::translation(cx, cy));
}

} // namespace

void AudioUnitViewController::onPinchGesture(GestureState state, double scale)
{
    if (!isSizeable)
        return;
    // Touches are unlocked on every pinch event while sizing is allowed, even when there is no
    // view to scale.
    touchesLocked = false;
    if (!currentView)
        return;
    switch (state)
    {
    case GestureRecognizerState::began:
        lockAutoLayout_ = true;
        controlFrame_ = currentView->frame();
        break;
    case GestureRecognizerState::changed:
    {
        // The pinch scale is cumulative since began, so it scales the frame saved at began.
        // Example: a began width of 200 and scale 0.5 gives 100, which is refused, so the last
        // accepted frame stays.
        const Rect candidate = scaledAboutCentre(controlFrame_, scale);
        if (candidate.width >= 128.0 && candidate.width <= 2048.0)
            currentView->setFrame(candidate);
        break;
    }
    case GestureRecognizerState::ended:
        lockAutoLayout_ = false;
        controlFrame_ = currentView->frame();
        break;
    case GestureRecognizerState::cancelled:
        lockAutoLayout_ = false;
        break;
    default:
        break;
    }
}

void AudioUnitViewController::onDoubleTapGesture()
{
    touchesLocked = false;
    if (!isViewLoaded())
        return;
    const Rect bounds = view()->bounds();
    // Re-fits the face with no inset. `lockAutoLayout_` is left as it is.
    resetpluginView(bounds.width, bounds.height, 0.0);
}

void AudioUnitViewController::onTapGesture()
{
    touchesLocked = false;
    if (currentView)
        controlFrame_ = currentView->frame();
}

void AudioUnitViewController::onlongPressGesture(GestureState state)
{
    if (state == GestureRecognizerState::began)
    {
        // Each missing outlet ends the handler at that step, leaving `touchesLocked` as it was.
        if (!contrastButton)
            return;
        contrastButton->setHidden(!contrastButton->isHidden());
        if (!freezeButton)
            return;
        // The freeze button follows the contrast button's visibility. Hiding the contrast button
        // also hides the slider and unlocks touches, and showing it locks touches.
        freezeButton->setHidden(contrastButton->isHidden());
        if (contrastButton->isHidden())
        {
            if (!brightnessSlider)
                return;
            brightnessSlider->setHidden(true);
            touchesLocked = false;
        }
        else
        {
            touchesLocked = true;
        }
    }
    else if (state == GestureRecognizerState::ended)
    {
        if (!contrastButton)
            return;
        contrastButton->setAlpha(1.0);
        touchesLocked = false;
    }
}

void AudioUnitViewController::onContrastButton(platform::ui::Button& sender)
{
    if (!brightnessSlider)
        return;
    brightnessSlider->setHidden(!brightnessSlider->isHidden());
    // The button dims to 0.5 while the slider is hidden; touches stay locked while the slider is
    // shown.
    if (brightnessSlider->isHidden())
    {
        sender.setAlpha(0.5);
        touchesLocked = false;
    }
    else
    {
        sender.setAlpha(1.0);
        touchesLocked = true;
    }
}

void AudioUnitViewController::onBrightnessSlider(const platform::ui::Slider& sender)
{
    // Set before the outlet checks. Each missing outlet stops the rest, so later views keep their
    // old contrast.
    touchesLocked = true;
    const float value = sender.value();
    if (!pluginFrame)
        return;
    pluginFrame->setContrast(value);
    pluginFrame->setNeedsDisplay();
    if (!mainView)
        return;
    mainView->setContrast(static_cast<double>(value));
    if (!displayView)
        return;
    displayView->setContrast(static_cast<double>(value));
}

void AudioUnitViewController::onFreezeButton(platform::ui::Button& sender)
{
    // With `isSizeable` false the pan and pinch handlers do nothing; the button shows full alpha
    // while sizing is frozen.
    isSizeable = !isSizeable;
    sender.setAlpha(isSizeable ? 0.5 : 1.0);
}

void AudioUnitViewController::doTranslationTransform(platform::ui::View& view, const Rect& origin,
                                                     Point position)
{
    view.setFrame(origin.applying(AffineTransform::translation(position.x, position.y)));
    view.setNeedsDisplay();
}

void AudioUnitViewController::doScalingTransform(platform::ui::View& view, const Rect& origin, double scaling)
{
    const Rect candidate = scaledAboutCentre(origin, scaling);
    // Accepts widths from 256, where the pinch handler accepts widths from 128.
    if (candidate.width >= 256.0 && candidate.width <= 2048.0)
    {
        view.setFrame(candidate);
        view.setNeedsDisplay();
    }
}
