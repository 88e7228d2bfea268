#include "platform/audio/AudioComponentRegistry.h"

#include "platform/audio/BuiltInComponents.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PropertyListSerialization.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

namespace platform
{

namespace fs = std::filesystem;

namespace
{

constexpr std::uintmax_t kMaxManifestBytes = 1 << 20;

void printOnMainQueue(std::string line)
{
    dispatchMainAsync([line = std::move(line)] { Console::shared().writeLine(line); });
}

std::string manufacturerPart(const std::string& name)
{
    const auto separator = name.find(": ");
    return separator == std::string::npos ? std::string() : name.substr(0, separator);
}

// A reason why a manifest is refused, or nothing.
using Problem = std::optional<std::string>;

Problem readCode(const PlistValue::Dictionary& entry, const char* key, OSType& code)
{
    const auto found = entry.find(key);
    const std::string* text = found == entry.end() ? nullptr : found->second.string();
    if (!text)
        return std::string("component without the text \"") + key + "\"";
    if (text->size() != 4 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return std::string("\"") + key + "\" is not four printable characters: \"" + *text + "\"";
    code = 0;
    for (const char c : *text)
        code = (code << 8) | static_cast<unsigned char>(c);
    return std::nullopt;
}

bool isSymbolName(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) {
                                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                                   (c >= '0' && c <= '9') || c == '_';
                                        });
}

bool isPlainFileName(const std::string& text)
{
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
           text.find('\0') == std::string::npos;
}

std::optional<std::vector<uint8_t>> readSmallFile(const fs::path& path, Problem& problem)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
    {
        problem = "no manifest file";
        return std::nullopt;
    }
    const auto size = fs::file_size(path, error);
    if (error || size > kMaxManifestBytes)
    {
        problem = error ? "unreadable: " + error.message() : std::string("larger than 1 MiB");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
    {
        problem = "unreadable";
        return std::nullopt;
    }
    return bytes;
}

} // namespace

struct AudioComponentRegistry::Component
{
    AudioComponentRegistration registration;
    // Plug-in components: the module and its factory, loaded at the first instantiation.
    fs::path modulePath;
    std::string factorySymbol;
    std::mutex loadMutex;
    AudioComponentFactoryFunction loadedFactory = nullptr; // guarded by loadMutex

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
    registerBuiltInComponents(*this);
}

AudioComponentRegistry::~AudioComponentRegistry() = default;

fs::path AudioComponentRegistry::defaultPlugInsFolder()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return executable.parent_path() / "PlugIns";
}

bool AudioComponentRegistry::registerComponent(AudioComponentRegistration registration, AudioUnitError* error)
{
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
    if (d.componentType == 0 || d.componentSubType == 0 || d.componentManufacturer == 0)
    {
        if (error)
            *error = AudioUnitError{kAudio_ParamError, "not a single component: " + d.description()};
        return false;
    }
    if (registration.manufacturerName.empty())
        registration.manufacturerName = manufacturerPart(registration.name);
    std::lock_guard lock(mutex_);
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
    AudioUnitFactory factory = component->registration.factory;
    if (!factory)
        factory = loadFactory(*component, error);
    if (!factory)
        return nullptr;

    AudioUnitError failure;
    const AudioComponentRegistration& registration = component->registration;
    auto unit = factory(registration.description, options, &failure);
    if (!unit)
    {
        if (failure.code == noErr)
            failure = AudioUnitError{kAudioUnitErr_FailedInitialization,
                                     "the factory of " + registration.name + " made no unit"};
        if (error)
            *error = std::move(failure);
        return nullptr;
    }
    unit->setComponentInfo(
        {component.get(), registration.name, registration.manufacturerName, registration.version});
    return unit;
}

