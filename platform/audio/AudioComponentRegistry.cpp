/*
 * Keeps the process-wide list of audio components and makes units from them. Built-ins are
 * registered in the constructor, and ".appex" bundles in the plug-ins folder are scanned once, on
 * the first query or instantiation. Each bundle's manifest is fully validated before any of its
 * components is added, and the type/subtype/manufacturer triple is unique in the list.
 * Instantiation takes the first match in list order, loading a plug-in's module and factory on
 * first use. mutex_ guards the list, the error log and the scan state, and each entry's loadMutex
 * guards its module loading.
 */
#include "platform/audio/AudioComponentRegistry.h"

#include "platform/audio/BuiltInComponents.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PrintableText.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyListSerialization.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

namespace platform
{

namespace fs = std::filesystem;

namespace
{

// 1 << 20 is 1,048,576 bytes, the "1 MiB" named by readManifest's refusal; readRegularFile is
// given it as its size bound.
constexpr std::uintmax_t kMaxManifestBytes = 1 << 20;

void printOnMainQueue(std::string line)
{
    // Lines are printed by the main queue, not on the calling thread, which may be a worker or
    // scanning thread; the string is moved into the task.
    dispatchMainAsync([line = std::move(line)] { printLine(line); });
}

std::string manufacturerPart(const std::string& name)
{
    // Returns the text before the first ": ", e.g. "Maker: Reverb" gives "Maker". A name without
    // the separator gives an empty string.
    const auto separator = name.find(": ");
    return separator == std::string::npos ? std::string() : name.substr(0, separator);
}

// A reason why a manifest is refused, or nothing.
using Problem = std::optional<std::string>;

// Sets code only on success; on failure code keeps its earlier value and the reason is returned.
// Length counts bytes, so a multi-byte character fails the four-character test.
Problem readCode(const PlistValue::Dictionary& entry, const char* key, OSType& code)
{
    const auto found = entry.find(key);
    const std::string* text = found == entry.end() ? nullptr : found->second.string();
    if (!text)
        return std::string("component without the text \"") + key + "\"";
    if (text->size() != 4 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return std::string("\"") + key + "\" is not four printable characters: \"" + *text + "\"";
    // Packs the characters with the first in the most significant byte, as fourcc does: "aufx"
    // becomes 0x61756678.
    code = 0;
    for (const char c : *text)
        code = (code << 8) | static_cast<unsigned char>(c);
    return std::nullopt;
}

bool isSymbolName(const std::string& text)
{
    // Used for factoryFunction, so the name later handed to dlsym has only ASCII letters, digits
    // and underscores; an empty name is refused.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) {
                                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                                   (c >= '0' && c <= '9') || c == '_';
                                        });
}

// A module is loaded through its descriptor's name, /proc/self/fd/N, and the loader knows it by
// that name from then on: the descriptor stays open for the life of the process, so that the name
// keeps leading to the module's file and is never given to another file.
void keepLoadedModuleOpen(FileDescriptor file)
{
    // These are function statics: one list for the whole process, created on first use. The mutex
    // lets loads on different threads append at the same time.
    static std::mutex mutex;
    static std::vector<FileDescriptor> loaded;
    std::lock_guard lock(mutex);
    loaded.push_back(std::move(file));
}

// The manifest's bytes, or why they cannot be had.
std::optional<std::vector<uint8_t>> readManifest(const fs::path& path, Problem& problem)
{
    // readRegularFile answers with either the bytes or an Error, whose errno-style code picks the
    // message below.
    auto bytes = FileManager::defaultManager().readRegularFile(path, kMaxManifestBytes);
    if (bytes)
        return std::move(bytes.value());
    const Error& error = bytes.error();
    // A code of 0 is treated like ENOENT, that is, as a missing manifest.
    if (error.code == ENOENT || error.code == 0)
        problem = "no manifest file";
    else if (error.code == EFBIG)
        problem = "larger than 1 MiB";
    else
        problem = "unreadable: " + error.description;
    return std::nullopt;
}

} // namespace

// A registry entry: the registration that queries see plus, for plug-ins, where to find the
// factory. Built-ins carry their factory in the registration and leave the module fields empty.
// Entries are held by shared_ptr, so instantiate can keep using one after mutex_ is released.
struct AudioComponentRegistry::Component
{
    AudioComponentRegistration registration;
    // Plug-in components: the module and its factory, loaded at the first instantiation.
    fs::path modulePath;
    std::string factorySymbol;
    std::mutex loadMutex;
    AudioComponentFactoryFunction loadedFactory = nullptr; // guarded by loadMutex

