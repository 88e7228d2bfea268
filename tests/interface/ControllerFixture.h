#pragma once
// The plug-in's view controller with the real audio unit, the calling thread as the main thread on
// a manual clock (nothing fires by itself), the console captured and the documents folder in a
// temporary folder. show() puts the controller's view in a window of the given size and draws it
// once, so that the face knows its scale; touches then go through the window as a host's would.

#include "interface/AudioUnitViewController.h"
#include "interface/PluginStoryboard.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/Window.h"

#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TouchDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace yoxtest
{

class ControllerFixture : public ::testing::Test
{
protected:
    ControllerFixture()
    {
        platform::FileManager::defaultManager().setDocumentDirectoryForTesting(documents.path());
        controller = std::make_shared<AudioUnitViewController>();
    }
    ~ControllerFixture() override
    {
        controller.reset();
        window.reset();
        clock.drain();
        platform::FileManager::defaultManager().setDocumentDirectoryForTesting(std::nullopt);
    }

    std::shared_ptr<YOX_Gate_Extension_AudioUnit> makeUnit()
    {
        return controller->createAudioUnit(YOX_Gate_Extension_AudioUnit::kComponentDescription);
    }

    // The controller's view in a window of that size, laid out and drawn once.
    void show(double width = 1024.0, double height = 680.0)
    {
        window = std::make_shared<platform::ui::Window>(platform::ui::Rect{0.0, 0.0, width, height});
        window->setRootViewController(controller);
        render();
        touch = std::make_unique<TouchDriver>(*window);
    }

    // Layout and display passes into a fresh surface of the window's size.
    std::unique_ptr<platform::ui::ImageSurface> render()
    {
        auto surface = std::make_unique<platform::ui::ImageSurface>(
            static_cast<int>(window->bounds().width), static_cast<int>(window->bounds().height));
        platform::ui::CairoContext ctx(*surface);
        window->layoutIfNeeded();
        window->display(ctx);
        return surface;
    }

    // Everything printed since the last call, the main queue drained first.
    std::string lines()
    {
        clock.drain();
        std::string text = console.text();
        console.clear();
        return text;
    }

    static int count(const std::string& text, const std::string& line)
    {
        int found = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + line.size()))
            ++found;
        return found;
    }

    // A design point of the face as a window point (the face fills the plug-in view).
    platform::ui::Point onFace(platform::ui::Point design) const
    {
        const auto& face = *controller->mainView;
        const platform::ui::Point inFace{face.fitOrigin().x + design.x * face.baseClass().viewScale.width,
                                         face.fitOrigin().y + design.y * face.baseClass().viewScale.height};
        return face.convertPointTo(inFace, nullptr);
    }

    static std::string outputPath(const std::string& name)
    {
        std::filesystem::create_directories(YOX_TEST_OUTPUT_DIR);
        return std::string(YOX_TEST_OUTPUT_DIR) + "/" + name;
    }

    ManualClockScope clock;
    ConsoleCapture console;
    TempFolder documents;
    std::shared_ptr<AudioUnitViewController> controller;
    std::shared_ptr<platform::ui::Window> window;
    std::unique_ptr<TouchDriver> touch;
};

} // namespace yoxtest
