/*
 * Provides the process-wide URL loader and the synchronous whole-resource read. The shared loader
 * sits in a function-local slot guarded by a function-local mutex. shared() creates a
 * CurlUrlLoader on first use, and setSharedForTesting swaps or clears it, so an emptied slot is
 * refilled with libcurl on the next call. dataContentsOf reads file URLs straight from disk
 * through readFile and hands http and https to whatever loader shared() returns.
 */
#include "platform/foundation/UrlLoader.h"

#include "platform/foundation/CurlUrlLoader.h"

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<UrlLoader>& sharedSlot()
{
    static std::shared_ptr<UrlLoader> loader;
    return loader;
}

// The regular file at `path`, read whole, or none (missing, unreadable, not a regular file, or
// larger than the cap).
std::optional<std::vector<uint8_t>> readFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; such a file is then refused
    // by the S_ISREG check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> result;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) <= UrlLoader::kMaxBodyBytes)
    {
        std::vector<uint8_t> bytes;
        uint8_t buffer[65536];
        bool failed = false;
        for (;;)
        {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0)
            {
                failed = true;
                break;
            }
            if (n == 0)
            {
                break;
            }
            // Comparing against the room left under the cap cannot underflow, because bytes never
            // grows past kMaxBodyBytes.
            if (static_cast<std::size_t>(n) > UrlLoader::kMaxBodyBytes - bytes.size())
            {
                failed = true; // the file grew past the cap while being read
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        if (!failed)
        {
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

} // namespace

std::shared_ptr<UrlLoader> UrlLoader::shared()
{
    std::lock_guard lock(sharedMutex());
    auto& loader = sharedSlot();
    if (!loader)
    {
        loader = std::make_shared<CurlUrlLoader>();
    }
    return loader;
}

void UrlLoader::setSharedForTesting(std::shared_ptr<UrlLoader> loader)
{
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(loader);
}

std::optional<std::vector<uint8_t>> dataContentsOf(const Url& url)
{
    if (url.isFileURL())
    {
        return readFile(url.path());
    }
    if (url.scheme() != "http" && url.scheme() != "https")
    {
        return std::nullopt;
    }
    // The request keeps its default timeouts. Any HTTP status counts as an answer, so the body of
    // a 404 page is returned too.
    Result<UrlResponse> response = UrlLoader::shared()->load(UrlRequest{url});
    if (!response)
    {
        return std::nullopt;
    }
    return std::move(response.value().body);
}

} // namespace platform
