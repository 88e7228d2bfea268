/*
 * Answers path questions and reads files through one shared instance, whose only state is a
 * mutex-guarded test override of the documents folder. openRegularFile is the checked way in: it
 * resolves links, opens the resolved name as a path-only descriptor, and checks type, size and
 * folder on that descriptor. It then reopens the same file for reading, and readRegularFile and
 * contents build on it. urlsForDirectory derives the documents folder from the environment and the
 * main bundle's identifier.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

std::vector<Url> FileManager::urlsForDirectory(SearchPathDirectory directory,
                                               SearchPathDomainMask domain) const
{
    // Only the user's documents folder is known; any other request answers an empty list.
    if (directory != SearchPathDirectory::documentDirectory || domain != SearchPathDomainMask::userDomainMask)
    {
        return {};
    }
    {
        std::lock_guard lock(mutex_);
        if (documentOverride_)
        {
            // An empty override means no documents folder at all, not the current folder.
            return documentOverride_->empty() ? std::vector<Url>{}
                                              : std::vector<Url>{Url::fileURL(documentOverride_->string())};
        }
    }
    const ProcessInfo& process = ProcessInfo::processInfo();
    std::filesystem::path dataHome;
    // Only an absolute XDG_DATA_HOME is used; a relative one falls back to the home folder.
    if (auto configured = process.environmentValue("XDG_DATA_HOME"); configured && configured->front() == '/')
    {
        dataHome = *configured;
    }
    else if (auto home = process.homeDirectory())
    {
        dataHome = *home / ".local" / "share";
    }
    else
    {
        return {};
    }
    const std::filesystem::path folder =
        dataHome / "YOX_Gate" / Bundle::main().bundleIdentifier() / "Documents";
    return {Url::fileURL(folder.string())};
}

bool FileManager::fileExists(const std::string& path) const
{
    bool isDirectory = false;
    return fileExists(path, isDirectory);
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const
{
    struct stat status
    {
    };
    // An empty path is refused before stat; stat follows links, so a dangling link counts as
    // missing.
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
    {
        isDirectory = false;
        return false;
    }
    isDirectory = S_ISDIR(status.st_mode);
    return true;
}

std::optional<std::vector<uint8_t>> FileManager::contents(const std::string& path) const
{
    // The largest uint64_t leaves only memory as the limit, and the error text is dropped.
    auto bytes = readRegularFile(path, std::numeric_limits<uint64_t>::max());
    if (!bytes)
    {
        return std::nullopt;
    }
    return std::move(bytes.value());
}

bool FileManager::isPlainFileName(std::string_view name)
{
    // Example: "a.txt" passes, while "", "..", "sub/a.txt" and a name holding NUL fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> FileManager::resolvedPathInside(const std::filesystem::path& path,
                                                                     const std::filesystem::path& folder)
{
    std::error_code error;
    // canonical requires the folder to exist, while weakly_canonical below accepts a path whose
    // last parts do not.
    const std::filesystem::path resolvedFolder = std::filesystem::canonical(folder, error);
    if (error)
    {
        return std::nullopt;
    }
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    // Compared with the resolved folder: with folder /f, the path /f/../x resolves to /x and is
    // refused, as is any file in a subfolder of /f.
    if (error || resolved.parent_path() != resolvedFolder)
    {
        return std::nullopt;
    }
    return resolved;
}

namespace
{

Error notInsideFolder()
{
    return Error{"The file is not inside its folder.", EXDEV};
}

std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

Result<FileDescriptor>
FileManager::openRegularFile(const std::filesystem::path& path, uint64_t maximumBytes,
                             const std::optional<std::filesystem::path>& insideFolder) const
{
    std::error_code error;
    std::filesystem::path resolved;
    std::filesystem::path resolvedFolder;
    if (insideFolder)
    {
        resolvedFolder = std::filesystem::canonical(*insideFolder, error);
        if (error)
        {
            return Error::fromErrorCode(error);
        }
    }
    resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
    {
        return Error::fromErrorCode(error); // a link loop, a folder that cannot be searched ...
    }
    // An empty path resolves to an empty path, which is reported as a missing file.
    if (resolved.empty())
    {
        return Error::fromErrno(ENOENT);
    }
    if (insideFolder && resolved.parent_path() != resolvedFolder)
    {
        return notInsideFolder();
    }
    // A path-only descriptor: opening it neither blocks on a FIFO nor wakes a device, and a link
    // put in place of the resolved file is opened as the link itself (and refused below).
    FileDescriptor located(::open(resolved.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!located)
    {
        return Error::fromErrno(errno);
    }
    struct stat status
    {
    };
    if (::fstat(located.get(), &status) != 0)
    {
        return Error::fromErrno(errno);
    }
    if (!S_ISREG(status.st_mode))
    {
        return Error{"The path is not a regular file.", 0};
    }
    // Checked on the opened descriptor, so the size seen belongs to the file that will be read.
    if (static_cast<uint64_t>(status.st_size) > maximumBytes)
    {
        return Error{"The file is larger than " + std::to_string(maximumBytes) + " bytes.", EFBIG};
    }
    if (insideFolder)
    {
        // Where the opened file really is, whatever happened to the names since they were resolved.
        const std::filesystem::path opened =
            std::filesystem::read_symlink(descriptorPath(located.get()), error);
        // The /proc/self/fd link names where the descriptor's file is now, so a file moved out of
        // the folder after resolution is refused here.
        if (error || opened.parent_path() != resolvedFolder)
        {
            return notInsideFolder();
        }
    }
    // Opening through /proc/self/fd reaches the file the path-only descriptor holds instead of
    // looking the name up again; O_NONBLOCK keeps the open from waiting.
    FileDescriptor file(::open(descriptorPath(located.get()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
    {
        return Error::fromErrno(errno);
    }
    struct stat reopened
    {
    };
    // Device and inode must match the path-only descriptor, so the returned descriptor is the very
    // file that passed the checks.
    if (::fstat(file.get(), &reopened) != 0 || reopened.st_dev != status.st_dev ||
        reopened.st_ino != status.st_ino)
    {
        return Error{"The path is not a regular file.", 0};
    }
    return file;
}

Result<std::vector<uint8_t>>
FileManager::readRegularFile(const std::filesystem::path& path, uint64_t maximumBytes,
                             const std::optional<std::filesystem::path>& insideFolder) const
{
    auto opened = openRegularFile(path, maximumBytes, insideFolder);
    if (!opened)
    {
        return opened.error();
    }
    const int fd = opened.value().get();
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;)
    {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return Error::fromErrno(errno);
        }
        if (count == 0)
        {
            return bytes;
        }
        // Written as a subtraction so it cannot overflow. With a cap of 100 and 90 bytes already
        // read, a 20-byte chunk fails because the file grew after the size check.
        if (static_cast<uint64_t>(count) > maximumBytes - bytes.size())
        {
            return Error{"The file is larger than " + std::to_string(maximumBytes) + " bytes.", EFBIG};
        }
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

Result<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path) const
{
    std::error_code error;
    std::filesystem::directory_iterator entries(path, error);
    if (error)
    {
        return Error::fromErrorCode(error);
    }
    std::vector<std::string> names;
    // increment reports failures through error instead of throwing; the error is checked after the
    // loop so that a failed step returns an error rather than the names gathered so far.
    for (std::filesystem::directory_iterator end; entries != end; entries.increment(error))
    {
        names.push_back(entries->path().filename().string());
    }
    if (error)
    {
        return Error::fromErrorCode(error);
    }
    // Directory order depends on the file system, so the names are sorted to give a stable order.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Error> FileManager::createDirectory(const Url& url, bool withIntermediates) const
{
    if (!url.isFileURL())
    {
        return Error{"The URL is not a file URL", 0};
    }
    std::error_code error;
    if (withIntermediates)
    {
        // create_directories answers false without an error when the folder already exists, so an
        // existing folder passes.
        std::filesystem::create_directories(url.path(), error);
    }
    else if (!std::filesystem::create_directory(url.path(), error) && !error)
    {
        // create_directory answers false without an error for an existing folder; that case
        // becomes file_exists so it is reported.
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error)
    {
        return Error::fromErrorCode(error);
    }
    return std::nullopt;
}

void FileManager::setDocumentDirectoryForTesting(std::optional<std::filesystem::path> folder)
{
    // Under the lock because urlsForDirectory reads the override from other threads.
    std::lock_guard lock(mutex_);
    documentOverride_ = std::move(folder);
}

} // namespace platform
