/*
 * Keeps one settings domain's dictionary cached in memory and in step with a property-list file
 * that other processes may also write. Reads call refreshLocked, which compares the file's device,
 * inode, size and modification time with the identity last seen and reloads only when they differ.
 * A write takes an advisory lock on a companion ".lock" file and reloads first. It then applies
 * the change, serializes the dictionary as XML and writes it to the file that symbolic links lead
 * to. Changes that could not be written wait in unsaved_ and are laid over every reload until a
 * write succeeds. A file that fails to parse is renamed aside, and the domain carries on from an
 * empty dictionary.
 */
#include "platform/foundation/UserDefaultsDomain.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyListSerialization.h"

#include <algorithm>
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
    explicit FileLock(const std::filesystem::path& file) : path_(file.string() + ".lock")
    {
        // The lock file is created on first use with owner-only permissions. If opening fails, fd_
        // stays -1 and errno is kept for failure().
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
        {
            error_ = errno;
            return;
        }
        // flock blocks until other holders release the lock; a signal that interrupts the wait
        // restarts it instead of failing.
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
    // Why the lock could not be taken, naming the lock file.
    std::string failure() const { return "could not lock '" + path_ + "': " + std::strerror(error_); }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

// The file a settings path leads to: symbolic links followed (relative ones from their own
// folder), even to a file that does not exist yet. After 40 links it stops where it is.
std::filesystem::path resolvedTarget(const std::filesystem::path& file)
{
    std::filesystem::path target = file;
    // The hop bound stops a cycle of links from looping for ever. A relative target resolves
    // against the link's folder, so link "a" to "../b" in "/x/y" gives "/x/y/../b".
    for (int hops = 0; hops < 40; ++hops)
    {
        std::error_code error;
        if (!std::filesystem::is_symlink(target, error))
        {
            // A missing path is not a link either, which is how a link to a file not yet created
            // still resolves to that file's path.
            return target;
        }
        const std::filesystem::path link = std::filesystem::read_symlink(target, error);
        if (error)
        {
            return target;
        }
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

// Whether a name in the folder is one of AtomicFile's temporary copies of `target`.
bool isTemporaryOf(const std::string& name, const std::string& target)
{
    constexpr std::size_t kSuffix = 6; // mkostemp's XXXXXX
    // For target "a.plist", only "a.plist." followed by six letters or digits matches, such as
    // "a.plist.Ab12Cd"; "a.plist.tmp" and "a.plist.lock" do not.
    if (name.size() != target.size() + 1 + kSuffix || name.compare(0, target.size(), target) != 0 ||
        name[target.size()] != '.')
    {
        return false;
    }
    return std::all_of(
        name.end() - kSuffix, name.end(),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Reads a whole file from an open descriptor: none on a read error or when fewer or more bytes
// than `size` arrive (the file changed meanwhile).
std::optional<std::vector<uint8_t>> readWhole(int fd, std::size_t size)
{
    // One byte more than expected is requested so that growth is noticed. For a size of 10, an
    // eleventh byte makes done 11 and the read fails; a file cut short leaves done below 10.
    std::vector<uint8_t> bytes(size + 1);
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got < 0)
        {
            return std::nullopt;
        }
        if (got == 0)
        {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    if (done != size)
    {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

} // namespace

bool UserDefaultsDomain::FileIdentity::operator==(const FileIdentity& other) const
{
    // A replaced file shows up as a new inode, and an in-place edit as a new size or modification
    // time; either marks the cache as stale.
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
    std::string ignored;
    // Read failures are not reported here. The cached values are served, and the file is looked at
    // again on the next read.
    refreshLocked(false, ignored);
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
    std::string ignored;
    refreshLocked(false, ignored);
    return values_;
}

void UserDefaultsDomain::set(const std::string& key, const std::optional<PlistValue>& value)
{
    std::lock_guard lock(mutex_);
    std::string unsaved; // why the change cannot be written now
    std::optional<FileLock> fileLock;
    // Without a folder, a lock or a fresh read, the change is still applied in memory and kept in
    // unsaved_; it is only not written.
    if (file_.empty())
    {
        unsaved = "no settings folder is known";
    }
    else if (ensureFolder(unsaved))
    {
        fileLock.emplace(file_);
        std::string unread;
        if (!fileLock->locked())
        {
            unsaved = fileLock->failure();
        }
        else if (!refreshLocked(true, unread))
        {
            // Writing what is cached could drop keys another process has saved since.
            unsaved = "could not read it first: " + unread;
        }
    }

    // The change is tried on the values first and taken back if they cannot be written as a file
    // that reads back.
    const auto found = values_.find(key);
    // The old value, or none when the key was absent, lets a refused change be taken back exactly.
    const Change previous = found != values_.end() ? Change(found->second) : std::nullopt;
    applyLocked(key, value);
    auto bytes =
        PropertyListSerialization::dataFromPropertyList(PlistValue(values_), PropertyListFormat::xml);
    // The size check keeps the file within what loadLocked accepts; a larger file would be treated
    // as corrupt and moved aside on the next read.
    if (!bytes || bytes.value().size() > kMaximumFileSize)
    {
        applyLocked(key, previous);
        reportRefusal(key, bytes ? "the settings would take " + std::to_string(bytes.value().size()) +
                                       " bytes, more than the " + std::to_string(kMaximumFileSize) +
                                       " that are read back"
                                 : bytes.error().description);
        return;
    }
    // From here the change counts as accepted. It stays in unsaved_, so every reload keeps laying
    // it over the file until a write succeeds.
    unsaved_.insert_or_assign(key, value);
    if (!unsaved.empty())
    {
        reportWriteFailure(unsaved);
        return;
    }
    // Writing to the resolved target keeps a symbolic link in place and updates the file it points
    // to.
    const std::filesystem::path target = resolvedTarget(file_);
    // This runs only while the file lock is held, which sweepTemporariesLocked relies on.
    sweepTemporariesLocked(target);
    if (const std::optional<Error> failure = AtomicFile::write(target, bytes.value(), 0600))
    {
        reportWriteFailure(failure->description);
        return;
    }
    // Recording the new file's identity means the next read sees no change and does not reload
    // what was just written.
    unsaved_.clear();
    int error = 0;
    identity_ = identityOf(file_, error);
}

std::optional<UserDefaultsDomain::FileIdentity>
UserDefaultsDomain::identityOf(const std::filesystem::path& file, int& error)
{
    struct stat status
    {
    };
    if (file.empty() || ::stat(file.c_str(), &status) != 0)
    {
        // An empty path is reported as ENOENT, so callers treat it as a file that does not exist.
        error = file.empty() ? ENOENT : errno;
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool UserDefaultsDomain::refreshLocked(bool holdingFileLock, std::string& failure)
{
    int error = 0;
    const std::optional<FileIdentity> identity = identityOf(file_, error);
    if (!identity)
    {
        // Any stat failure other than a missing file leaves the cache untouched and returns false,
        // and set takes that as a reason not to write.
        if (error != ENOENT)
        {
            failure = std::strerror(error); // keep what is cached and look again at the next read
            return false;
        }
        // When no file was ever seen there is nothing to drop, and values_ holds only unsaved
        // changes.
        if (identity_)
        {
            // The file was removed: what was on disk is gone; values never saved stay.
            values_.clear();
            reapplyUnsavedLocked();
            identity_.reset();
        }
        return true;
    }
    if (identity_ && *identity_ == *identity)
    {
        return true;
    }
    // A file that cannot be opened or read is left alone. Only content that is present but is not
    // a valid dictionary goes on to be moved aside.
    switch (loadLocked(failure))
    {
    case Load::loaded:
        return true;
    case Load::unreadable:
        return false;
    case Load::corrupt:
        break;
    }
    if (!holdingFileLock)
    {
        // A writer may have replaced the file meanwhile: decide only while holding the lock, and
        // without it keep what is cached until the next read.
        const FileLock fileLock(file_);
        std::string again;
        // The nested call passes true, so this recurses at most once. If the file still reads as
        // corrupt under the lock, it is moved aside there.
        return fileLock.locked() && refreshLocked(true, again);
    }
    // While the lock is held no writer can be midway, so content that still fails to parse is
    // renamed away.
    moveAsideLocked(failure, *identity);
    return true;
}

UserDefaultsDomain::Load UserDefaultsDomain::loadLocked(std::string& failure)
{
    // O_NONBLOCK stops the open from waiting on a FIFO in the file's place, and O_NOCTTY stops it
    // from taking a terminal; either kind is then refused as not a regular file.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        failure = std::strerror(errno);
        return Load::unreadable;
    }
    struct stat status
    {
    };
    std::optional<std::vector<uint8_t>> bytes;
    Load result = Load::unreadable;
    if (::fstat(fd, &status) != 0)
    {
        failure = std::strerror(errno);
    }
    else if (!S_ISREG(status.st_mode))
    {
        failure = "it is not a regular file";
    }
    else if (static_cast<std::uintmax_t>(status.st_size) > kMaximumFileSize)
    {
        failure = "the file is larger than 8 MiB";
        // An oversized file counts as corrupt and is moved aside, while a non-regular or
        // unreadable one only fails this read.
        result = Load::corrupt;
    }
    else if (bytes = readWhole(fd, static_cast<std::size_t>(status.st_size)); !bytes)
    {
        failure = "it could not be read whole";
    }
    ::close(fd);
    if (!bytes)
    {
        return result;
    }
    auto read = PropertyListSerialization::propertyListFromData(*bytes);
    if (!read)
    {
        failure = read.error().description;
        return Load::corrupt;
    }
    PlistValue::Dictionary* entries = read.value().value.dictionary();
    if (entries == nullptr)
    {
        failure = "the property list does not hold a dictionary";
        return Load::corrupt;
    }
    // The whole dictionary is replaced, so keys deleted from the file disappear; the unsaved
    // changes are then laid over it.
    values_ = std::move(*entries);
    reapplyUnsavedLocked();
    // The identity comes from fstat on the same descriptor that was read, so it describes exactly
    // the bytes loaded.
    identity_ = FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    return Load::loaded;
}

void UserDefaultsDomain::moveAsideLocked(const std::string& failure, const FileIdentity& identity)
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string target = resolvedTarget(file_).string();
    // A name already taken in the same second gets "-1", then "-2" and so on, as in
    // "<target>.corrupt-<seconds>-1".
    std::string aside = target + ".corrupt-" + std::to_string(seconds);
    for (int attempt = 1; FileManager::defaultManager().fileExists(aside); ++attempt)
    {
        aside = target + ".corrupt-" + std::to_string(seconds) + "-" + std::to_string(attempt);
    }
    // The cache is emptied before the rename is tried, so both outcomes carry on from an empty
    // dictionary plus the unsaved changes.
    values_.clear();
    reapplyUnsavedLocked();
    if (::rename(target.c_str(), aside.c_str()) != 0)
    {
        printLine("UserDefaults: ERROR: Could not read '" + file_.string() + "': " + failure +
                  "; it could not be moved aside either: " + std::strerror(errno));
        // Left where it is and not read again until it changes, so the line is printed once.
        identity_ = identity;
        return;
    }
    printLine("UserDefaults: ERROR: Could not read '" + file_.string() + "': " + failure +
              "; moved it aside to '" + aside + "'");
    // After the rename the path no longer exists, so the next refresh finds no file and keeps the
    // empty cache.
    identity_.reset();
}

bool UserDefaultsDomain::ensureFolder(std::string& failure) const
{
    std::filesystem::path partial;
    // Each ancestor is created in turn with owner-only permissions, and an existing one is
    // accepted: for "/a/b/f" this tries "/", "/a" and "/a/b".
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
    // EEXIST is also returned when something that is not a folder holds the name, so the parent is
    // checked to be a folder afterwards.
    if (!FileManager::defaultManager().fileExists(file_.parent_path().string(), isDirectory) || !isDirectory)
    {
        failure = std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

// Every writer of this file holds the lock while its temporary copy exists, so while we hold it
// any copy left is one whose writer died.
void UserDefaultsDomain::sweepTemporariesLocked(const std::filesystem::path& target) const
{
    // A bare file name has no parent, so the current folder is scanned instead.
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    const std::string name = target.filename().string();
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator(folder, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
    {
        std::error_code ignored;
        // is_regular_file on a directory entry follows links, so the is_symlink test makes sure
        // only real files are removed, never a link named like a temporary copy.
        if (isTemporaryOf(entry->path().filename().string(), name) && entry->is_regular_file(ignored) &&
            !entry->is_symlink(ignored))
        {
            std::filesystem::remove(entry->path(), ignored);
        }
    }
}

void UserDefaultsDomain::applyLocked(const std::string& key, const Change& change)
{
    // An empty Change means removal; this is how removeObject and unsaved deletions are replayed.
    if (change)
    {
        values_.insert_or_assign(key, *change);
    }
    else
    {
        values_.erase(key);
    }
}

void UserDefaultsDomain::reapplyUnsavedLocked()
{
    // Each key appears in unsaved_ once, holding only its latest change, so the order of replay
    // does not matter.
    for (const auto& [key, change] : unsaved_)
    {
        applyLocked(key, change);
    }
}

void UserDefaultsDomain::reportRefusal(const std::string& key, const std::string& reason) const
{
    // A domain with no file is named by its domain name instead.
    const std::string where = file_.empty() ? name_ : file_.string();
    printLine("UserDefaults: ERROR: Could not set '" + key + "' in '" + where + "': " + reason +
              "; it keeps its old value");
}

void UserDefaultsDomain::reportWriteFailure(const std::string& reason) const
{
    const std::string where = file_.empty() ? name_ : file_.string();
    printLine("UserDefaults: ERROR: Could not write '" + where + "': " + reason);
}

} // namespace platform
