/*
 * Makes the plug-in's instances for the host: instantiate checks its pointers, then runs the
 * making inside guarded, which turns any exception into a status. The making creates an
 * AudioUnitViewController, asks it for the audio unit, sets the controller as the unit's view
 * source and gives the host a pointer that shares the controller's ownership.
 */
#include "interface/ExtensionFactory.h"

#include "interface/AudioUnitViewController.h"

#include <exception>
#include <new>

platform::OSStatus ExtensionFactory::guarded(const std::function<platform::OSStatus()>& body,
                                             platform::AudioUnitError* error) noexcept
{
    // Fills the error's code and message when an error was given; if copying the message throws,
    // the code alone is kept, so nothing escapes the noexcept function.
    const auto fail = [error](platform::OSStatus code, const char* what) noexcept
    {
        if (error != nullptr)
        {
            try
            {
                error->code = code;
                error->message = what;
            }
            catch (...)
            {
                error->code = code;
            }
        }
        return code;
    };
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc is caught ahead of std::exception, from which it derives, so running out of
        // memory gets its own code.
        return fail(kMemFullError, "out of memory while making the audio unit");
    }
    catch (const std::exception& e)
    {
        return fail(platform::kAudioUnitErr_FailedInitialization, e.what());
    }
    catch (...)
    {
        return fail(platform::kAudioUnitErr_FailedInitialization, "the audio unit could not be made");
    }
}

platform::OSStatus ExtensionFactory::instantiate(const platform::AudioComponentDescription* description,
                                                 platform::AudioComponentInstantiationOptions /*options*/,
                                                 std::shared_ptr<platform::AUAudioUnit>* unit,
                                                 platform::AudioUnitError* error) noexcept
{
    // Checked before anything is made; a null pointer gives kAudio_ParamError and leaves *error
    // untouched.
    if (description == nullptr || unit == nullptr)
        return platform::kAudio_ParamError;
    return guarded(
        [&]() -> platform::OSStatus
        {
            auto controller = std::make_shared<AudioUnitViewController>();
            platform::AudioUnitError failure;
            const auto made = controller->createAudioUnitWithComponentDescription(*description, &failure);
            if (!made)
            {
                if (error != nullptr)
                    *error = failure;
                // A failure that reported noErr still fails, as
                // kAudioUnitErr_FailedInitialization.
                return failure.code != platform::noErr ? failure.code
                                                       : platform::kAudioUnitErr_FailedInitialization;
            }
            made->setViewControllerSource(controller);
            // The host's pointer keeps the controller, and through it the unit.
            *unit = std::shared_ptr<platform::AUAudioUnit>(controller, made.get());
            return platform::noErr;
        },
        error);
}