    // Builds the value copy handed out by componentsMatching, so callers never touch the entry
    // itself.
    AVAudioUnitComponent answer() const
    {
        return AVAudioUnitComponent{registration.description, registration.name,
                                    registration.manufacturerName, registration.version,
                                    registration.bundlePath};
    }
};

AudioComponentRegistry& AudioComponentRegistry::shared()
{
    static AudioComponentRegistry registry;
    return registry;
}

AudioComponentRegistry::AudioComponentRegistry()
{
    // Built-ins go in before any plug-in scan can run, so in list order they come ahead of scanned
    // plug-ins and win firstMatch on a wildcard query.
    registerBuiltInComponents(*this);
}

AudioComponentRegistry::~AudioComponentRegistry() = default;

fs::path AudioComponentRegistry::defaultPlugInsFolder()
{
    const fs::path folder = ProcessInfo::processInfo().executableFolder();
    // An executable folder F gives F/PlugIns. With no known executable folder, the empty path
    // makes scanPlugInsOnce skip the scan.
    return folder.empty() ? fs::path() : folder / "PlugIns";
}

bool AudioComponentRegistry::registerComponent(AudioComponentRegistration registration, AudioUnitError* error)
{
    // This path is for registrations given in code. Plug-ins found by scanBundle reach the list
    // with an empty factory and a module path instead.
    if (!registration.factory)
    {
        if (error)
            *error = AudioUnitError{kAudio_ParamError, "a component needs a factory: " + registration.name};
        return false;
    }
    auto component = std::make_shared<Component>();
    component->registration = std::move(registration);
    return add(std::move(component), error);
}

bool AudioComponentRegistry::add(std::shared_ptr<Component> component, AudioUnitError* error)
{
    AudioComponentRegistration& registration = component->registration;
    const AudioComponentDescription& d = registration.description;
    // A registered description must name one component, so the wildcard zeros a query may use are
    // refused here.
    if (d.componentType == 0 || d.componentSubType == 0 || d.componentManufacturer == 0)
    {
        if (error)
            *error = AudioUnitError{kAudio_ParamError, "not a single component: " + d.description()};
        return false;
    }
    // The manufacturer is filled in from the name before the lock is taken; a manufacturerName
    // that is already set is kept.
    if (registration.manufacturerName.empty())
        registration.manufacturerName = manufacturerPart(registration.name);
    std::lock_guard lock(mutex_);
    // Duplicates are compared on type, subtype and manufacturer only, so flags do not make two
    // entries distinct. The check and push_back share one lock, so two threads cannot add the same
    // triple.
    for (const auto& existing : components_)
    {
        const AudioComponentDescription& e = existing->registration.description;
        if (e.componentType == d.componentType && e.componentSubType == d.componentSubType &&
            e.componentManufacturer == d.componentManufacturer)
        {
            if (error)
                *error = AudioUnitError{kAudioComponentErr_DuplicateDescription,
                                        "a component is registered already as " + d.description()};
            return false;
        }
    }
    components_.push_back(std::move(component));
    return true;
}

std::vector<AVAudioUnitComponent>
AudioComponentRegistry::componentsMatching(const AudioComponentDescription& query)
{
    // Scanning first means the first query already sees plug-ins. The scan takes mutex_ itself, so
    // it has to run before the lock here.
    scanPlugInsOnce();
    std::vector<AVAudioUnitComponent> found;
    std::lock_guard lock(mutex_);
    for (const auto& component : components_)
    {
        if (query.matches(component->registration.description))
            found.push_back(component->answer());
    }
    return found;
}

std::shared_ptr<AudioComponentRegistry::Component>
AudioComponentRegistry::firstMatch(const AudioComponentDescription& query)
{
    // Returns the earliest entry in list order when several match.
    scanPlugInsOnce();
    std::lock_guard lock(mutex_);
    for (const auto& component : components_)
    {
        if (query.matches(component->registration.description))
            return component;
    }
    return nullptr;
}

