#include "interface/PluginStoryboard.h"

#include "interface/AudioUnitViewController.h"
#include "interface/ResizingBehavior.h"
#include "interface/YOXGateViewBase.h"
#include "platform/ui/GraphicsContext.h"

#include <functional>
#include <vector>

namespace
{

using namespace platform::ui;
using Controller = AudioUnitViewController;

constexpr uint32_t kFill = flexibleWidth | flexibleHeight;

// Every target the storyboard wires: while the controller lives, `handle` runs on it with the
// sender. The controller is held weakly, since it owns the views and recognisers holding the target.
template <class Sender, class Handle>
std::function<void(Sender&)> targetOn(const std::weak_ptr<Controller>& controller, Handle handle)
{
    return [controller, handle](Sender& sender)
    {
        if (const auto strong = controller.lock())
            handle(*strong, sender);
    };
}

// Where the appearance controls sit on the face's design canvas: side by side in the free band
// between the meter's base line and the title, clear of every part of the face, also of the knobs
// and buttons grown while touched. Their titles are sized on the canvas too, so that the row keeps
// its proportions at every size of the face.
constexpr Rect kContrastButtonOnCanvas{154.0, 243.0, 64.0, 28.0};
constexpr Rect kFreezeButtonOnCanvas{222.0, 243.0, 50.0, 28.0};
constexpr Rect kBrightnessSliderOnCanvas{276.0, 243.0, 82.0, 28.0};
constexpr double kTitleSizeOnCanvas = 11.0;
// White titles on an opaque dark backing: at least 4.5:1 whatever grey the face is set to, also
// at the buttons' half alpha (which fades the title, not the backing: see ControlBacking).
const Color kControlBacking = Color::white(0.08);
const Color kControlTitle = Color::white(1.0);

// The backing of a button of the appearance panel, a view of its own just behind it in its frame:
// filled while the button shows, nothing while it is hidden, and never in the way of a touch.
// The button's alpha, which shows its state, then fades only the title over a backing that stays
// whole (a backing inside the button would fade towards the face's grey with it).
class ControlBacking : public View
{
public:
    explicit ControlBacking(std::weak_ptr<View> control) : control_(std::move(control))
    {
        setUserInteractionEnabled(false);
    }

    void draw(const Rect&) override
    {
        const std::shared_ptr<View> control = control_.lock();
        if (GraphicsContext* ctx = GraphicsContext::current();
            ctx != nullptr && control && !control->isHidden())
            ctx->fillRect(bounds(), kControlBacking);
    }

private:
    std::weak_ptr<View> control_;
};

// The face's container: whenever its size changes it places the appearance controls on the
// design canvas fitted into its bounds as the face is (and sizes the buttons' titles), so that
// they move and scale with the face.
class FaceContainerView : public View
{
public:
    using View::View;

    void placeOnCanvas(std::shared_ptr<View> view, const Rect& onCanvas)
    {
        placed_.push_back({std::move(view), onCanvas});
        setNeedsLayout();
    }

    void layoutSubviews() override
    {
        View::layoutSubviews();
        const Rect fitted = apply(ResizingBehavior0::aspectFit, YOXGateViewBase::canvas, bounds());
        const double scaleX = fitted.width / YOXGateViewBase::canvas.width;
        const double scaleY = fitted.height / YOXGateViewBase::canvas.height;
        for (const Placed& placed : placed_)
        {
            placed.view->setFrame(Rect{fitted.minX() + placed.onCanvas.x * scaleX,
                                       fitted.minY() + placed.onCanvas.y * scaleY,
                                       placed.onCanvas.width * scaleX, placed.onCanvas.height * scaleY});
            if (auto* titled = dynamic_cast<Button*>(placed.view.get()); titled && scaleY > 0.0)
                titled->setFont(Font::boldSystemFont(kTitleSizeOnCanvas * scaleY));
        }
    }

private:
    struct Placed
    {
        std::shared_ptr<View> view; // a button's title is sized with the face too
        Rect onCanvas;
    };
    std::vector<Placed> placed_;
};

// The root view, black, following its superview's size.
std::shared_ptr<View> addRootView(Controller& controller)
{
    auto root =
        View::create<View>(Rect{0.0, 0.0, PluginStoryboard::kInitialWidth, PluginStoryboard::kInitialHeight});
    root->setBackgroundColor(Color::black());
    root->setAutoresizingMask(kFill);
    controller.setView(root);
    return root;
}

// The face's container (hidden until viewDidLoad) with the frame, the gate face and the dynamics
// display filling it, the display over the face and taking no touches.
std::shared_ptr<FaceContainerView> addFace(Controller& controller, View& root)
{
    const Rect inside{0.0, 0.0, PluginStoryboard::kInitialWidth, PluginStoryboard::kInitialHeight};
    auto container = View::create<FaceContainerView>(inside);
    controller.pluginView = container;
    controller.pluginView->setHidden(true);
    root.addSubview(controller.pluginView);
    controller.pluginFrame = View::create<PluginFrameEx>(inside);
    controller.mainView = View::create<YOXGateView>(inside);
    controller.displayView = View::create<YOXDynamicsDisplayView>(inside);
    controller.displayView->setUserInteractionEnabled(false);
    for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{
             controller.pluginFrame, controller.mainView, controller.displayView})
    {
        view->setAutoresizingMask(kFill);
        controller.pluginView->addSubview(view);
    }
    return container;
}

