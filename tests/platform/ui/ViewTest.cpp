/*
 * Tests the view tree: geometry that ties frame, bounds, centre and transform together, subview
 * bookkeeping and point conversion, hit testing, autoresizing masks and constraints, the ordered
 * layout pass, and drawing. Each test builds a small tree by hand and checks exact rectangles, so
 * every expected value can be traced from the frames given. The display tests read back recorded
 * paint operations or pixels rather than the views' own state.
 */
#include "platform/ui/View.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/RecordingContext.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace platform::ui;
using Kind = RecordingContext::Operation::Kind;

namespace
{

std::shared_ptr<View> makeView(const Rect& frame)
{
    return std::make_shared<View>(frame);
}

TEST(ViewGeometry, FrameBoundsAndCentreShareOneSize)
{
    // Frame (10, 20, 100, 50) gives centre (10 + 50, 20 + 25) = (60, 45). Widening the bounds to
    // 200 keeps that centre, so the frame's x becomes 60 - 100 = -40. Moving the centre to (0, 0)
    // then gives x = -100 and y = -25.
    auto view = makeView({10, 20, 100, 50});
    EXPECT_EQ(view->bounds(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(view->center(), (Point{60, 45}));
    view->setBounds({5, 5, 200, 50}); // grows about the centre, scrolls the content by (5, 5)
    EXPECT_EQ(view->frame(), (Rect{-40, 20, 200, 50}));
    view->setCenter({0, 0});
    EXPECT_EQ(view->frame(), (Rect{-100, -25, 200, 50}));
    view->setFrame({0.1, 0.2, 0.3, 0.7});
    EXPECT_EQ(view->frame(), (Rect{0.1, 0.2, 0.3, 0.7})) << "no rounding through the centre";
}

TEST(ViewGeometry, ATransformTurnsTheFrameAboutItsCentre)
{
    auto view = makeView({0, 0, 100, 50});
    // Scaling by 2 about the centre (50, 25) makes the frame 200 x 100 starting at (50 - 100, 25 -
    // 50). The bounds keep the untransformed size, and the identity restores the old frame.
    view->setTransform(AffineTransform::scale(2.0, 2.0));
    EXPECT_EQ(view->frame(), (Rect{-50, -25, 200, 100}));
    EXPECT_EQ(view->bounds(), (Rect{0, 0, 100, 50}));
    view->setTransform(AffineTransform::identity());
    EXPECT_EQ(view->frame(), (Rect{0, 0, 100, 50}));
}

TEST(ViewTree, SubviewsKnowTheirSuperviewAndWindowAndCyclesAreRefused)
{
    auto window = std::make_shared<Window>(Rect{0, 0, 300, 200});
    auto a = makeView({10, 10, 100, 100});
    auto b = makeView({5, 5, 10, 10});
    // b's window stays null until a is attached to the window, after which the whole subtree
    // reports it. A window reports itself.
    a->addSubview(b);
    EXPECT_EQ(b->window(), nullptr);
    window->addSubview(a);
    EXPECT_EQ(b->window(), window.get());
    EXPECT_EQ(window->window(), window.get());
    b->addSubview(a); // would make a loop
    EXPECT_EQ(a->superview(), window.get());
    // Like the loop through b above, adding a to itself is ignored and leaves the tree unchanged.
    a->addSubview(a);
    EXPECT_EQ(a->subviews().size(), 1u);
    auto c = makeView({0, 0, 1, 1});
    a->insertSubview(c, 0);
    EXPECT_EQ(a->subviews().front(), c);
    // Re-adding an existing subview moves it to the end instead of duplicating it, so the count
    // stays 2.
    a->addSubview(c); // moves to the top
    EXPECT_EQ(a->subviews().back(), c);
    EXPECT_EQ(a->subviews().size(), 2u);
    // Detaching a clears the window for its whole subtree, b included.
    a->removeFromSuperview();
    EXPECT_EQ(b->window(), nullptr);
    EXPECT_EQ(a->superview(), nullptr);
}

TEST(ViewTree, PointsConvertBetweenViewsThroughOffsetsBoundsAndTransforms)
{
    auto window = std::make_shared<Window>(Rect{0, 0, 400, 400});
    auto outer = makeView({100, 50, 200, 200});
    auto inner = makeView({10, 20, 50, 50});
    window->addSubview(outer);
    outer->addSubview(inner);
    // Point (1, 2) in inner adds inner's origin (10, 20) to give (11, 22) in outer, then outer's
    // origin (100, 50) to give (111, 72). A null target means the root coordinates, here the
    // window's.
    EXPECT_EQ(inner->convertPointTo({1, 2}, nullptr), (Point{111, 72}));
    EXPECT_EQ(inner->convertPointTo({1, 2}, outer.get()), (Point{11, 22}));
    EXPECT_EQ(outer->convertPointFrom({111, 72}, nullptr), (Point{11, 22}));
    outer->setBounds({-10, 0, 200, 200}); // content scrolled right by 10
    EXPECT_EQ(inner->convertPointTo({1, 2}, nullptr), (Point{121, 72}));
    // With bounds origin (-10, 0), outer's bounds centre is (90, 100). The point (100, 100) lies
    // 10 to the right of it; doubled to 20 and added to the frame centre (200, 150), that gives
    // (220, 150). convertPointFrom inverts the same steps.
    outer->setTransform(AffineTransform::scale(2.0, 2.0)); // about outer's centre (200, 150)
    EXPECT_EQ(outer->convertPointTo({100, 100}, nullptr), (Point{220, 150}));
    EXPECT_EQ(outer->convertPointFrom({220, 150}, nullptr), (Point{100, 100}));
}

TEST(ViewHitTest, FindsTheDeepestTopmostInteractiveViewWithHalfOpenEdges)
{
    auto root = makeView({0, 0, 300, 300});
    auto left = makeView({0, 0, 100, 100});
    auto over = makeView({50, 0, 100, 100});
    auto child = makeView({10, 10, 20, 20});
    root->addSubview(left);
    root->addSubview(over);
    left->addSubview(child);
    struct Case
    {
        Point p;
        View* expected;
    };
    // left and over overlap on x 50 to 100, and over was added later, so it wins there. Edges are
    // half-open: child covers x from 10 up to but not including 30, and root covers 0 up to 300,
    // which is why (300, 10) finds nothing.
    const Case cases[] = {
        {{15, 15}, child.get()}, {{30, 30}, left.get()}, // (30, 30) is child's right/bottom edge: outside it
        {{60, 60}, over.get()},  {{10, 10}, child.get()}, {{100, 50}, over.get()},
        {{150, 50}, root.get()}, {{300, 10}, nullptr},    {{-1, 10}, nullptr},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(root->hitTest(c.p), c.expected) << c.p.x << "," << c.p.y;
    }
    // A view with interaction turned off is skipped, and the search falls through to the view
    // beneath it.
    over->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({60, 60}), left.get());
    child->setTransform(AffineTransform::scale(2.0, 2.0)); // now covers (0, 0)-(40, 40) of left
    EXPECT_EQ(root->hitTest({35, 35}), child.get());
    // Hiding left also hides child, so the point falls through to root.
    left->setHidden(true);
    EXPECT_EQ(root->hitTest({15, 15}), root.get());
}

TEST(ViewLayout, AutoresizingMasksShareTheSuperviewsChange)
{
    auto parent = makeView({0, 0, 100, 100});
    auto fill = makeView({10, 10, 80, 80});
    fill->setAutoresizingMask(flexibleWidth | flexibleHeight);
    auto pinnedRight = makeView({70, 10, 20, 20});
    pinnedRight->setAutoresizingMask(flexibleLeftMargin);
    auto centred = makeView({40, 40, 20, 20});
    centred->setAutoresizingMask(flexibleLeftMargin | flexibleRightMargin | flexibleTopMargin |
                                 flexibleBottomMargin);
    auto fixed = makeView({10, 10, 20, 20});
    for (const auto& v : {fill, pinnedRight, centred, fixed})
    {
        parent->addSubview(v);
    }
    // The parent grows by (100, 50). fill takes the whole change in size: 180 x 130. pinnedRight
    // puts it all in its left margin: x = 70 + 100. centred splits it between both margins: x = 40
    // + 50 and y = 40 + 25. fixed has no mask and keeps its frame.
    parent->setFrame({0, 0, 200, 150});
    EXPECT_EQ(fill->frame(), (Rect{10, 10, 180, 130}));
    EXPECT_EQ(pinnedRight->frame(), (Rect{170, 10, 20, 20}));
    EXPECT_EQ(centred->frame(), (Rect{90, 65, 20, 20}));
    EXPECT_EQ(fixed->frame(), (Rect{10, 10, 20, 20}));
}

TEST(ViewLayout, ConstraintsToTheSuperviewPlaceTheSubviewAtEachLayoutPass)
{
    auto parent = makeView({0, 0, 300, 200});
    auto child = makeView({1, 2, 3, 4});
    parent->addSubview(child);
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        child->leadingAnchor().constraintEqualToAnchor(parent->leadingAnchor(), 10),
        child->trailingAnchor().constraintEqualToAnchor(parent->trailingAnchor(), -10),
        child->centerYAnchor().constraintEqualToAnchor(parent->centerYAnchor()),
        child->heightAnchor().constraintEqualToAnchor(parent->heightAnchor(), -100),
    });
    // The four constraints are stored on the superview, not on the child.
    EXPECT_EQ(parent->constraints().size(), 4u);
    EXPECT_EQ(child->frame(), (Rect{1, 2, 3, 4})) << "nothing moves before the layout pass";
    // At 300 x 200 this gives x = 10, width = 300 - 10 - 10 = 280, height = 200 - 100 = 100, and
    // top = 100 - 50 = 50. At 400 x 300 the same rules give width 380, height 200 and top 150 -
    // 100 = 50.
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), (Rect{10, 50, 280, 100}));
    parent->setFrame({0, 0, 400, 300});
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), (Rect{10, 50, 380, 200}));
    // Index 0 holds the leading constraint, the first one activated. Moving it to 30 narrows the
    // width to 400 - 30 - 10 = 360 because the trailing edge stays put.
    parent->constraints()[0]->setConstant(30);
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), (Rect{30, 50, 360, 200}));

    auto stranger = makeView({0, 0, 10, 10});
    auto refused = child->topAnchor().constraintEqualToAnchor(stranger->topAnchor());
    refused->setActive(true);
    EXPECT_FALSE(refused->isActive()) << "only a view and its superview";
    // Removing child from parent drops the constraints parent held, all four of which involve
    // child.
    child->removeFromSuperview();
    EXPECT_TRUE(parent->constraints().empty());
}

