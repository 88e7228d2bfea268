#include "interface/PluginStoryboard.h"

#include "interface/ResizingBehavior.h"
#include "interface/YOXGateViewBase.h"
#include "platform/ui/GraphicsContext.h"

#include <functional>
#include <vector>

namespace
{

using namespace platform::ui;

constexpr uint32_t kFill = flexibleWidth | flexibleHeight;

// Every target the storyboard wires: while the receiver lives, `handle` runs on it with the
// sender. The receiver is held weakly, since it owns the views and recognisers holding the target.
template <class Sender, class Handle>
std::function<void(Sender&)> targetOn(const std::weak_ptr<PluginActions>& actions, Handle handle)
{
    return [actions, handle](Sender& sender)
    {
        if (const auto strong = actions.lock())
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
std::shared_ptr<View> makeRootView()
{
    auto root =
        View::create<View>(Rect{0.0, 0.0, PluginStoryboard::kInitialWidth, PluginStoryboard::kInitialHeight});
    root->setBackgroundColor(Color::black());
    root->setAutoresizingMask(kFill);
    return root;
}

// The face's container (hidden until viewDidLoad) with the frame, the gate face and the dynamics
// display filling it, the display over the face and taking no touches.
std::shared_ptr<FaceContainerView> addFace(PluginOutlets& outlets, View& root)
{
    const Rect inside{0.0, 0.0, PluginStoryboard::kInitialWidth, PluginStoryboard::kInitialHeight};
    auto container = View::create<FaceContainerView>(inside);
    outlets.pluginView = container;
    outlets.pluginView->setHidden(true);
    root.addSubview(outlets.pluginView);
    outlets.pluginFrame = View::create<PluginFrameEx>(inside);
    outlets.mainView = View::create<YOXGateView>(inside);
    outlets.displayView = View::create<YOXDynamicsDisplayView>(inside);
    outlets.displayView->setUserInteractionEnabled(false);
    for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{
             outlets.pluginFrame, outlets.mainView, outlets.displayView})
    {
        view->setAutoresizingMask(kFill);
        outlets.pluginView->addSubview(view);
    }
    return container;
}

// The appearance controls, hidden until a long press shows them, over the face in its container.
void addAppearanceControls(PluginOutlets& outlets, FaceContainerView& container)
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
    outlets.contrastButton = button("contrast", kContrastButtonOnCanvas);
    outlets.freezeButton = button("freeze", kFreezeButtonOnCanvas);
    outlets.brightnessSlider = View::create<Slider>();
    outlets.brightnessSlider->setRange(0.0f, 1.0f);
    outlets.brightnessSlider->setValue(PluginStoryboard::kInitialBrightness);
    outlets.brightnessSlider->setBackgroundColor(kControlBacking);
    outlets.brightnessSlider->setHidden(true);
    container.addSubview(outlets.brightnessSlider);
    container.placeOnCanvas(outlets.brightnessSlider, kBrightnessSliderOnCanvas);
}

// The information overlay (hidden, centred, taking no touches) and its message label.
void addInfoOverlay(PluginOutlets& outlets, View& root)
{
    constexpr double width = PluginStoryboard::kInitialWidth;
    constexpr double height = PluginStoryboard::kInitialHeight;
    outlets.infoView = View::create<View>(Rect{width / 2.0 - 160.0, height / 2.0 - 40.0, 320.0, 80.0});
    outlets.infoView->setBackgroundColor(Color::white(0.15, 0.9));
    outlets.infoView->setUserInteractionEnabled(false);
    outlets.infoView->setHidden(true);
    outlets.infoView->setAutoresizingMask(flexibleLeftMargin | flexibleRightMargin | flexibleTopMargin |
                                          flexibleBottomMargin);
    outlets.infoMessage = View::create<Label>(Rect{10.0, 10.0, 300.0, 60.0});
    outlets.infoMessage->setTextColor(Color::white(0.9));
    outlets.infoMessage->setTextAlignment(TextAlignment::center);
    outlets.infoMessage->setAutoresizingMask(kFill);
    outlets.infoView->addSubview(outlets.infoMessage);
    root.addSubview(outlets.infoView);
}

// The five recognisers: double tap of two taps, tap of one, long press after 0.5 s.
void makeRecognizers(PluginOutlets& outlets)
{
    outlets.panGesture = std::make_shared<PanGestureRecognizer>();
    outlets.pinchGesture = std::make_shared<PinchGestureRecognizer>();
    outlets.doubleTapGesture = std::make_shared<TapGestureRecognizer>();
    outlets.doubleTapGesture->setNumberOfTapsRequired(2);
    outlets.tapGesture = std::make_shared<TapGestureRecognizer>();
    outlets.longPressGesture = std::make_shared<LongPressGestureRecognizer>();
    outlets.longPressGesture->setMinimumPressDuration(0.5);
}

// The eight actions: each control and recogniser sends to its handler.
void wireActions(const PluginOutlets& outlets, const std::weak_ptr<PluginActions>& actions)
{
    using Actions = PluginActions;
    outlets.contrastButton->addTarget(
        targetOn<Control>(actions, [](Actions& a, Control& sender)
                          { a.onContrastButton(static_cast<Button&>(sender)); }),
        touchUpInside);
    outlets.brightnessSlider->addTarget(
        targetOn<Control>(actions, [](Actions& a, Control& sender)
                          { a.onBrightnessSlider(static_cast<const Slider&>(sender)); }),
        valueChanged);
    outlets.freezeButton->addTarget(targetOn<Control>(actions, [](Actions& a, Control& sender)
                                                      { a.onFreezeButton(static_cast<Button&>(sender)); }),
                                    touchUpInside);
    outlets.panGesture->addTarget(
        targetOn<GestureRecognizer>(actions, [](Actions& a, GestureRecognizer& sender)
                                    { a.onPanGesture(static_cast<const PanGestureRecognizer&>(sender)); }));
    outlets.pinchGesture->addTarget(targetOn<GestureRecognizer>(
        actions, [](Actions& a, GestureRecognizer& sender)
        { a.onPinchGesture(static_cast<const PinchGestureRecognizer&>(sender)); }));
    outlets.doubleTapGesture->addTarget(
        targetOn<GestureRecognizer>(actions, [](Actions& a, GestureRecognizer&) { a.onDoubleTapGesture(); }));
    outlets.tapGesture->addTarget(
        targetOn<GestureRecognizer>(actions, [](Actions& a, GestureRecognizer&) { a.onTapGesture(); }));
    outlets.longPressGesture->addTarget(targetOn<GestureRecognizer>(
        actions, [](Actions& a, GestureRecognizer& sender) { a.onlongPressGesture(sender.state()); }));
}

// The recognisers watch the root view.
void attachRecognizers(const PluginOutlets& outlets, View& root)
{
    for (const std::shared_ptr<GestureRecognizer>& recognizer :
         std::initializer_list<std::shared_ptr<GestureRecognizer>>{
             outlets.panGesture, outlets.pinchGesture, outlets.doubleTapGesture, outlets.tapGesture,
             outlets.longPressGesture})
        root.addGestureRecognizer(recognizer);
}

} // namespace

