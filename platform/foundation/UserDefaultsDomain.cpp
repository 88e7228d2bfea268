#include "platform/foundation/UserDefaultsDomain.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyListSerialization.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// An exclusive advisory lock on "<file>.lock", held while it lives.
class FileLock
{
public:
    explicit FileLock(const std::filesystem::path& file)
    {
        const std::string path = file.string() + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
        {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0)
        {
            if (errno != EINTR)
            {
                error_ = errno;
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
        {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace

bool UserDefaultsDomain::FileIdentity::operator==(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

UserDefaultsDomain::UserDefaultsDomain(std::string name, std::filesystem::path file)
    : name_(std::move(name)), file_(std::move(file))
{
}

std::optional<PlistValue> UserDefaultsDomain::object(const std::string& key)
{
    std::lock_guard lock(mutex_);
    refreshLocked(false);
    const auto found = values_.find(key);
    if (found == values_.end())
    {
        return std::nullopt;
    }
    return found->second;
}

PlistValue::Dictionary UserDefaultsDomain::snapshot()
{
    std::lock_guard lock(mutex_);
    refreshLocked(false);
    return values_;
}

void UserDefaultsDomain::set(const std::string& key, const std::optional<PlistValue>& value)
{
    std::lock_guard lock(mutex_);
    if (file_.empty())
    {
        value ? void(values_.insert_or_assign(key, *value)) : void(values_.erase(key));
        reportWriteFailure("no settings folder is known");
        return;
    }
    std::string failure;
    if (!ensureFolder(failure))
    {
        value ? void(values_.insert_or_assign(key, *value)) : void(values_.erase(key));
        reportWriteFailure(failure);
        return;
    }
    const FileLock fileLock(file_);
    if (fileLock.locked())
    {
        refreshLocked(true);
    }
    value ? void(values_.insert_or_assign(key, *value)) : void(values_.erase(key));
    if (!fileLock.locked())
    {
        reportWriteFailure(std::strerror(fileLock.error()));
        return;
    }
    writeLocked();
}

std::optional<UserDefaultsDomain::FileIdentity>
UserDefaultsDomain::identityOf(const std::filesystem::path& file)
{
    struct stat status
    {
    };
    if (file.empty() || ::stat(file.c_str(), &status) != 0)
    {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

void UserDefaultsDomain::refreshLocked(bool holdingFileLock)
{
    const std::optional<FileIdentity> identity = identityOf(file_);
    if (!identity)
    {
        if (identity_)
        {
            // The file was removed: what was on disk is gone; values never saved stay.
            values_.clear();
            identity_.reset();
        }
        return;
    }
    if (identity_ && *identity_ == *identity)
    {
        return;
    }
    std::string failure;
    if (loadLocked(*identity, failure))
    {
        return;
    }
    if (!holdingFileLock)
    {
        // A writer may have replaced the file meanwhile: decide only while holding the lock.
        const FileLock fileLock(file_);
        refreshLocked(true);
        return;
    }
    moveAsideLocked(failure, *identity);
}

bool UserDefaultsDomain::loadLocked(const FileIdentity& identity, std::string& failure)
{
    if (static_cast<std::uintmax_t>(identity.size) > kMaximumFileSize)
    {
        failure = "the file is larger than 8 MiB";
        return false;
    }
    const std::optional<std::vector<uint8_t>> bytes = FileManager::defaultManager().contents(file_.string());
    if (!bytes)
    {
        failure = "the file cannot be read";
        return false;
    }
    auto read = PropertyListSerialization::propertyListFromData(*bytes);
    if (!read)
    {
        failure = read.error().description;
        return false;
    }
    PlistValue::Dictionary* entries = read.value().value.dictionary();
    if (entries == nullptr)
    {
        failure = "the property list does not hold a dictionary";
        return false;
    }
    values_ = std::move(*entries);
    identity_ = identity;
    return true;
}

void UserDefaultsDomain::moveAsideLocked(const std::string& failure, const FileIdentity& identity)
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string aside = file_.string() + ".corrupt-" + std::to_string(seconds);
    for (int attempt = 1; FileManager::defaultManager().fileExists(aside); ++attempt)
    {
        aside = file_.string() + ".corrupt-" + std::to_string(seconds) + "-" + std::to_string(attempt);
    }
    Console& console = Console::shared();
    if (::rename(file_.c_str(), aside.c_str()) != 0)
    {
        console.writeLine("UserDefaults: ERROR: Could not read '" + file_.string() + "': " + failure +
                          "; it could not be moved aside either: " + std::strerror(errno));
        // Left where it is and not read again until it changes, so the line is printed once.
        values_.clear();
        identity_ = identity;
        return;
    }
    else
    {
        console.writeLine("UserDefaults: ERROR: Could not read '" + file_.string() + "': " + failure +
                          "; moved it aside to '" + aside + "'");
    }
    values_.clear();
    identity_.reset();
}

bool UserDefaultsDomain::ensureFolder(std::string& failure) const
{
    std::filesystem::path partial;
    for (const auto& part : file_.parent_path())
    {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
        {
            failure = std::strerror(errno);
            return false;
        }
    }
    bool isDirectory = false;
    if (!FileManager::defaultManager().fileExists(file_.parent_path().string(), isDirectory) || !isDirectory)
    {
        failure = std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

void UserDefaultsDomain::writeLocked()
{
    auto bytes =
        PropertyListSerialization::dataFromPropertyList(PlistValue(values_), PropertyListFormat::xml);
    if (!bytes)
    {
        reportWriteFailure(bytes.error().description);
        return;
    }
    if (const std::optional<Error> failure = AtomicFile::write(file_, bytes.value(), 0600))
    {
        reportWriteFailure(failure->description);
        return;
    }
    identity_ = identityOf(file_);
}

void UserDefaultsDomain::reportWriteFailure(const std::string& reason) const
{
    const std::string where = file_.empty() ? name_ : file_.string();
    Console::shared().writeLine("UserDefaults: ERROR: Could not write '" + where + "': " + reason);
}

} // namespace platform