TEST(ViewLayout, TheLayoutPassRunsParentsFirstAndTellsTheController)
{
    std::vector<std::string> log;
    class Logging : public View
    {
    public:
        Logging(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
        // Logs its name each time the layout pass reaches this view, then keeps the base
        // behaviour.
        void layoutSubviews() override
        {
            log.push_back(name);
            View::layoutSubviews();
        }
        std::string name;
        std::vector<std::string>& log;
    };
    class Controller : public ViewController
    {
    public:
        explicit Controller(std::vector<std::string>& l) : log(l) {}
        // Installs a Logging root so the controller's will and did hooks can be seen around the
        // root's own layout.
        void loadView() override { setView(std::make_shared<Logging>("root", log)); }
        void viewWillLayoutSubviews() override { log.push_back("will"); }
        void viewDidLayoutSubviews() override { log.push_back("did"); }
        std::vector<std::string>& log;
    };
    auto controller = std::make_shared<Controller>(log);
    auto child = std::make_shared<Logging>("child", log);
    controller->view()->addSubview(child);
    controller->view()->layoutIfNeeded();
    // The controller's hooks wrap the root's layoutSubviews, and the child runs after its parent.
    // A second pass with nothing marked does nothing, and marking only child lays out only child.
    EXPECT_EQ(log, (std::vector<std::string>{"will", "root", "did", "child"}));
    log.clear();
    controller->view()->layoutIfNeeded();
    EXPECT_TRUE(log.empty()) << "nothing marked, nothing laid out";
    child->setNeedsLayout();
    controller->view()->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"child"}));
}

