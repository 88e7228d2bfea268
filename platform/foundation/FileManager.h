#pragma once
// Files and folders by path: existence, contents, listings, creating folders, and the user's
// documents folder of the running deliverable.

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Url.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

enum class SearchPathDirectory
{
    documentDirectory = 9
};

enum class SearchPathDomainMask
{
    userDomainMask = 1
};

class FileManager
{
public:
    // Any thread.
    static FileManager& defaultManager();

    // Any thread. The documents folder is $XDG_DATA_HOME (default ~/.local/share), then
    // "YOX_Gate/<bundle identifier>/Documents"; the list is empty when no home folder is known.
    // Nothing is created.
    std::vector<Url> urlsForDirectory(SearchPathDirectory directory, SearchPathDomainMask domain) const;
    // Any thread. Whether anything exists at the path (symbolic links followed).
    bool fileExists(const std::string& path) const;
    // Any thread. Whether anything exists there, and whether it is a folder.
    bool fileExists(const std::string& path, bool& isDirectory) const;
    // Any thread. The whole content of a regular file; none if it cannot be read.
    std::optional<std::vector<uint8_t>> contents(const std::string& path) const;
    // Any thread. The names in a folder, sorted bytewise ("." and ".." left out).
    Result<std::vector<std::string>> contentsOfDirectory(const std::string& path) const;
    // Any thread. Creates a folder (and with `withIntermediates` its missing parents); an existing
    // folder is an error unless `withIntermediates` is set. Only file URLs can be created.
    std::optional<Error> createDirectory(const Url& url, bool withIntermediates) const;

    // Tests: a documents folder to answer instead (an empty path: no documents folder at all);
    // none restores the rule above.
    void setDocumentDirectoryForTesting(std::optional<std::filesystem::path> folder);

private:
    FileManager() = default;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> documentOverride_;
};

} // namespace platform
