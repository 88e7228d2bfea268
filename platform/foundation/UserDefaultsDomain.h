#pragma once
// One persistent settings domain: a dictionary kept in one XML property list.
//
// Reads come from a cache that is reloaded whenever the file changed on disk, so the other
// deliverable's writes show up. Every change is written through at once: under an exclusive lock on
// "<file>.lock" the file is re-read if it changed, this one key is set or removed on top of what is
// there, and the result is written atomically, so two processes never lose each other's keys.
//
// What is refused, what is kept:
// - A set whose value cannot be stored (a text or key holding NUL, a date outside the format's
//   range, containers nested too deep) or that would grow the file past kMaximumFileSize, the most
//   that is read back, is refused with a console line: the old value and the old file stay, and
//   the domain stays writable.
// - A set whose write fails (no settings folder, the lock cannot be taken, the disk refuses) keeps
//   the value in memory, over whatever is read from disk later, until a later write saves it.
// - A file whose bytes were read whole but do not parse is moved aside, under the lock only, as
//   "<file>.corrupt-<seconds>" with a console line; it is never overwritten. A file that cannot be
//   opened or read right now (no file descriptor left, say) is left alone: what is cached stays,
//   and the next read tries again.
// - A settings file that is a symbolic link stays one: the file it leads to is written, in its own
//   folder.
// - Temporary copies "<file>.XXXXXX" that writers killed mid-write left beside the written file
//   are removed while the lock is held.

#include "platform/foundation/PlistValue.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform
{

class UserDefaultsDomain
{
public:
    // Files larger than this are not parsed; they count as unreadable. No write makes one.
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
    enum class Load
    {
        loaded,
        unreadable, // could not be opened or read whole now: try again later
        corrupt     // read whole, but not a settings dictionary
    };
    using Change = std::optional<PlistValue>; // none: the key is removed

    static std::optional<FileIdentity> identityOf(const std::filesystem::path& file, int& error);
    // Brings the cache up to the file; false (with why) when the file could not be read now.
    bool refreshLocked(bool holdingFileLock, std::string& failure);
    Load loadLocked(std::string& failure);
    void moveAsideLocked(const std::string& failure, const FileIdentity& identity);
    bool ensureFolder(std::string& failure) const;
    void sweepTemporariesLocked(const std::filesystem::path& target) const;
    void applyLocked(const std::string& key, const Change& change);
    void reapplyUnsavedLocked();
    void reportRefusal(const std::string& key, const std::string& reason) const;
    void reportWriteFailure(const std::string& reason) const;

    const std::string name_;
    const std::filesystem::path file_;
    std::mutex mutex_;
    PlistValue::Dictionary values_;
    // Changes made in memory that no write has saved yet, laid over every reload.
    std::map<std::string, Change> unsaved_;
    std::optional<FileIdentity> identity_;
};

} // namespace platform
