#pragma once
// Where the settings domains live, and the one object per domain that every store on that name
// shares in this process.
//
// Files: "<root>/<escaped name>.plist", the root being $XDG_CONFIG_HOME (default ~/.config) then
// "YOX_Gate", created with mode 0700. A name becomes a file name only through escaping: bytes other
// than A-Z a-z 0-9 . _ - (and a leading ".") are written as %XX, so no name can leave the root.

#include "platform/foundation/UserDefaultsDomain.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform
{

class UserDefaultsRegistry
{
public:
    // Any thread.
    static UserDefaultsRegistry& shared();

    // Any thread. The domain of that name, created on first use.
    std::shared_ptr<UserDefaultsDomain> domain(const std::string& name);
    // Any thread. The standard store's domain: the main bundle's identifier.
    std::string standardDomainName() const;
    // Any thread. The folder holding the domain files; none when no home folder is known.
    std::optional<std::filesystem::path> rootDirectory() const;
    // Any thread. The file name for a domain name.
    static std::string fileNameFor(std::string_view name);

    // Tests: a root folder to use instead (none restores the rule above).
    void setRootDirectory(std::optional<std::filesystem::path> root);
    // Tests: forgets every cached domain and the standard store's search list, as a restart would.
    void resetForTesting();

private:
    UserDefaultsRegistry() = default;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> rootOverride_;
    std::map<std::string, std::shared_ptr<UserDefaultsDomain>> domains_;
};

} // namespace platform
