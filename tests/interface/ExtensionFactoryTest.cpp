// The plug-in's entry point: an instance made through the view controller, the unit answering
// requestViewController with it, and no exception leaving for the C caller.

#include "interface/ExtensionFactory.h"
#include "interface/AudioUnitViewController.h"

#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

namespace
{

using namespace platform;

// Each row pairs a body with the status that guarded must return. std::bad_alloc maps to the
// memory-full status, any other exception, including a thrown int, maps to failed initialization,
// and a body that does not throw returns its own status.
TEST(ExtensionFactory, ExceptionsBecomeAStatus)
{
    const struct
    {
        const char* name;
        std::function<OSStatus()> body;
        OSStatus status;
    } rows[] = {
        {"bad_alloc", []() -> OSStatus { throw std::bad_alloc(); }, ExtensionFactory::kMemFullError},
        {"runtime_error", []() -> OSStatus { throw std::runtime_error("broken"); },
         kAudioUnitErr_FailedInitialization},
        {"anything", []() -> OSStatus { throw 42; }, kAudioUnitErr_FailedInitialization},
        {"no throw", []() -> OSStatus { return noErr; }, noErr},
    };
    for (const auto& row : rows)
    {
        AudioUnitError error;
        // The status is returned, and it is also written to the error when an error is given. A
        // null error pointer is accepted as well.
        EXPECT_EQ(ExtensionFactory::guarded(row.body, &error), row.status) << row.name;
        EXPECT_EQ(error.code, row.status) << row.name;
        EXPECT_EQ(ExtensionFactory::guarded(row.body, nullptr), row.status) << row.name;
    }
}

TEST(ExtensionFactory, TheUnitComesWithItsViewController)
{
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    std::shared_ptr<AUAudioUnit> unit;
    AudioUnitError error;
    // A null description is rejected with a parameter error. The broken description fails too, and
    // leaves the out unit null.
    EXPECT_EQ(ExtensionFactory::instantiate(nullptr, 0, &unit, &error), kAudio_ParamError);
    const AudioComponentDescription broken{0, 0, 0, 0, 0};
    EXPECT_NE(ExtensionFactory::instantiate(&broken, 0, &unit, &error), noErr);
    EXPECT_EQ(unit, nullptr);

    ASSERT_EQ(
        ExtensionFactory::instantiate(&YOX_Gate_Extension_AudioUnit::kComponentDescription, 0, &unit, &error),
        noErr);
    std::shared_ptr<ui::ViewController> received;
    // requestViewController answers with an AudioUnitViewController whose view is already loaded
    // and which holds this unit. Draining the main queue then connects it.
    unit->requestViewController([&](std::shared_ptr<ui::ViewController> c) { received = std::move(c); });
    auto* controller = dynamic_cast<AudioUnitViewController*>(received.get());
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isViewLoaded());
    EXPECT_EQ(controller->audioUnit().get(), unit.get());
    clock.drain();
    EXPECT_TRUE(controller->isConnected());

    // The host's pointer alone keeps the controller.
    const std::weak_ptr<ui::ViewController> weak = received;
    received.reset();
    EXPECT_FALSE(weak.expired());
    unit.reset();
    clock.drain();
    EXPECT_TRUE(weak.expired());
}

TEST(ExtensionFactory, ARequestFromAnotherThreadCompletesThroughTheMainQueue)
{
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    std::shared_ptr<AUAudioUnit> unit;
    ASSERT_EQ(ExtensionFactory::instantiate(&YOX_Gate_Extension_AudioUnit::kComponentDescription, 0, &unit,
                                            nullptr),
              noErr);
    std::shared_ptr<ui::ViewController> received;
    // Called from another thread, the request does not complete on that thread. The callback runs
    // only when the main queue is drained.
    std::thread host([&] { unit->requestViewController([&](auto c) { received = std::move(c); }); });
    host.join();
    EXPECT_EQ(received, nullptr);
    clock.drain();
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->isViewLoaded());
}

} // namespace
