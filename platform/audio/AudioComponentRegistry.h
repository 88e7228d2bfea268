#pragma once
// The process's audio-component registry: which units exist, how they are found and made.
//
// Components come from three places, in this order: the built-in ones (registerBuiltInComponents,
// when the registry is made), static registrations (registerComponent), and plug-in bundles. A
// plug-in bundle is a folder `<name>.appex/` in the program's own plug-in folder,
// `<folder of the running executable>/PlugIns/` (found through /proc/self/exe; never from the
// environment or the command line), whose `Info.plist` names its module and components:
//
//   CFBundleExecutable   text: the module's file name, a file right inside the bundle folder
//   AudioComponents      array of dictionaries, each with
//       type, subtype, manufacturer   text: four printable ASCII characters each
//       name                          text: "Manufacturer: Unit name"
//       version                       integer 0 ... 4294967295
//       factoryFunction               text: the module's exported factory (letters, digits, "_")
//       sandboxSafe                   boolean, optional: sets kAudioComponentFlag_SandboxSafe
//
// The folder is read once, at the first query or instantiation, bundles in name order. A manifest
// that is unreadable or malformed, names a module that is missing (or lies outside its bundle),
// or repeats a registered description registers nothing of its bundle; the reason is printed
// ("AudioComponentRegistry: ERROR: <manifest>: <reason>", control characters of quoted text
// escaped) and kept in plugInErrors(). The module itself is loaded (dlopen) only when one of its
// components is first instantiated: it is checked again then, as opened (a regular file directly
// inside its bundle, links resolved), and what is loaded is the file opened (through
// /proc/self/fd/N, kept open). Its factory is then called for every instance; an exception from
// it fails that instantiation (kAudioComponentErr_ModuleNotLoaded, with a line naming the
// component and the exception's text) and goes no further. Modules are never unloaded.
//
// Matching: see AudioComponentDescription. Answers keep the registration order; instantiation
// takes the first match.
//
// Threads: any thread but the render thread. Lines are printed through the main queue.

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AVAudioUnitComponent.h"
#include "platform/audio/AudioComponentDescription.h"
#include "platform/audio/AudioUnitError.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// Registry statuses.
inline constexpr OSStatus kAudioComponentErr_NotFound = -3000;
inline constexpr OSStatus kAudioComponentErr_DuplicateDescription = -3001;
inline constexpr OSStatus kAudioComponentErr_ModuleNotLoaded = -3002;

// Makes one instance of a statically registered component; null with the error filled in on failure.
using AudioUnitFactory = std::function<std::shared_ptr<AUAudioUnit>(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
    AudioUnitError* error)>;

// The factory a plug-in module exports (extern "C", named in its manifest). It makes the unit
// into *unit and returns noErr, or fills *error (when given) and returns its code.
using AudioComponentFactoryFunction = OSStatus (*)(const AudioComponentDescription* description,
                                                   AudioComponentInstantiationOptions options,
                                                   std::shared_ptr<AUAudioUnit>* unit, AudioUnitError* error);

struct AudioComponentRegistration
{
    AudioComponentDescription description;
    std::string name;             // "Manufacturer: Unit name"
    std::string manufacturerName; // empty: the part of the name before ": "
    uint32_t version = 0;
    std::filesystem::path bundlePath; // empty for built-in and test components
    AudioUnitFactory factory;
};

class AudioComponentRegistry
{
public:
    static AudioComponentRegistry& shared();

    // Adds a component after the ones registered so far. Fails (false, error filled in) without a
    // factory, for a description with a type, subtype or manufacturer of 0, or for one whose type,
    // subtype and manufacturer are registered already.
    bool registerComponent(AudioComponentRegistration registration, AudioUnitError* error = nullptr);

    // The components the query matches, in registration order.
    std::vector<AVAudioUnitComponent> componentsMatching(const AudioComponentDescription& query);

    // Makes an instance of the first component the query matches, on the calling thread, and
    // gives it the component's names and version. Null with the error filled in when nothing
    // matches (kAudioComponentErr_NotFound), the module or its factory cannot be loaded or the
    // factory throws (kAudioComponentErr_ModuleNotLoaded), or the factory fails (its error; a
    // failure without a message, or a success without a unit, gets the registry's own line).
    std::shared_ptr<AUAudioUnit> instantiate(const AudioComponentDescription& query,
                                             AudioComponentInstantiationOptions options,
                                             AudioUnitError* error);

    // What went wrong while reading the plug-in folder, one line per bundle refused.
    std::vector<std::string> plugInErrors() const;

    // `<folder of the running executable>/PlugIns`.
    static std::filesystem::path defaultPlugInsFolder();

    // Tests: read plug-ins from another folder (none: the default). Takes effect at the next
    // query if the folder was not read yet; use resetForTesting to read it again.
    void setPlugInsFolderForTesting(std::optional<std::filesystem::path> folder);
    // Tests: back to the built-in components only, the default folder, not read yet. Modules
    // loaded stay loaded.
    void resetForTesting();

    ~AudioComponentRegistry();

private:
    struct Component;

    AudioComponentRegistry();
    bool add(std::shared_ptr<Component> component, AudioUnitError* error);
    void scanPlugInsOnce();
    void scanBundle(const std::filesystem::path& bundle);
    void reportPlugInError(const std::string& line);
    std::shared_ptr<Component> firstMatch(const AudioComponentDescription& query);
    static AudioUnitFactory loadFactory(Component& component, AudioUnitError* error);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Component>> components_;
    std::vector<std::string> plugInErrors_;
    std::optional<std::filesystem::path> plugInsFolderOverride_;
    bool plugInsScanned_ = false;
};

} // namespace platform