std::shared_ptr<AUAudioUnit> AudioComponentRegistry::instantiate(const AudioComponentDescription& query,
                                                                 AudioComponentInstantiationOptions options,
                                                                 AudioUnitError* error)
{
    const auto component = firstMatch(query);
    if (!component)
    {
        if (error)
            *error = AudioUnitError{kAudioComponentErr_NotFound,
                                    "no audio component matches " + query.description()};
        return nullptr;
    }
    // The factory is copied, so it can be called after the list lock is released, with no registry
    // lock held while the factory runs.
    AudioUnitFactory factory = component->registration.factory;
    // An empty factory marks a plug-in entry. loadFactory supplies a wrapper around the module's
    // exported function, or sets error and returns empty.
    if (!factory)
        factory = loadFactory(*component, error);
    if (!factory)
        return nullptr;

    // Passed to the factory, and read only when the factory returns no unit.
    AudioUnitError failure;
    const AudioComponentRegistration& registration = component->registration;
    std::shared_ptr<AUAudioUnit> unit;
    // A factory is outside code: an exception from it ends here, as a failed instantiation.
    std::optional<std::string> thrown;
    try
    {
        unit = factory(registration.description, options, &failure);
    }
    catch (const std::exception& exception)
    {
        thrown = exception.what();
    }
    catch (...)
    {
        thrown = "an exception that is not a std::exception";
    }
    // Both catch paths end here, so the message is logged and reported the same way; the error
    // reuses the printed line.
    if (thrown)
    {
        const std::string line = printableText("AudioComponentRegistry: ERROR: the factory of " +
                                               registration.name + " threw: " + *thrown);
        printOnMainQueue(line);
        if (error)
            *error = AudioUnitError{kAudioComponentErr_ModuleNotLoaded, line};
        return nullptr;
    }
    if (!unit)
    {
        // Example: a factory that returns null and leaves failure untouched yields
        // kAudioUnitErr_FailedInitialization with "the factory of <name> made no unit". One that
        // set a code but no message keeps its code and gets that message.
        if (failure.code == noErr || failure.message.empty())
            failure =
                AudioUnitError{failure.code == noErr ? kAudioUnitErr_FailedInitialization : failure.code,
                               printableText("the factory of " + registration.name + " made no unit")};
        if (error)
            *error = std::move(failure);
        return nullptr;
    }
    // The unit is given its entry, name, manufacturer and version after it is made, so the factory
    // need not fill them in.
    unit->setComponentInfo(
        {component.get(), registration.name, registration.manufacturerName, registration.version});
    return unit;
}