// The appearance controls, hidden until a long press shows them, over the face in its container.
void addAppearanceControls(Controller& controller, FaceContainerView& container)
{
    const auto button = [&container](const char* title, const Rect& onCanvas)
    {
        auto made = View::create<Button>();
        made->setTitle(title);
        made->setTitleColor(kControlTitle);
        made->setHidden(true);
        made->setAlpha(0.5);
        auto backing = View::create<ControlBacking>(made);
        container.addSubview(backing);
        container.placeOnCanvas(backing, onCanvas);
        container.addSubview(made);
        container.placeOnCanvas(made, onCanvas);
        return made;
    };
    controller.contrastButton = button("contrast", kContrastButtonOnCanvas);
    controller.freezeButton = button("freeze", kFreezeButtonOnCanvas);
    controller.brightnessSlider = View::create<Slider>();
    controller.brightnessSlider->setRange(0.0f, 1.0f);
    controller.brightnessSlider->setValue(PluginStoryboard::kInitialBrightness);
    controller.brightnessSlider->setBackgroundColor(kControlBacking);
    controller.brightnessSlider->setHidden(true);
    container.addSubview(controller.brightnessSlider);
    container.placeOnCanvas(controller.brightnessSlider, kBrightnessSliderOnCanvas);
}

// The information overlay (hidden, centred, taking no touches) and its message label.
void addInfoOverlay(Controller& controller, View& root)
{
    constexpr double width = PluginStoryboard::kInitialWidth;
    constexpr double height = PluginStoryboard::kInitialHeight;
    controller.infoView = View::create<View>(Rect{width / 2.0 - 160.0, height / 2.0 - 40.0, 320.0, 80.0});
    controller.infoView->setBackgroundColor(Color::white(0.15, 0.9));
    controller.infoView->setUserInteractionEnabled(false);
    controller.infoView->setHidden(true);
    controller.infoView->setAutoresizingMask(flexibleLeftMargin | flexibleRightMargin | flexibleTopMargin |
                                             flexibleBottomMargin);
    controller.infoMessage = View::create<Label>(Rect{10.0, 10.0, 300.0, 60.0});
    controller.infoMessage->setTextColor(Color::white(0.9));
    controller.infoMessage->setTextAlignment(TextAlignment::center);
    controller.infoMessage->setAutoresizingMask(kFill);
    controller.infoView->addSubview(controller.infoMessage);
    root.addSubview(controller.infoView);
}

// The five recognisers: double tap of two taps, tap of one, long press after 0.5 s.
void makeRecognizers(Controller& controller)
{
    controller.panGesture = std::make_shared<PanGestureRecognizer>();
    controller.pinchGesture = std::make_shared<PinchGestureRecognizer>();
    controller.doubleTapGesture = std::make_shared<TapGestureRecognizer>();
    controller.doubleTapGesture->setNumberOfTapsRequired(2);
    controller.tapGesture = std::make_shared<TapGestureRecognizer>();
    controller.longPressGesture = std::make_shared<LongPressGestureRecognizer>();
    controller.longPressGesture->setMinimumPressDuration(0.5);
}

