#pragma once
// Files and folders by path: existence, contents, listings, creating folders, and the user's
// documents folder of the running deliverable.
//
// Files named by outside text (a manifest, a preset name) go through the checks here: the name
// must be a plain file name, and the file is opened once and checked as opened (a regular file,
// within a size cap, directly inside its folder), so that what is checked is what is read even
// when the disk changes between the check and the read. A file that cannot be read is an error
// result; nothing here throws.

#include "platform/foundation/Error.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Url.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    // Any thread. The whole content of a regular file (links followed); none if it cannot be read.
    std::optional<std::vector<uint8_t>> contents(const std::string& path) const;

    // Any thread. Whether the text can only name an entry right inside a folder: not empty, not
    // "." or "..", without "/" and NUL.
    static bool isPlainFileName(std::string_view name);
    // Any thread. The path with links resolved when it then lies directly inside the folder (links
    // resolved too); none otherwise, or when either cannot be resolved.
    static std::optional<std::filesystem::path> resolvedPathInside(const std::filesystem::path& path,
                                                                   const std::filesystem::path& folder);
    // Any thread. Opens a regular file for reading: the path's links are resolved, then the
    // resolved file is opened without following a link and without blocking (a FIFO or device
    // put there meanwhile is refused, never opened for reading), and the opened file is checked:
    // a regular file of at most `maximumBytes`, and, with `insideFolder`, directly inside that
    // folder. Errors: the system's (ENOENT for a missing file, ELOOP for a link loop),
    // "The path is not a regular file.", "The file is larger than <n> bytes." (EFBIG),
    // "The file is not inside its folder." (EXDEV).
    Result<FileDescriptor>
    openRegularFile(const std::filesystem::path& path, uint64_t maximumBytes,
                    const std::optional<std::filesystem::path>& insideFolder = std::nullopt) const;
    // Any thread. The whole content of the file openRegularFile opens; a read error, or a file
    // that grew past the cap while read, is an error.
    Result<std::vector<uint8_t>>
    readRegularFile(const std::filesystem::path& path, uint64_t maximumBytes,
                    const std::optional<std::filesystem::path>& insideFolder = std::nullopt) const;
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
