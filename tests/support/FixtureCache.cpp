#include "tests/support/FixtureCache.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace yoxtest
{

namespace fs = std::filesystem;

namespace
{

// The whole file, or nothing when it cannot be read.
std::optional<std::string> contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool write(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// 64-bit FNV-1a: spreads the keys over the entries' names; an entry is checked whole before use.
class Fnv
{
public:
    void add(const std::string& bytes)
    {
        for (const char c : bytes)
            hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        // The length as well, so that moving bytes from one part to the next changes the name.
        for (int shift = 0; shift < 64; shift += 8)
            hash_ = (hash_ ^ ((bytes.size() >> shift) & 0xff)) * 0x100000001b3ULL;
    }
    std::string hex() const
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
        return text;
    }

private:
    uint64_t hash_ = 0xcbf29ce484222325ULL;
};

void warnOnce(const fs::path& folder, const std::string& why)
{
    static std::once_flag once;
    std::call_once(once,
                   [&]
                   {
                       std::fprintf(stderr,
                                    "fixture cache %s cannot be used (%s): fixtures are made in place\n",
                                    folder.c_str(), why.c_str());
                   });
}

// An exclusive lock of one key across threads and processes (each lock opens the file anew, and
// flock locks belong to the open file), released when it ends.
class KeyLock
{
public:
    explicit KeyLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0)
        {
            if (errno != EINTR)
            {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~KeyLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

constexpr const char* kKeyFile = "key";
constexpr const char* kProductFile = "file";
std::string inputFile(std::size_t index)
{
    return "input-" + std::to_string(index);
}

} // namespace

FixtureCache::FixtureCache(fs::path folder) : folder_(std::move(folder)) {}

const FixtureCache& FixtureCache::shared()
{
    static const FixtureCache cache(
        [] { return fs::path(std::getenv("YOX_FIXTURE_CACHE") ? std::getenv("YOX_FIXTURE_CACHE") : ""); }());
    return cache;
}

fs::path FixtureCache::entryFor(const std::string& key, const std::vector<fs::path>& inputs) const
{
    Fnv fnv;
    fnv.add(key);
    for (const auto& input : inputs)
        fnv.add(contentsOf(input).value_or(std::string("\0unreadable", 11)));
    return folder_ / fnv.hex();
}

bool FixtureCache::fromEntry(const fs::path& entry, const std::string& key,
                             const std::vector<fs::path>& inputs, const fs::path& destination,
                             bool& matched) const
{
    matched = false;
    if (contentsOf(entry / kKeyFile) != key)
        return false;
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const auto stored = contentsOf(entry / inputFile(i));
        if (!stored || stored != contentsOf(inputs[i]))
            return false;
    }
    matched = true;
    std::error_code error;
    fs::copy_file(entry / kProductFile, destination, fs::copy_options::overwrite_existing, error);
    return !error;
}

bool FixtureCache::provide(const std::string& key, const std::vector<fs::path>& inputs,
                           const fs::path& destination, const Maker& make) const
{
    if (folder_.empty())
        return make(destination);
    for (const auto& input : inputs)
        if (!contentsOf(input))
            return make(destination); // the maker meets the unreadable input as it would without a cache

    std::error_code error;
    fs::create_directories(folder_, error);
    if (error)
    {
        warnOnce(folder_, error.message());
        return make(destination);
    }
    const auto entry = entryFor(key, inputs);
    const KeyLock lock(fs::path(entry.string() + ".lock"));
    if (!lock.held())
    {
        warnOnce(folder_, std::strerror(errno));
        return make(destination);
    }

    bool matched = false;
    if (fs::exists(entry))
    {
        const bool copied = fromEntry(entry, key, inputs, destination, matched);
        // Another request's entry under the same name: this one is made in place, uncached.
        return matched ? copied : make(destination);
    }

    // A miss: made in a fresh folder of this request's own, its key and inputs beside it, and the
    // folder renamed into place whole.
    std::string pattern = (folder_ / "making-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
    {
        warnOnce(folder_, std::strerror(errno));
        return make(destination);
    }
    const fs::path making(pattern);
    // In a folder of its own, so that no destination's name meets the entry's own files.
    auto product = making / "made" / destination.filename();
    bool stored = fs::create_directory(product.parent_path(), error) && make(product);
    if (!stored)
    {
        fs::remove_all(making, error);
        return false;
    }
    stored = write(making / kKeyFile, key);
    for (std::size_t i = 0; stored && i < inputs.size(); ++i)
        stored = fs::copy_file(inputs[i], making / inputFile(i), error) && !error;
    if (stored)
    {
        fs::rename(product, making / kProductFile, error);
        stored = !error;
        if (stored)
            product = making / kProductFile;
    }
    if (stored)
    {
        fs::rename(making, entry, error);
        stored = !error;
    }
    if (!stored)
    {
        warnOnce(folder_, error ? error.message() : std::string("an entry could not be written"));
        // The file was made all the same: it goes to the caller uncached.
        fs::copy_file(product, destination, fs::copy_options::overwrite_existing, error);
        const bool copied = !error;
        fs::remove_all(making, error);
        return copied;
    }
    return fromEntry(entry, key, inputs, destination, matched);
}

} // namespace yoxtest