// A view that fills its bounds with a colour in draw().
class Swatch : public View
{
public:
    Swatch(const Rect& frame, Color color) : View(frame), color_(color) {}
    // Expects a current context and the whole bounds as the rect. It then leaves a saved state and
    // a large translation behind; the state depth of 0 and b's device bounds in the display test
    // show the pass undoes both before the next view.
    void draw(const Rect& rect) override
    {
        GraphicsContext* context = GraphicsContext::current();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(rect, bounds());
        context->fillRect(rect, color_);
        context->saveGState(); // forgotten restore: must not leak into the siblings
        context->translate(1000, 1000);
    }

private:
    Color color_;
};

TEST(ViewDisplay, RenderDrawsVisibleViewsInOrderUnderTheirPositionAlphaAndClip)
{
    auto window = std::make_shared<Window>(Rect{0, 0, 300, 200});
    auto a = std::make_shared<Swatch>(Rect{10, 20, 100, 50}, Color::rgba(1, 0, 0));
    auto b = std::make_shared<Swatch>(Rect{5, 5, 10, 10}, Color::rgba(0, 1, 0));
    auto hidden = std::make_shared<Swatch>(Rect{0, 0, 10, 10}, Color::rgba(0, 0, 1));
    auto faded = std::make_shared<Swatch>(Rect{200, 0, 10, 10}, Color::white(1));
    window->addSubview(a);
    a->addSubview(b);
    window->addSubview(hidden);
    window->addSubview(faded);
    hidden->setHidden(true);
    faded->setAlpha(0.5);
    a->setClipsToBounds(true);
    a->setBackgroundColor(Color::white(0.5));
    // Adding views leaves the window needing a display pass; display clears that flag and b's own
    // flag.
    EXPECT_TRUE(window->needsDisplayPass());
    RecordingContext context;
    window->display(context);
    EXPECT_FALSE(window->needsDisplayPass());
    EXPECT_FALSE(b->needsDisplay());
    EXPECT_EQ(context.stateDepth(), 0u);

    const auto paints = context.paintOperations();
    // Four paints are recorded: a's background, a's fill, b, and faded. hidden is skipped, and the
    // window has no background colour, so it paints nothing. b's device rectangle is a's origin
    // (10, 20) plus its own (5, 5), clipped to a's frame because a clips to its bounds.
    ASSERT_EQ(paints.size(), 4u);
    EXPECT_EQ(paints[0].color, Color::white(0.5)); // a's background, then a, then b
    EXPECT_EQ(paints[0].deviceBounds(), (Rect{10, 20, 100, 50}));
    EXPECT_EQ(paints[1].color, Color::rgba(1, 0, 0));
    EXPECT_EQ(paints[2].color, Color::rgba(0, 1, 0));
    EXPECT_EQ(paints[2].deviceBounds(), (Rect{15, 25, 10, 10}));
    EXPECT_EQ(paints[2].clip, (Rect{10, 20, 100, 50}));
    EXPECT_EQ(paints[3].deviceBounds(), (Rect{200, 0, 10, 10}));
    // faded's alpha must show up as a layer whose end carries 0.5.
    bool layerClosed = false;
    for (const auto& op : context.operations())
    {
        layerClosed = layerClosed || (op.kind == Kind::endLayer && op.alpha == 0.5);
    }
    EXPECT_TRUE(layerClosed) << "alpha 0.5 is one transparency layer";

    // Marking a nested view again sets the window's pass flag.
    b->setNeedsDisplay();
    EXPECT_TRUE(window->needsDisplayPass());
}

} // namespace

