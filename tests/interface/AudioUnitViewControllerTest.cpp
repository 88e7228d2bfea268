// The plug-in's view controller with the real audio unit: the two orders of factory call and view
// load, the face following the unit's parameters, the face's touches reaching the kernel, and the
// meter tick's guards.

#include "tests/interface/ControllerFixture.h"

#include <thread>

namespace
{

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::View;

class ControllerTest : public yoxtest::ControllerFixture
{
protected:
    // Reads each value from the unit's adapter instead of its parameter tree, so the assertions
    // see what actually reached the kernel and not only what the tree holds.
    float kernel(int32_t address) const
    {
        return controller->audioUnit()->adapter()->getParameterEx(address);
    }
};

// The unit is made first, so the controller has nothing to connect to until show() loads its view.
TEST_F(ControllerTest, FactoryBeforeViewConnectsWhenTheViewLoads)
{
    makeUnit();
    std::string text = lines();
    // Making the unit with no view loaded prints the didSet line once and warns once, and leaves
    // the controller unconnected with an empty parameter list.
    EXPECT_EQ(count(text, "AU Diagnostics: AUAudioUnit::didSet()\n"), 1);
    EXPECT_EQ(count(text, "AU Diagnostics: WARNING: Plugin view is not loaded.\n"), 1);
    EXPECT_TRUE(controller->parameters.empty());
    EXPECT_FALSE(controller->isConnected());

    // Loading the view here connects all 12 parameters and prints the connection line once.
    show();
    text = lines();
    EXPECT_TRUE(controller->isConnected());
    EXPECT_EQ(controller->parameters.size(), 12u);
    EXPECT_EQ(count(text, "AU Diagnostics: Connected parameters to the plugins interface.\n"), 1);
    // The face shows the unit's values: attack's default is 0.1.
    EXPECT_FLOAT_EQ(static_cast<float>(controller->mainView->baseClass().valueAttack), 0.1f);

    // lines() drains the main queue, and only after that does the face show the new threshold
    // value set through the tree.
    controller->audioUnit()->parameterTree()->parameterWithAddress(2)->setValue(0.3f);
    lines();
    EXPECT_FLOAT_EQ(static_cast<float>(controller->mainView->baseClass().valueThreshold), 0.3f);
}

TEST_F(ControllerTest, ViewBeforeFactoryWarnsUntilTheUnitExists)
{
    // The view is loaded before any unit exists, so the controller warns that the plug-in is nil.
    show();
    std::string text = lines();
    EXPECT_EQ(count(text, "AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?).\n"), 1);
    // With ticks 0.04 apart, 0.121 seconds covers the ticks at 0.04, 0.08 and 0.12, and each of
    // them warns once.
    clock.advanceBy(0.04 * 3 + 0.001);
    EXPECT_EQ(count(lines(), "WARNING: The Audio unit is not initialized.\n"), 3);

    makeUnit();
    text = lines();
    EXPECT_EQ(count(text, "AU Diagnostics: We are about to connect the audio unit to its view controller.\n"),
              1);
    // Connecting reports each of the 12 addresses exactly once: 12 lines in all, and one for each
    // address from 0 to 11.
    EXPECT_EQ(count(text, "editor received parameter : address: "), 12);
    for (int address = 0; address < 12; ++address)
        EXPECT_EQ(count(text, "editor received parameter : address: " + std::to_string(address) + ", "), 1)
            << address;
    // Once the unit exists, further ticks over 0.2 seconds stop warning.
    clock.advanceBy(0.2);
    EXPECT_EQ(count(lines(), "WARNING: The Audio unit is not initialized."), 0);
}

TEST_F(ControllerTest, TheDumpAndConnectionLinesComeInOrder)
{
    show();
    lines();
    makeUnit();
    const std::string text = lines();
    const std::vector<std::string> inOrder{
        "AU Diagnostics: AUAudioUnit::didSet()",
        "AU Diagnostics: We are about to connect the audio unit to its view controller.",
        "Audio Unit's documents path is: " + documents.path().string(),
        "AU Diagnostics: Retriving parameters from the audio unit: \n",
        "ExtensionViewController: Extracting at the parameter tree: \n",
        "\tExtensionViewController: Folllowing AU parameter was found... ",
        "AU Diagnostics: Connected parameters to the plugins interface.",
        "editor received parameter : address: 0, value: 0.1"};
    // Each search starts just past the previous match, so a line that is missing or out of order
    // stops the test and names that line.
    std::size_t at = 0;
    for (const std::string& line : inOrder)
    {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found + line.size();
    }
}

// Each knob dragged up on the face changes exactly its own parameter in the kernel.
TEST_F(ControllerTest, EachKnobDragChangesExactlyItsParameter)
{
    makeUnit();
    show();
    lines();
    // The six knobs are addresses 0 to 5, each with its centre in design units. onFace turns that
    // centre into a window point.
    const struct
    {
        int32_t address;
        Point centre;
    } knobs[] = {{0, {84, 93}},  {1, {182, 93}}, {2, {329, 94}},
                 {3, {429, 94}}, {4, {84, 202}}, {5, {429, 207}}};
    for (const auto& knob : knobs)
    {
        // The kernel is snapshotted before each drag, so the effect of one drag is measured
        // against the state left by the knobs before it.
        std::array<float, 12> before{};
        for (int32_t a = 0; a < 12; ++a)
            before[static_cast<std::size_t>(a)] = kernel(a);
        const Point start = onFace(knob.centre);
        touch->down(start);
        touch->drag(start, {start.x, start.y - 40.0}, 4); // 20 design units up at scale 2: +0.05
        touch->up({start.x, start.y - 40.0});
        lines();
        for (int32_t a = 0; a < 12; ++a)
        {
            // The dragged parameter clamps at 1.0. A value of 0.98 would end at 1.0, not 1.03.
            // Every other address must stay as it was.
            const float expected = a == knob.address
                                       ? std::min(1.0f, before[static_cast<std::size_t>(a)] + 0.05f)
                                       : before[static_cast<std::size_t>(a)];
            EXPECT_NEAR(kernel(a), expected, 1e-6) << "knob " << knob.address << " address " << a;
        }
        // After the touch ends, the controller must have released its touch lock.
        EXPECT_FALSE(controller->touchesLocked);
    }
}

TEST_F(ControllerTest, BypassAndAuditionToggleInTheKernel)
{
    makeUnit();
    show();
    lines();
    // Address 7 is bypass and address 8 is audition. Each tap toggles its kernel value, from 0 to
    // 1 and back to 0.
    for (const auto& [address, centre] : {std::pair{7, Point{89, 284}}, std::pair{8, Point{425, 282}}})
    {
        touch->tap(onFace(centre));
        lines();
        EXPECT_EQ(kernel(address), 1.0f) << address;
        touch->tap(onFace(centre));
        lines();
        EXPECT_EQ(kernel(address), 0.0f) << address;
    }
}

TEST_F(ControllerTest, AutomationFromAnotherThreadReachesTheFaceAfterTheMainQueue)
{
    makeUnit();
    show();
    lines();
    const auto tree = controller->audioUnit()->parameterTree();
    // The setValue is made and joined on a foreign thread, so the face update has to travel
    // through the main queue.
    std::thread automation([&] { tree->parameterWithAddress(4)->setValue(0.875f); });
    automation.join();
    // Before any drain the face still shows the old gain of 0.5. The lines() call below drains the
    // queue, and only then does 0.875 appear.
    EXPECT_DOUBLE_EQ(controller->mainView->baseClass().valueGain, 0.5);
    EXPECT_EQ(count(lines(), "editor received parameter : address: 4, value: 0.875\n"), 1);
    EXPECT_DOUBLE_EQ(controller->mainView->baseClass().valueGain, 0.875);
}

// An edit equal to the unit's current value reaches the kernel but is not echoed.
TEST_F(ControllerTest, AnUnchangedEditIsNotEchoed)
{
    makeUnit();
    show();
    lines();
    // Writing the current value still reaches the kernel, but prints no echo line. A different
    // value, 0.25, does print one.
    controller->onYOXGateViewParameter(0, 0.1f); // attack's current value
    EXPECT_EQ(count(lines(), "editor received parameter"), 0);
    EXPECT_FLOAT_EQ(kernel(0), 0.1f);
    controller->onYOXGateViewParameter(0, 0.25f);
    EXPECT_EQ(count(lines(), "editor received parameter : address: 0, value: 0.25\n"), 1);
}

TEST_F(ControllerTest, StoringAgainReplacesTheObserverAndDestructionRemovesIt)
{
    makeUnit();
    show();
    const auto firstTree = controller->audioUnit()->parameterTree();
    // A second makeUnit replaces the unit. Edits made on the first unit's tree must no longer
    // reach the controller.
    makeUnit();
    lines();
    firstTree->parameterWithAddress(1)->setValue(0.9f);
    EXPECT_EQ(count(lines(), "editor received parameter"), 0);
    const auto tree = controller->audioUnit()->parameterTree();
    tree->parameterWithAddress(1)->setValue(0.9f);
    EXPECT_EQ(count(lines(), "editor received parameter : address: 1, value: 0.9\n"), 1);

    // The timer is held weakly so that the test can see whether it outlives the controller.
    const std::weak_ptr<platform::Timer> timer = controller->meterTimer();
    const auto unit = controller->audioUnit();
    // The window is detached and dropped before the controller, so the reset below releases the
    // controller's last reference held in the test.
    window->setRootViewController(nullptr);
    window.reset();
    controller.reset();
    // After destruction the meter timer is either freed or no longer valid.
    EXPECT_TRUE(timer.expired() || !timer.lock()->isValid());
    // An edit after destruction must print nothing from the controller's observer. That includes
    // the line logged when the observer finds the controller gone.
    tree->parameterWithAddress(1)->setValue(0.2f);
    EXPECT_EQ(count(lines(), "The strong self shit is nil"), 0);
    EXPECT_EQ(count(lines(), "editor received"), 0);
}

TEST_F(ControllerTest, TreeLevelAccess)
{
    // With no unit yet, getParameter returns 0 and prints nothing.
    EXPECT_EQ(controller->getParameter(3), 0.0f);
    EXPECT_EQ(lines(), "");
    makeUnit();
    show();
    lines();
    // Addresses outside 0 to 11, such as 12 or -1, log an error naming the address, for both reads
    // and writes.
    EXPECT_EQ(controller->getParameter(12), 0.0f);
    EXPECT_EQ(lines(), "AudioUnitViewController: ERROR: The parameter address 12 is not available.\n");
    controller->setParameter(-1, 0.5f);
    EXPECT_EQ(lines(), "AudioUnitViewController: ERROR: The parameter address -1 is not available.\n");
    controller->setParameter(3, 0.75f);
    EXPECT_FLOAT_EQ(controller->getParameter(3), 0.75f);
    EXPECT_EQ(count(lines(), "editor received parameter : address: 3, value: 0.75\n"), 1);
    // A segue with an identifier prints that identifier. A segue with none prints nothing.
    controller->prepareForSegue(std::string("ShowInfo"));
    controller->prepareForSegue(std::nullopt);
    EXPECT_EQ(lines(), "ShowInfo\n");
}

TEST_F(ControllerTest, TheNamedFactoryWritesNoErrorThroughANullPointer)
{
    // The description named broken makes the factory fail. With a null error pointer it still
    // returns null, and with a real pointer it sets a failure code. Either way no unit is stored
    // and no didSet line appears.
    const platform::AudioComponentDescription broken{0, 0, 0, 0, 0};
    EXPECT_EQ(controller->createAudioUnitWithComponentDescription(broken, nullptr), nullptr);
    platform::AudioUnitError error;
    EXPECT_EQ(controller->createAudioUnitWithComponentDescription(broken, &error), nullptr);
    EXPECT_NE(error.code, platform::noErr);
    EXPECT_EQ(controller->audioUnit(), nullptr);
    EXPECT_EQ(count(lines(), "didSet"), 0);
}

// The tick's guards: in each case the display keeps its values and asks for no redraw.
TEST_F(ControllerTest, MeterTickGuards)
{
    struct Case
    {
        const char* name;
        std::function<void(AudioUnitViewController&, platform::ui::Window&)> arrange;
    };
    // Each case sets up one condition under which the meter tick must return early.
    const std::vector<Case> cases{
        {"host bypass",
         []([[maybe_unused]] AudioUnitViewController& c, [[maybe_unused]] platform::ui::Window& w)
         { c.audioUnit()->setShouldBypassEffect(true); }},
        {"face hidden", []([[maybe_unused]] AudioUnitViewController& c,
                           [[maybe_unused]] platform::ui::Window& w) { c.mainView->setHidden(true); }},
        {"face outside its superview",
         []([[maybe_unused]] AudioUnitViewController& c, [[maybe_unused]] platform::ui::Window& w) {
             c.mainView->setFrame({5000.0, 0.0, 1024.0, 680.0});
         }},
        {"container hidden", []([[maybe_unused]] AudioUnitViewController& c,
                                [[maybe_unused]] platform::ui::Window& w) { c.pluginView->setHidden(true); }},
        {"no window", []([[maybe_unused]] AudioUnitViewController& c,
                         [[maybe_unused]] platform::ui::Window& w) { w.setRootViewController(nullptr); }},
        {"gate bypass 1.0",
         []([[maybe_unused]] AudioUnitViewController& c, [[maybe_unused]] platform::ui::Window& w)
         { c.audioUnit()->setParameter(7, 1.0f); }},
        {"gate bypass 0.5",
         []([[maybe_unused]] AudioUnitViewController& c, [[maybe_unused]] platform::ui::Window& w)
         { c.audioUnit()->adapter()->setParameterEx(7, 0.5f); }},
    };
    for (const Case& c : cases)
    {
        // Every case starts from a fresh controller, unit and window, so that hidden views or a
        // removed window do not carry over into the next case.
        controller = std::make_shared<AudioUnitViewController>();
        makeUnit();
        show();
        lines();
        auto& display = *controller->displayView;
        // The display is seeded with known values, so a tick that got past its guard would
        // overwrite them and show up in the value checks.
        display.setCompressionValues(0.25f, 0.75f);
        display.setOutputValues(0.125f, 0.375f);
        const auto redraws = display.redrawRequests();
        c.arrange(*controller, *window);
        // onTimer is called directly, which gives exactly one tick under the arranged condition.
        controller->onTimer();
        EXPECT_EQ(display.redrawRequests(), redraws) << c.name;
        EXPECT_EQ(display.baseClass().value1, 0.25) << c.name;
        EXPECT_EQ(display.baseClass().value4, 0.375) << c.name;
    }
}

TEST_F(ControllerTest, MeterTickFeedsTheDisplayAndRedrawsOnlyOnChange)
{
    makeUnit();
    show();
    lines();
    auto& display = *controller->displayView;
    display.setCompressionValues(0.25f, 0.75f);
    const auto unit = controller->audioUnit();
    // One period gives one tick, which copies the unit's two dynamics values and two peak values
    // into value1 to value4.
    clock.advanceBy(0.04);
    const auto afterFirst = display.redrawRequests();
    EXPECT_EQ(display.baseClass().value1, static_cast<double>(unit->getDynamicsValue1()));
    EXPECT_EQ(display.baseClass().value2, static_cast<double>(unit->getDynamicsValue2()));
    EXPECT_EQ(display.baseClass().value3, static_cast<double>(unit->getPeakValue1()));
    EXPECT_EQ(display.baseClass().value4, static_cast<double>(unit->getPeakValue2()));
    // Five more ticks with unchanged inputs must request no further redraw.
    clock.advanceBy(0.04 * 5);
    EXPECT_EQ(display.redrawRequests(), afterFirst); // nothing moved: no redraw
}

TEST_F(ControllerTest, IsViewVisible)
{
    show();
    const auto root = controller->view();
    auto parent = View::create<View>(Rect{0, 0, 100, 100});
    auto child = View::create<View>(Rect{10, 10, 20, 20});
    parent->addSubview(child);
    // A view tree that is not yet attached under a window counts as not visible.
    EXPECT_FALSE(controller->isViewVisible(child.get())); // no window
    root->addSubview(parent);
    EXPECT_TRUE(controller->isViewVisible(child.get()));
    // An x of 200 lies outside the parent's width of 100, so the child counts as not visible.
    child->setFrame({200, 10, 20, 20});
    EXPECT_FALSE(controller->isViewVisible(child.get())); // outside its superview's bounds
    child->setFrame({10, 10, 20, 20});
    child->setHidden(true);
    EXPECT_FALSE(controller->isViewVisible(child.get()));
    child->setHidden(false);
    // A hidden ancestor hides the child as well.
    parent->setHidden(true);
    EXPECT_FALSE(controller->isViewVisible(child.get()));
    parent->setHidden(false);
    window->setHidden(true); // the topmost view's own flag is not read
    EXPECT_TRUE(controller->isViewVisible(child.get()));
}

} // namespace
