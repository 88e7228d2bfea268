/*
 * Finds a deliverable's folder and identifier from the running executable, from the module holding
 * an address, or from a test override. Info.plist and Resources/ are looked up on disk each time
 * they are asked for. The override is guarded by a mutex and checked on every main() call before
 * the bundle cached at first use.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyListSerialization.h"

#include <mutex>

#include <dlfcn.h>

namespace platform
{

namespace
{

std::mutex overrideMutex;
std::optional<Bundle> mainOverride;

Bundle bundleOfFile(const std::filesystem::path& file)
{
    return Bundle(file.parent_path(), file.stem().string());
}

} // namespace

Bundle::Bundle(std::filesystem::path folder, std::string fallbackIdentifier)
    : folder_(std::move(folder)), identifier_(std::move(fallbackIdentifier))
{
    if (const auto info = infoDictionary())
    {
        const auto found = info->find("CFBundleIdentifier");
        // Only a non-empty string value replaces the fallback; a missing key or a value of another
        // type keeps it.
        if (found != info->end() && found->second.string() != nullptr && !found->second.string()->empty())
        {
            identifier_ = *found->second.string();
        }
    }
}

Bundle Bundle::main()
{
    {
        std::lock_guard lock(overrideMutex);
        if (mainOverride)
        {
            return *mainOverride;
        }
    }
    // Computed once on first use; when the executable's link cannot be read, the bundle is the
    // current folder.
    static const Bundle running = []
    {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? Bundle(std::filesystem::current_path(error), "YOX_Gate") : bundleOfFile(executable);
    }();
    return running;
}

std::optional<Bundle> Bundle::containing(const void* address)
{
    Dl_info info{};
    // dladdr answers 0 when the address lies in no loaded module.
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    {
        return std::nullopt;
    }
    std::error_code error;
    const auto file = std::filesystem::weakly_canonical(info.dli_fname, error);
    return bundleOfFile(error ? std::filesystem::path(info.dli_fname) : file);
}

void Bundle::setMainForTesting(std::optional<Bundle> bundle)
{
    std::lock_guard lock(overrideMutex);
    mainOverride = std::move(bundle);
}

std::optional<Url> Bundle::resourceURL() const
{
    const std::filesystem::path resources = folder_ / "Resources";
    bool isDirectory = false;
    if (!FileManager::defaultManager().fileExists(resources.string(), isDirectory) || !isDirectory)
    {
        return std::nullopt;
    }
    return Url::fileURL(resources.string());
}

std::optional<PlistValue::Dictionary> Bundle::infoDictionary() const
{
    // Read from disk on every call, so each call sees the file's current content.
    const auto bytes = FileManager::defaultManager().contents((folder_ / "Info.plist").string());
    if (!bytes)
    {
        return std::nullopt;
    }
    auto read = PropertyListSerialization::propertyListFromData(*bytes);
    if (!read || read.value().value.dictionary() == nullptr)
    {
        return std::nullopt;
    }
    return *read.value().value.dictionary();
}

} // namespace platform
