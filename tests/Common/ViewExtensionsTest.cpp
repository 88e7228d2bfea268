/*
 * Checks three helpers from the common extensions. It covers what uniqueName returns and that each
 * result is fresh, which constraints pinToSuperviewEdges adds and the layout they produce, and
 * that the color component accessors return stored values as they are.
 */
#include "Common/Extensions.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using platform::ui::LayoutAttribute;
using platform::ui::Rect;
using platform::ui::View;

namespace
{

TEST(UniqueName, IsThePrefixADashAndAFreshIdentifier)
{
    // With no prefix the result is only the fresh identifier, so it must not begin with the dash
    // separator.
    const std::string bare = uniqueName(std::nullopt);
    EXPECT_FALSE(bare.empty());
    EXPECT_NE(bare.front(), '-');
    // An empty prefix that is present still gets the dash, which tells it apart from the nullopt
    // case above.
    const std::string empty = uniqueName(std::string_view());
    EXPECT_EQ(empty.front(), '-');
    EXPECT_GT(empty.size(), 1u);
    const std::string named = uniqueName("Preset");
    // rfind with position 0 only tests whether the string begins with "Preset-".
    EXPECT_EQ(named.rfind("Preset-", 0), 0u);

    std::set<std::string> seen;
    // Ten thousand calls must give ten thousand distinct strings, because the set keeps only one
    // copy of any duplicate.
    for (int i = 0; i < 10000; ++i)
    {
        seen.insert(uniqueName(std::nullopt));
    }
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(PinToSuperviewEdges, WithoutASuperviewChangesNothing)
{
    auto view = std::make_shared<View>(Rect{1, 2, 3, 4});
    // With no superview the call must leave both the autoresizing flag and the frame untouched.
    pinToSuperviewEdges(*view);
    EXPECT_TRUE(view->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(view->frame(), (Rect{1, 2, 3, 4}));
}

TEST(PinToSuperviewEdges, ActivatesFourEdgeEqualitiesAndTheViewFillsItsSuperview)
{
    auto container = std::make_shared<View>(Rect{50, 60, 300, 200});
    auto view = std::make_shared<View>(Rect{1, 2, 3, 4});
    container->addSubview(view);
    pinToSuperviewEdges(*view);
    EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
    const auto& constraints = container->constraints();
    ASSERT_EQ(constraints.size(), 4u);
    // The four constraints must appear in exactly this order, and each pairs the same attribute on
    // the view and the container with constant 0.
    const LayoutAttribute order[] = {LayoutAttribute::top, LayoutAttribute::leading, LayoutAttribute::bottom,
                                     LayoutAttribute::trailing};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(constraints[i]->isActive());
        EXPECT_EQ(constraints[i]->firstItem(), view.get());
        EXPECT_EQ(constraints[i]->secondItem(), container.get());
        EXPECT_EQ(constraints[i]->firstAttribute(), order[i]);
        EXPECT_EQ(constraints[i]->secondAttribute(), order[i]);
        EXPECT_EQ(constraints[i]->constant(), 0.0);
    }
    container->layoutIfNeeded();
    // After layout the view's frame equals the container's bounds, with origin 0,0, not the
    // container's frame at 50,60.
    EXPECT_EQ(view->frame(), container->bounds());
    // Resizing the container and laying out again shows that the constraints keep the view filling
    // it.
    container->setFrame({0, 0, 640, 480});
    container->layoutIfNeeded();
    EXPECT_EQ(view->frame(), (Rect{0, 0, 640, 480}));
}

TEST(ColorComponents, ComeBackAsStored)
{
    const platform::ui::Color red = platform::ui::Color::rgba(1, 0, 0, 1);
    EXPECT_EQ(redValue(red), 1.0);
    EXPECT_EQ(greenValue(red), 0.0);
    EXPECT_EQ(blueValue(red), 0.0);
    EXPECT_EQ(alphaValue(red), 1.0);
    // Values outside 0 to 1, such as 1.5, must come back unchanged, so the accessors neither clamp
    // nor round.
    const platform::ui::Color odd = platform::ui::Color::rgba(0.1, 0.753, 1.5, 0.2);
    EXPECT_EQ(greenValue(odd), 0.753);
    EXPECT_EQ(blueValue(odd), 1.5);
    EXPECT_EQ(alphaValue(odd), 0.2);
}

} // namespace
