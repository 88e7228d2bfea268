#pragma once
// One persistent settings domain: a dictionary kept in one XML property list.
//
// Reads come from a cache that is reloaded whenever the file changed on disk, so the other
// deliverable's writes show up. Every change is written through at once: under an exclusive lock on
// "<file>.lock" the file is re-read if it changed, this one key is set or removed on top of what is
// there, and the result is written atomically, so two processes never lose each other's keys. A file
// that cannot be read is moved aside as "<file>.corrupt-<seconds>" with a console line; it is never
// overwritten.

#include "platform/foundation/PlistValue.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <sys/types.h>

namespace platform
{

class UserDefaultsDomain
{
public:
    // Files larger than this are not parsed; they count as unreadable.
    static constexpr std::uintmax_t kMaximumFileSize = 8u << 20;

    // `file` empty: the domain lives in memory only and every write reports that it was not saved.
    UserDefaultsDomain(std::string name, std::filesystem::path file);

    // Any thread.
    const std::string& name() const { return name_; }
    const std::filesystem::path& file() const { return file_; }
    std::optional<PlistValue> object(const std::string& key);
    PlistValue::Dictionary snapshot();
    // Any thread. Sets (or with no value removes) one key and writes the domain through.
    void set(const std::string& key, const std::optional<PlistValue>& value);

private:
    struct FileIdentity
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const FileIdentity& other) const;
    };

    static std::optional<FileIdentity> identityOf(const std::filesystem::path& file);
    void refreshLocked(bool holdingFileLock);
    bool loadLocked(const FileIdentity& identity, std::string& failure);
    void moveAsideLocked(const std::string& failure, const FileIdentity& identity);
    bool ensureFolder(std::string& failure) const;
    void writeLocked();
    void reportWriteFailure(const std::string& reason) const;

    const std::string name_;
    const std::filesystem::path file_;
    std::mutex mutex_;
    PlistValue::Dictionary values_;
    std::optional<FileIdentity> identity_;
};

} // namespace platform
