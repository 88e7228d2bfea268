#pragma once
// Files that many test processes of one run make alike (encoded audio fixtures), made once per run.
//
// `scripts/run-tests` gives each run a fresh, empty folder in YOX_FIXTURE_CACHE; every test process
// of that run looks its fixtures up there. An entry is found by a key that names everything that
// decides the file's bytes: a text (the program's full arguments, paths replaced by what they hold)
// and the input files it reads. An entry keeps that text and a copy of each input, and a hit is
// handed out only when both equal the request's, so that a hash that happens to be shared by two
// requests can never hand one the other's file.
//
// The first process to ask for a key makes the file under an exclusive lock of that key, into a
// fresh folder of its own inside the cache, then renames that folder into place: others asking for
// the same key meanwhile wait for the lock, and no one ever sees a half-written entry. The caller
// always gets its own copy (never a link into the cache), so that what it does to its file stays in
// its folder.
//
// Without the variable (a test program run by hand) every request is made straight into place.
// A cache that cannot be used (its folder not writable, say) says so once on standard error and
// the file is made straight into place as well. Any thread, any process.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace yoxtest
{

class FixtureCache
{
public:
    // Writes the file at the path given (a fresh folder's, with the destination's file name);
    // whether it succeeded.
    using Maker = std::function<bool(const std::filesystem::path&)>;

    // The cache in `folder`; an empty path is no cache (every request is made in place).
    explicit FixtureCache(std::filesystem::path folder);

    // The run's cache: the folder named by YOX_FIXTURE_CACHE, none when it is unset or empty.
    static const FixtureCache& shared();

    // Puts the file for this key at `destination` (replacing a file there): a copy of the cached
    // one, or made by `make` (once per key and cache). Whether `destination` now holds it; on
    // failure nothing is cached.
    bool provide(const std::string& key, const std::vector<std::filesystem::path>& inputs,
                 const std::filesystem::path& destination, const Maker& make) const;

    // Where the entry for this key would be (whether or not it exists).
    std::filesystem::path entryFor(const std::string& key,
                                   const std::vector<std::filesystem::path>& inputs) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    bool fromEntry(const std::filesystem::path& entry, const std::string& key,
                   const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& destination,
                   bool& matched) const;

    std::filesystem::path folder_;
};

} // namespace yoxtest