AudioUnitFactory AudioComponentRegistry::loadFactory(Component& component, AudioUnitError* error)
{
    // Held across the open and the dlopen, so concurrent first instantiations of one plug-in load
    // it once. Later calls find loadedFactory set and go straight to wrapping it.
    std::lock_guard lock(component.loadMutex);
    if (!component.loadedFactory)
    {
        const auto fail = [&](const std::string& reason)
        {
            const std::string line = printableText(
                "AudioComponentRegistry: ERROR: " + component.modulePath.string() + ": " + reason);
            printOnMainQueue(line);
            if (error)
                *error = AudioUnitError{kAudioComponentErr_ModuleNotLoaded, line};
        };
        // The module is checked again now, as opened: it may have been replaced since the scan.
        // What is loaded is the file opened here, through its descriptor.
        auto opened = FileManager::defaultManager().openRegularFile(
            component.modulePath, std::numeric_limits<uint64_t>::max(), component.registration.bundlePath);
        if (!opened)
        {
            fail("the module is no longer a file inside its bundle: " + opened.error().description);
            return {};
        }
        // dlopen is given the descriptor's path, so it loads exactly the file opened and checked
        // above, even if the bundle path changes afterwards.
        const std::string openedPath = "/proc/self/fd/" + std::to_string(opened.value().get());
        void* module = dlopen(openedPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Only a loaded module's descriptor is kept; otherwise it goes out of scope along with
        // opened.
        if (module)
            keepLoadedModuleOpen(std::move(opened.value()));
        if (!module)
        {
            // dlerror describes the last dlopen failure; a null answer gets a fixed text instead.
            const char* reason = dlerror();
            fail(std::string("the module could not be loaded: ") + (reason ? reason : "unknown reason"));
            return {};
        }
        void* symbol = dlsym(module, component.factorySymbol.c_str());
        if (!symbol)
        {
            fail("the module exports no factory \"" + component.factorySymbol + "\"");
            dlclose(module);
            return {};
        }
        // Cached under loadMutex; from here on every instantiation reuses this pointer.
        component.loadedFactory = reinterpret_cast<AudioComponentFactoryFunction>(symbol);
    }
    const AudioComponentFactoryFunction function = component.loadedFactory;
    return
        [function](const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                   AudioUnitError* error) -> std::shared_ptr<AUAudioUnit>
    {
        std::shared_ptr<AUAudioUnit> unit;
        AudioUnitError failure;
        // The C-style factory reports through a status and an out-parameter unit.
        const OSStatus status = function(&description, options, &unit, &failure);
        if (status != noErr || !unit)
        {
            // Precedence for the code: the factory's own failure code, then a non-zero status,
            // then kAudioUnitErr_FailedInitialization when the status was noErr but no unit came
            // back.
            if (failure.code == noErr)
                failure.code = status != noErr ? status : kAudioUnitErr_FailedInitialization;
            if (error)
                *error = std::move(failure);
            return nullptr;
        }
        return unit;
    };
}

void AudioComponentRegistry::scanPlugInsOnce()
{
    fs::path folder;
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock before scanning, so the scan runs at most once per reset.
        // A caller arriving while another thread scans returns at once, possibly before that scan
        // has added its components.
        if (plugInsScanned_)
            return;
        plugInsScanned_ = true;
        folder = plugInsFolderOverride_ ? *plugInsFolderOverride_ : defaultPlugInsFolder();
    }
    std::error_code error;
    // A missing or unreadable folder just means no plug-ins; nothing is reported.
    if (folder.empty() || !fs::is_directory(folder, error))
        return;
    std::vector<fs::path> bundles;
    // An error from the directory iterator ends the listing quietly, keeping the bundles found so
    // far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        if (it->path().extension() == ".appex" && it->is_directory(error))
            bundles.push_back(it->path());
    }
    // Sorting by path makes list order, and which bundle loses a duplicate, independent of
    // directory order.
    std::sort(bundles.begin(), bundles.end());
    for (const fs::path& bundle : bundles)
        scanBundle(bundle);
}

void AudioComponentRegistry::reportPlugInError(const std::string& text)
{
    // The text is made printable once, then both kept for plugInErrors() and printed.
    std::string line = printableText(text);
    {
        std::lock_guard lock(mutex_);
        plugInErrors_.push_back(line);
    }
    printOnMainQueue(std::move(line));
}

