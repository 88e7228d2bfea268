/*
 * Hands out one shared domain object per name, each backed by an escaped ".plist" file under a
 * root folder. The root comes from a test override first, then from $XDG_CONFIG_HOME when it is
 * absolute, then from the home folder's ".config". Changing the root or resetting drops the cached
 * objects, so the next domain() call builds a new one, while stores already holding a domain keep
 * theirs alive.
 */
#include "platform/foundation/UserDefaultsRegistry.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaults.h"

namespace platform
{

UserDefaultsRegistry& UserDefaultsRegistry::shared()
{
    static UserDefaultsRegistry registry;
    return registry;
}

std::shared_ptr<UserDefaultsDomain> UserDefaultsRegistry::domain(const std::string& name)
{
    // Read before taking mutex_, because rootDirectory() locks the same non-recursive mutex
    // itself.
    const std::optional<std::filesystem::path> root = rootDirectory();
    std::lock_guard lock(mutex_);
    auto& slot = domains_[name];
    if (!slot)
    {
        // With no root known the path stays empty, which makes the domain memory-only.
        const std::filesystem::path file =
            root ? *root / (fileNameFor(name) + ".plist") : std::filesystem::path();
        slot = std::make_shared<UserDefaultsDomain>(name, file);
    }
    return slot;
}

std::string UserDefaultsRegistry::standardDomainName() const
{
    return Bundle::main().bundleIdentifier();
}

std::optional<std::filesystem::path> UserDefaultsRegistry::rootDirectory() const
{
    {
        std::lock_guard lock(mutex_);
        if (rootOverride_)
        {
            return rootOverride_;
        }
    }
    const ProcessInfo& process = ProcessInfo::processInfo();
    if (auto configured = process.environmentValue("XDG_CONFIG_HOME");
        configured && configured->front() == '/')
    {
        return std::filesystem::path(*configured) / "YOX_Gate";
    }
    if (auto home = process.homeDirectory())
    {
        return *home / ".config" / "YOX_Gate";
    }
    return std::nullopt;
}

std::string UserDefaultsRegistry::fileNameFor(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool alphanumeric =
            (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        // A "." passes through only after the first byte, so no name can become "." or "..". For
        // example, ".x" becomes "%2Ex" and "a/b" becomes "a%2Fb", with 0x2F split into its high
        // and low hex digits.
        if (alphanumeric || byte == '_' || byte == '-' || (byte == '.' && i > 0))
        {
            escaped.push_back(static_cast<char>(byte));
            continue;
        }
        escaped.push_back('%');
        escaped.push_back(kHex[byte >> 4]);
        escaped.push_back(kHex[byte & 0x0F]);
    }
    return escaped;
}

void UserDefaultsRegistry::setRootDirectory(std::optional<std::filesystem::path> root)
{
    std::lock_guard lock(mutex_);
    rootOverride_ = std::move(root);
    domains_.clear();
}

void UserDefaultsRegistry::resetForTesting()
{
    {
        std::lock_guard lock(mutex_);
        domains_.clear();
    }
    // The registry's mutex is released before this call, so code reached from it could call
    // domain() without blocking on it.
    UserDefaults::standard().resetSearchListForTesting();
}

} // namespace platform
