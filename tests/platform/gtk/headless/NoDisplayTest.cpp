#include "platform/foundation/Console.h"
#include "platform/gtk/Application.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace platform::ui;

namespace
{

// Exits at once if the application ever gets as far as launching.
class NeverLaunched : public ApplicationDelegate
{
public:
    bool applicationDidFinishLaunching(Application&, const LaunchOptions&) override { std::_Exit(3); }
};

// In a fresh child process: the given display setting, the console on standard error, then main.
[[noreturn]] void runMainWithDisplay(const char* display)
{
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    if (display == nullptr)
    {
        unsetenv("DISPLAY");
    }
    else
    {
        setenv("DISPLAY", display, 1);
    }
    platform::Console::shared().setSink([](std::string_view text)
                                        { std::fwrite(text.data(), 1, text.size(), stderr); });
    char name[] = "test";
    char* argv[] = {name, nullptr};
    std::exit(applicationMain(1, argv, std::make_shared<NeverLaunched>()));
}

TEST(NoDisplayTest, WithoutADisplayMainFailsWithOneClearLineAndLaunchesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runMainWithDisplay(nullptr), ::testing::ExitedWithCode(1),
                "no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    EXPECT_EXIT(runMainWithDisplay(":987"), ::testing::ExitedWithCode(1),
                "no display: cannot open display :987\n");
}

} // namespace
