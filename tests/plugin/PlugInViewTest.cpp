// A host that has the plug-in through the component registry asks its audio unit for the view
// controller and gets the whole plug-in view: frame, face, display and controls. Only the
// platform's interfaces are used; the plug-in is the real bundle.

#include "tests/support/ConsoleCapture.h"
#include "tests/support/GatePlugIn.h"
#include "tests/support/ManualClockScope.h"

#include "platform/audio/AudioComponentRegistry.h"
#include "platform/ui/Button.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using namespace platform;

constexpr AudioComponentDescription kQuery{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 0, 0};

class PlugInView : public ::testing::Test
{
protected:
    ~PlugInView() override { clock.drain(); }

    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    yoxtest::GatePlugIn bundle; // the registry finds the built bundle in a temporary PlugIns folder
};

TEST_F(PlugInView, TheHostGetsTheWholePlugInView)
{
    AudioUnitError error;
    std::shared_ptr<AUAudioUnit> unit;
    // Instantiated on another thread, as the platform does; the view is requested from there too.
    std::shared_ptr<ui::ViewController> controller;
    std::thread platformThread(
        [&]
        {
            unit = AudioComponentRegistry::shared().instantiate(kQuery, 0, &error);
            if (unit)
                unit->requestViewController([&](std::shared_ptr<ui::ViewController> c)
                                            { controller = std::move(c); });
        });
    platformThread.join();
    ASSERT_NE(unit, nullptr) << error.message;
    EXPECT_EQ(controller, nullptr); // the completion comes through the main queue
    clock.drain();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->isViewLoaded());

    // Embedded in the host's window: the container with frame, face and display and, over the
    // face, the appearance controls.
    ui::Window window({0.0, 0.0, 1024.0, 680.0});
    window.setRootViewController(controller);
    const auto& root = controller->view();
    ASSERT_GE(root->subviews().size(), 2u);
    const auto& container = root->subviews().front();
    EXPECT_EQ(container->subviews().size(), 8u); // and the two buttons' backings
    EXPECT_EQ(container->frame(), (ui::Rect{0.0, 0.0, 1024.0, 680.0}));
    int buttons = 0;
    int sliders = 0;
    for (const auto& view : container->subviews())
    {
        buttons += dynamic_cast<ui::Button*>(view.get()) != nullptr;
        sliders += dynamic_cast<ui::Slider*>(view.get()) != nullptr;
    }
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(sliders, 1);
    EXPECT_EQ(root->gestureRecognizers().size(), 5u);

    // It draws the face, and a parameter set by the host reaches it through the main queue.
    ui::ImageSurface surface(1024, 680);
    ui::CairoContext ctx(surface);
    window.layoutIfNeeded();
    window.display(ctx);
    EXPECT_GT(surface.pixel(512, 39).r, 150); // the face's outline (design y 19.5 at scale 2)
    console.clear();
    unit->parameterTree()->parameterWithAddress(0)->setValue(0.75f);
    clock.drain();
    EXPECT_NE(console.text().find("editor received parameter : address: 0, value: 0.75"), std::string::npos);
    window.setRootViewController(nullptr);
}

} // namespace
