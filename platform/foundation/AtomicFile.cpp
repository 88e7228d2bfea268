/*
 * Replaces a whole file in three steps: the bytes go to a uniquely named temporary beside the
 * target, that file is flushed and renamed over the target, and then the parent folder is flushed
 * so the rename itself reaches the disk. The folder flush goes through folderSync, which tests can
 * replace.
 */
#include "platform/foundation/AtomicFile.h"

#include "platform/foundation/Console.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Atomic so a test can swap the folder flush while other threads are writing; it starts as fsync.
std::atomic<int (*)(int)> folderSync{&::fsync};

std::optional<Error> writeFully(int fd, std::span<const uint8_t> bytes)
{
    std::size_t done = 0;
    // Loops because write may store fewer bytes than asked; an empty span writes nothing and
    // succeeds.
    while (done < bytes.size())
    {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return Error::fromErrno(errno);
        }
        done += static_cast<std::size_t>(written);
    }
    return std::nullopt;
}

std::optional<Error> flushFolder(const std::filesystem::path& folder)
{
    // A bare file name has an empty parent path, so the current folder is flushed instead.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        return Error::fromErrno(errno);
    }
    const int result = folderSync.load(std::memory_order_relaxed)(fd);
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    return result == 0 ? std::nullopt : std::optional<Error>(Error::fromErrno(error));
}

// Writes, flushes and closes the temporary file; closes it in every case.
std::optional<Error> fillTemporary(int fd, std::span<const uint8_t> bytes, mode_t mode)
{
    std::optional<Error> failure;
    // mkostemp creates the file readable only by its owner, so the requested mode is set before
    // any bytes go in.
    if (::fchmod(fd, mode) != 0)
    {
        failure = Error::fromErrno(errno);
    }
    if (!failure)
    {
        failure = writeFully(fd, bytes);
    }
    // Synced before the rename so the target name never points at data that is still only in
    // memory.
    if (!failure && ::fsync(fd) != 0)
    {
        failure = Error::fromErrno(errno);
    }
    if (::close(fd) != 0 && !failure)
    {
        failure = Error::fromErrno(errno);
    }
    return failure;
}

} // namespace

std::optional<Error> AtomicFile::write(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                       mode_t mode)
{
    std::string temporary = path.string() + ".XXXXXX";
    // mkostemp replaces the six X's in the string's own buffer, so afterwards temporary names the
    // created file.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        return Error::fromErrno(errno);
    }
    std::optional<Error> failure = fillTemporary(fd, bytes, mode);
    if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        failure = Error::fromErrno(errno);
    }
    if (failure)
    {
        ::unlink(temporary.c_str());
        return failure;
    }
    // The rename has already taken effect, so a failed folder flush is only printed and the write
    // still counts as done.
    if (const std::optional<Error> unsynced = flushFolder(path.parent_path()))
    {
        printLine("AtomicFile: WARNING: Saved '" + path.string() +
                  "', but its folder could not be flushed to disk: " + unsynced->description);
    }
    return std::nullopt;
}

void AtomicFile::setFolderSyncForTesting(int (*sync)(int fd))
{
    folderSync.store(sync != nullptr ? sync : &::fsync, std::memory_order_relaxed);
}

} // namespace platform