void AudioComponentRegistry::scanBundle(const fs::path& bundle)
{
    const fs::path manifest = bundle / "Info.plist";
    // Each refusal names the manifest path and is logged through reportPlugInError; the bundle
    // then adds nothing.
    const auto refuse = [&](const std::string& reason)
    { reportPlugInError("AudioComponentRegistry: ERROR: " + manifest.string() + ": " + reason); };

    Problem problem;
    const auto bytes = readManifest(manifest, problem);
    if (!bytes)
        return refuse(*problem);
    const auto parsed = PropertyListSerialization::propertyListFromData(*bytes);
    if (!parsed)
        return refuse("not a property list: " + parsed.error().description);
    const PlistValue::Dictionary* root = parsed.value().value.dictionary();
    if (!root)
        return refuse("the property list is not a dictionary");

    const auto executable = root->find("CFBundleExecutable");
    const std::string* moduleName = executable == root->end() ? nullptr : executable->second.string();
    if (!moduleName || !FileManager::isPlainFileName(*moduleName))
        return refuse("\"CFBundleExecutable\" must be the file name of the module inside the bundle");
    std::error_code error;
    // The canonical bundle path is what each component records as bundlePath. loadFactory later
    // opens the module bounded by that folder.
    const fs::path bundleFolder = fs::canonical(bundle, error);
    const auto modulePath = FileManager::resolvedPathInside(bundle / *moduleName, bundle);
    if (error || !modulePath || !fs::is_regular_file(*modulePath, error))
        return refuse("the module \"" + *moduleName + "\" is missing from the bundle");

    const auto list = root->find("AudioComponents");
    const PlistValue::Array* entries = list == root->end() ? nullptr : list->second.array();
    if (!entries || entries->empty())
        return refuse("no \"AudioComponents\" array");

    // Entries are collected here and added only after every one passes, so one bad entry refuses
    // the whole bundle.
    std::vector<std::shared_ptr<Component>> found;
    for (const PlistValue& value : *entries)
    {
        const PlistValue::Dictionary* entry = value.dictionary();
        if (!entry)
            return refuse("a component that is not a dictionary");
        auto component = std::make_shared<Component>();
        AudioComponentRegistration& registration = component->registration;
        // The three codes are read in this order, so the first missing or malformed one is the
        // reason reported.
        for (const auto& [key, code] :
             {std::pair{"type", &registration.description.componentType},
              std::pair{"subtype", &registration.description.componentSubType},
              std::pair{"manufacturer", &registration.description.componentManufacturer}})
        {
            if (const Problem codeProblem = readCode(*entry, key, *code))
                return refuse(*codeProblem);
        }
        const auto name = entry->find("name");
        if (name == entry->end() || !name->second.string() || name->second.string()->empty())
            return refuse("component without a \"name\"");
        registration.name = *name->second.string();
        const auto version = entry->find("version");
        const int64_t* number = version == entry->end() ? nullptr : version->second.integer();
        // Plist integers are int64_t. Values outside uint32_t's range, such as -1 or 4294967296,
        // are refused rather than truncated.
        if (!number || *number < 0 || *number > std::numeric_limits<uint32_t>::max())
            return refuse("\"version\" must be an integer from 0 to 4294967295");
        registration.version = static_cast<uint32_t>(*number);
        const auto factory = entry->find("factoryFunction");
        if (factory == entry->end() || !factory->second.string() || !isSymbolName(*factory->second.string()))
            return refuse("\"factoryFunction\" must name the module's exported factory");
        component->factorySymbol = *factory->second.string();
        // An optional key: when absent the flag stays clear, and when present but not a boolean
        // the bundle is refused.
        if (const auto sandbox = entry->find("sandboxSafe"); sandbox != entry->end())
        {
            if (!sandbox->second.boolean())
                return refuse("\"sandboxSafe\" must be a boolean");
            if (*sandbox->second.boolean())
                registration.description.componentFlags |= kAudioComponentFlag_SandboxSafe;
        }
        registration.bundlePath = bundleFolder;
        // Plug-ins always take the manufacturer from the name, unlike add(), which keeps one that
        // is given.
        registration.manufacturerName = manufacturerPart(registration.name);
        component->modulePath = *modulePath;
        found.push_back(std::move(component));
    }

    // All of the bundle or nothing: check every description before adding any.
    {
        std::lock_guard lock(mutex_);
        // Example: a bundle whose second entry repeats the first entry's triple matches found[0]
        // at i = 1, and the whole bundle is refused. The same happens when an entry repeats an
        // already registered component.
        for (std::size_t i = 0; i < found.size(); ++i)
        {
            const AudioComponentDescription& d = found[i]->registration.description;
            const auto same = [&d](const std::shared_ptr<Component>& other)
            {
                const AudioComponentDescription& e = other->registration.description;
                return e.componentType == d.componentType && e.componentSubType == d.componentSubType &&
                       e.componentManufacturer == d.componentManufacturer;
            };
            if (std::any_of(components_.begin(), components_.end(), same) ||
                std::any_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(i), same))
            {
                problem = "a component is registered already as " + d.description();
                break;
            }
        }
        if (!problem)
        {
            // The check and the insertion share one hold of mutex_, so no other registration can
            // come between them.
            components_.insert(components_.end(), found.begin(), found.end());
            return;
        }
    }
    // Reported after the lock is released, because reportPlugInError takes mutex_ itself.
    refuse(*problem);
}

std::vector<std::string> AudioComponentRegistry::plugInErrors() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers read it without holding the lock.
    return plugInErrors_;
}

void AudioComponentRegistry::setPlugInsFolderForTesting(std::optional<fs::path> folder)
{
    std::lock_guard lock(mutex_);
    // Read only when a scan starts, so it must be set before the first query or instantiation
    // after a reset.
    plugInsFolderOverride_ = std::move(folder);
}

void AudioComponentRegistry::resetForTesting()
{
    {
        std::lock_guard lock(mutex_);
        // Clearing the scan flag makes the next query scan again; modules already loaded and
        // descriptors already kept stay as they are.
        components_.clear();
        plugInErrors_.clear();
        plugInsFolderOverride_.reset();
        plugInsScanned_ = false;
    }
    // Runs outside the lock, as in the constructor, so the built-ins come back first in the
    // emptied list.
    registerBuiltInComponents(*this);
}

} // namespace platform