AudioUnitFactory AudioComponentRegistry::loadFactory(Component& component, AudioUnitError* error)
{
    std::lock_guard lock(component.loadMutex);
    if (!component.loadedFactory)
    {
        const auto fail = [&](const std::string& reason)
        {
            const std::string line =
                "AudioComponentRegistry: ERROR: " + component.modulePath.string() + ": " + reason;
            printOnMainQueue(line);
            if (error)
                *error = AudioUnitError{kAudioComponentErr_ModuleNotLoaded, line};
        };
        void* module = dlopen(component.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
        {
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
        component.loadedFactory = reinterpret_cast<AudioComponentFactoryFunction>(symbol);
    }
    const AudioComponentFactoryFunction function = component.loadedFactory;
    return
        [function](const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                   AudioUnitError* error) -> std::shared_ptr<AUAudioUnit>
    {
        std::shared_ptr<AUAudioUnit> unit;
        AudioUnitError failure;
        const OSStatus status = function(&description, options, &unit, &failure);
        if (status != noErr || !unit)
        {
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
        if (plugInsScanned_)
            return;
        plugInsScanned_ = true;
        folder = plugInsFolderOverride_ ? *plugInsFolderOverride_ : defaultPlugInsFolder();
    }
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return;
    std::vector<fs::path> bundles;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        if (it->path().extension() == ".appex" && it->is_directory(error))
            bundles.push_back(it->path());
    }
    std::sort(bundles.begin(), bundles.end());
    for (const fs::path& bundle : bundles)
        scanBundle(bundle);
}

void AudioComponentRegistry::reportPlugInError(const std::string& line)
{
    {
        std::lock_guard lock(mutex_);
        plugInErrors_.push_back(line);
    }
    printOnMainQueue(line);
}

void AudioComponentRegistry::scanBundle(const fs::path& bundle)
{
    const fs::path manifest = bundle / "Info.plist";
    const auto refuse = [&](const std::string& reason)
    { reportPlugInError("AudioComponentRegistry: ERROR: " + manifest.string() + ": " + reason); };

    Problem problem;
    const auto bytes = readSmallFile(manifest, problem);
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
    if (!moduleName || !isPlainFileName(*moduleName))
        return refuse("\"CFBundleExecutable\" must be the file name of the module inside the bundle");
    std::error_code error;
    const fs::path modulePath = fs::weakly_canonical(bundle / *moduleName, error);
    const fs::path bundleFolder = fs::weakly_canonical(bundle, error);
    if (error || !fs::is_regular_file(modulePath, error) || modulePath.parent_path() != bundleFolder)
        return refuse("the module \"" + *moduleName + "\" is missing from the bundle");

    const auto list = root->find("AudioComponents");
    const PlistValue::Array* entries = list == root->end() ? nullptr : list->second.array();
    if (!entries || entries->empty())
        return refuse("no \"AudioComponents\" array");

    std::vector<std::shared_ptr<Component>> found;
    for (const PlistValue& value : *entries)
    {
        const PlistValue::Dictionary* entry = value.dictionary();
        if (!entry)
            return refuse("a component that is not a dictionary");
        auto component = std::make_shared<Component>();
        AudioComponentRegistration& registration = component->registration;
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
        if (!number || *number < 0 || *number > std::numeric_limits<uint32_t>::max())
            return refuse("\"version\" must be an integer from 0 to 4294967295");
        registration.version = static_cast<uint32_t>(*number);
        const auto factory = entry->find("factoryFunction");
        if (factory == entry->end() || !factory->second.string() || !isSymbolName(*factory->second.string()))
            return refuse("\"factoryFunction\" must name the module's exported factory");
        component->factorySymbol = *factory->second.string();
        if (const auto sandbox = entry->find("sandboxSafe"); sandbox != entry->end())
        {
            if (!sandbox->second.boolean())
                return refuse("\"sandboxSafe\" must be a boolean");
            if (*sandbox->second.boolean())
                registration.description.componentFlags |= kAudioComponentFlag_SandboxSafe;
        }
        registration.bundlePath = bundleFolder;
        registration.manufacturerName = manufacturerPart(registration.name);
        component->modulePath = modulePath;
        found.push_back(std::move(component));
    }

    // All of the bundle or nothing: check every description before adding any.
    {
        std::lock_guard lock(mutex_);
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
            components_.insert(components_.end(), found.begin(), found.end());
            return;
        }
    }
    refuse(*problem);
}

std::vector<std::string> AudioComponentRegistry::plugInErrors() const
{
    std::lock_guard lock(mutex_);
    return plugInErrors_;
}

void AudioComponentRegistry::setPlugInsFolderForTesting(std::optional<fs::path> folder)
{
    std::lock_guard lock(mutex_);
    plugInsFolderOverride_ = std::move(folder);
}

void AudioComponentRegistry::resetForTesting()
{
    {
        std::lock_guard lock(mutex_);
        components_.clear();
        plugInErrors_.clear();
        plugInsFolderOverride_.reset();
        plugInsScanned_ = false;
    }
    registerBuiltInComponents(*this);
}

} // namespace platform