namespace
{

TEST(ViewDisplay, AWindowPaintsIntoAnImageSurface)
{
    auto window = std::make_shared<Window>(Rect{0, 0, 64, 48});
    window->setBackgroundColor(Color::white(1.0));
    auto red = std::make_shared<View>(Rect{8, 8, 16, 16});
    red->setBackgroundColor(Color::rgba(1, 0, 0));
    auto faded = std::make_shared<View>(Rect{32, 8, 16, 16});
    faded->setBackgroundColor(Color::rgba(0, 0, 1));
    faded->setAlpha(0.5);
    auto picture = std::make_shared<ImageView>(Rect{8, 32, 6, 4}); // a 3 x 2 image drawn twice as large
    auto pixels = std::make_shared<Image>(3, 2);
    for (uint32_t i = 0; i < 6; ++i)
    {
        pixels->pixels()[i * 4 + 1] = 255; // opaque green
        pixels->pixels()[i * 4 + 3] = 255;
    }
    picture->setImage(pixels);
    for (const auto& v : std::vector<std::shared_ptr<View>>{red, faded, picture})
    {
        window->addSubview(v);
    }
    ImageSurface surface(64, 48);
    {
        // The context lives in its own block, so it is destroyed before the surface is read and
        // written out.
        CairoContext context(surface);
        window->runPasses(context);
    }
    EXPECT_EQ(surface.pixel(2, 2), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(surface.pixel(16, 16), (Rgba8{255, 0, 0, 255}));
    // faded is blue at alpha 0.5 over white, so red falls to about 255 x 0.5 = 128 and blue stays
    // 255. The tolerances allow for rounding.
    const Rgba8 blend = surface.pixel(40, 16);
    EXPECT_NEAR(blend.r, 128, 2);
    EXPECT_NEAR(blend.b, 255, 1);
    // Pixel (10, 33) lies inside the first image pixel, scaled to the 2 x 2 block at (8, 32).
    EXPECT_EQ(surface.pixel(10, 33).g, 255);
    EXPECT_EQ(surface.pixel(10, 33).r, 0);
    // The result is also saved as a PNG under YOX_TEST_OUTPUT_DIR, after creating that directory.
    const std::filesystem::path out = std::filesystem::path(YOX_TEST_OUTPUT_DIR) / "view_window.png";
    std::filesystem::create_directories(out.parent_path());
    EXPECT_TRUE(surface.writePng(out.string()));
}

} // namespace
