/*
 * Answers questions about the running process from Linux sources: getpid, the /proc/self/exe link,
 * the environment and the password database. A single shared instance holds an atomic counter that
 * globallyUniqueString combines with random bytes and the process id. Lookups that fail return an
 * empty string, an empty path or no value rather than throwing.
 */
#include "platform/foundation/ProcessInfo.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

namespace platform
{

namespace
{

std::array<unsigned char, 16> randomBytes()
{
    std::array<unsigned char, 16> bytes{};
    // GRND_NONBLOCK fails rather than waits when the pool is not ready; a short read counts as
    // failure too.
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size()))
    {
        // No entropy yet: the pid, clock and counter in the rest of the text still keep it unique.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            // Spreads the eight bytes of the clock count over the sixteen, so bytes 8 to 15 repeat
            // bytes 0 to 7.
            bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(now) >> ((i % 8) * 8));
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    return bytes;
}

} // namespace

ProcessInfo& ProcessInfo::processInfo()
{
    // A function-local static is built once, on first call, even with several threads calling.
    static ProcessInfo info;
    return info;
}

std::string ProcessInfo::globallyUniqueString()
{
    const auto b = randomBytes();
    // The counter makes strings from one process differ even when the random bytes repeat.
    const uint64_t count = uniqueCounter_.fetch_add(1, std::memory_order_relaxed);
    char text[96];
    // Yields 36 characters in UUID layout, then the decimal pid, then the counter as 16 hex
    // digits, about 64 characters at most, within the 96-byte buffer.
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X-%d-%016llX", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                  b[15], processIdentifier(), static_cast<unsigned long long>(count));
    return text;
}

int ProcessInfo::processIdentifier() const
{
    return static_cast<int>(::getpid());
}

std::string ProcessInfo::processName() const
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // The error code keeps read_symlink from throwing; on failure the name is empty.
    return error ? std::string() : executable.filename().string();
}

std::filesystem::path ProcessInfo::executableFolder() const
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

std::optional<std::string> ProcessInfo::environmentValue(const char* name) const
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so HOME="" falls through to the password database.
    if (value == nullptr || *value == '\0')
    {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::filesystem::path> ProcessInfo::homeDirectory() const
{
    if (auto home = environmentValue("HOME"))
    {
        return std::filesystem::path(*home);
    }
    // sysconf returns -1 when the system sets no limit, hence the 16384-byte fallback.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r reports no entry by leaving found null with a zero return, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0')
    {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

} // namespace platform