// The eight actions: each control and recogniser sends to its handler.
void wireActions(Controller& controller)
{
    const std::weak_ptr<Controller> weak =
        std::static_pointer_cast<Controller>(controller.shared_from_this());
    controller.contrastButton->addTarget(
        targetOn<Control>(weak, [](Controller& c, Control& sender)
                          { c.onContrastButton(static_cast<Button&>(sender)); }),
        touchUpInside);
    controller.brightnessSlider->addTarget(
        targetOn<Control>(weak, [](Controller& c, Control& sender)
                          { c.onBrightnessSlider(static_cast<const Slider&>(sender)); }),
        valueChanged);
    controller.freezeButton->addTarget(targetOn<Control>(weak, [](Controller& c, Control& sender)
                                                         { c.onFreezeButton(static_cast<Button&>(sender)); }),
                                       touchUpInside);
    controller.panGesture->addTarget(
        targetOn<GestureRecognizer>(weak, [](Controller& c, GestureRecognizer& sender)
                                    { c.onPanGesture(static_cast<const PanGestureRecognizer&>(sender)); }));
    controller.pinchGesture->addTarget(targetOn<GestureRecognizer>(
        weak, [](Controller& c, GestureRecognizer& sender)
        { c.onPinchGesture(static_cast<const PinchGestureRecognizer&>(sender)); }));
    controller.doubleTapGesture->addTarget(
        targetOn<GestureRecognizer>(weak, [](Controller& c, GestureRecognizer&) { c.onDoubleTapGesture(); }));
    controller.tapGesture->addTarget(
        targetOn<GestureRecognizer>(weak, [](Controller& c, GestureRecognizer&) { c.onTapGesture(); }));
    controller.longPressGesture->addTarget(targetOn<GestureRecognizer>(
        weak, [](Controller& c, GestureRecognizer& sender) { c.onlongPressGesture(sender.state()); }));
}

// The recognisers watch the root view.
void attachRecognizers(Controller& controller, View& root)
{
    for (const std::shared_ptr<GestureRecognizer>& recognizer :
         std::initializer_list<std::shared_ptr<GestureRecognizer>>{
             controller.panGesture, controller.pinchGesture, controller.doubleTapGesture,
             controller.tapGesture, controller.longPressGesture})
        root.addGestureRecognizer(recognizer);
}

} // namespace

void PluginStoryboard::loadView(AudioUnitViewController& controller)
{
    const std::shared_ptr<View> root = addRootView(controller);
    const std::shared_ptr<FaceContainerView> face = addFace(controller, *root);
    addAppearanceControls(controller, *face);
    addInfoOverlay(controller, *root);
    makeRecognizers(controller);
    wireActions(controller);
    attachRecognizers(controller, *root);
}

std::vector<std::pair<std::string, bool>>
PluginStoryboard::outletConnections(const AudioUnitViewController& c)
{
    const std::array<bool, 14> connected{
        bool(c.pluginFrame),  bool(c.pluginView),      bool(c.displayView),    bool(c.mainView),
        bool(c.infoView),     bool(c.infoMessage),     bool(c.contrastButton), bool(c.brightnessSlider),
        bool(c.freezeButton), bool(c.panGesture),      bool(c.pinchGesture),   bool(c.doubleTapGesture),
        bool(c.tapGesture),   bool(c.longPressGesture)};
    std::vector<std::pair<std::string, bool>> result;
    for (std::size_t i = 0; i < outletNames.size(); ++i)
        result.emplace_back(outletNames[i], connected[i]);
    return result;
}

std::vector<std::pair<std::string, bool>>
PluginStoryboard::actionConnections(const AudioUnitViewController& c)
{
    const auto wiredTo = [&c](const GestureRecognizer* recognizer)
    {
        if (recognizer == nullptr || !c.isViewLoaded())
            return false;
        for (const auto& attached : const_cast<AudioUnitViewController&>(c).view()->gestureRecognizers())
            if (attached.get() == recognizer)
                return true;
        return false;
    };
    const std::array<bool, 8> wired{c.contrastButton && c.contrastButton->targetCount(touchUpInside) > 0,
                                    c.brightnessSlider && c.brightnessSlider->targetCount(valueChanged) > 0,
                                    c.freezeButton && c.freezeButton->targetCount(touchUpInside) > 0,
                                    wiredTo(c.panGesture.get()),
                                    wiredTo(c.pinchGesture.get()),
                                    wiredTo(c.doubleTapGesture.get()),
                                    wiredTo(c.tapGesture.get()),
                                    wiredTo(c.longPressGesture.get())};
    std::vector<std::pair<std::string, bool>> result;
    for (std::size_t i = 0; i < actionNames.size(); ++i)
        result.emplace_back(actionNames[i], wired[i]);
    return result;
}