std::shared_ptr<View> PluginStoryboard::makeView(PluginOutlets& outlets,
                                                 const std::weak_ptr<PluginActions>& actions)
{
    const std::shared_ptr<View> root = makeRootView();
    const std::shared_ptr<FaceContainerView> face = addFace(outlets, *root);
    addAppearanceControls(outlets, *face);
    addInfoOverlay(outlets, *root);
    makeRecognizers(outlets);
    wireActions(outlets, actions);
    attachRecognizers(outlets, *root);
    return root;
}

std::vector<std::pair<std::string, bool>> PluginStoryboard::outletConnections(const PluginOutlets& o)
{
    const std::array<bool, 14> connected{
        bool(o.pluginFrame),  bool(o.pluginView),      bool(o.displayView),    bool(o.mainView),
        bool(o.infoView),     bool(o.infoMessage),     bool(o.contrastButton), bool(o.brightnessSlider),
        bool(o.freezeButton), bool(o.panGesture),      bool(o.pinchGesture),   bool(o.doubleTapGesture),
        bool(o.tapGesture),   bool(o.longPressGesture)};
    std::vector<std::pair<std::string, bool>> result;
    for (std::size_t i = 0; i < outletNames.size(); ++i)
        result.emplace_back(outletNames[i], connected[i]);
    return result;
}

std::vector<std::pair<std::string, bool>> PluginStoryboard::actionConnections(const PluginOutlets& o,
                                                                              const View* root)
{
    const auto wiredTo = [root](const GestureRecognizer* recognizer)
    { return recognizer != nullptr && root != nullptr && recognizer->view() == root; };
    const std::array<bool, 8> wired{o.contrastButton && o.contrastButton->targetCount(touchUpInside) > 0,
                                    o.brightnessSlider && o.brightnessSlider->targetCount(valueChanged) > 0,
                                    o.freezeButton && o.freezeButton->targetCount(touchUpInside) > 0,
                                    wiredTo(o.panGesture.get()),
                                    wiredTo(o.pinchGesture.get()),
                                    wiredTo(o.doubleTapGesture.get()),
                                    wiredTo(o.tapGesture.get()),
                                    wiredTo(o.longPressGesture.get())};
    std::vector<std::pair<std::string, bool>> result;
    for (std::size_t i = 0; i < actionNames.size(); ++i)
        result.emplace_back(actionNames[i], wired[i]);
    return result;
}
