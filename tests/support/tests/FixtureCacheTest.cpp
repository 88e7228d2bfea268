// The run's fixture cache: a request is made once per key, every later one (in this process, in
// another thread, in another process) gets a copy of those bytes; a request whose key text or
// inputs differ never gets another request's file, not even one stored under the same name; a
// failed make leaves nothing behind. And the encoders through it hand out the bytes ffmpeg writes.

#include "tests/support/FixtureCache.h"
#include "tests/support/EncodedFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using yoxtest::FixtureCache;

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class FixtureCacheTest : public ::testing::Test
{
protected:
    // A maker that writes `bytes` and counts its calls.
    FixtureCache::Maker writing(const std::string& bytes)
    {
        return [this, bytes](const fs::path& path)
        {
            ++made;
            put(path, bytes);
            return true;
        };
    }

    yoxtest::TempFolder work;
    FixtureCache cache{work / "cache"};
    int made = 0;
};

TEST_F(FixtureCacheTest, WithoutAFolderEveryRequestIsMadeInPlace)
{
    const FixtureCache none{fs::path()};
    std::vector<fs::path> at;
    const auto make = [&](const fs::path& path)
    {
        at.push_back(path);
        put(path, "made");
        return true;
    };
    ASSERT_TRUE(none.provide("key", {}, work / "a.m4a", make));
    ASSERT_TRUE(none.provide("key", {}, work / "b.m4a", make));
    EXPECT_EQ(at, (std::vector<fs::path>{work / "a.m4a", work / "b.m4a"}));
    EXPECT_EQ(bytesOf(work / "b.m4a"), "made");
}

TEST_F(FixtureCacheTest, ALaterRequestForTheKeyGetsItsOwnCopyOfTheFirstOnesFile)
{
    put(work / "in.wav", "samples");
    fs::path madeAt;
    const auto make = [&](const fs::path& path)
    {
        ++made;
        madeAt = path;
        put(path, "encoded");
        return true;
    };
    ASSERT_TRUE(cache.provide("key", {work / "in.wav"}, work / "a.m4a", make));
    // Made inside the cache under the destination's own name (ffmpeg picks the container by it).
    EXPECT_EQ(madeAt.filename(), "a.m4a");
    EXPECT_EQ(madeAt.parent_path().parent_path().parent_path(), cache.folder());
    fs::create_directories(work / "sub");
    ASSERT_TRUE(cache.provide("key", {work / "in.wav"}, work / "sub" / "b.m4a", make));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(bytesOf(work / "a.m4a"), "encoded");
    EXPECT_EQ(bytesOf(work / "sub" / "b.m4a"), "encoded");

    // A copy, not a link: what one caller does to its file reaches no other.
    put(work / "a.m4a", "changed by its test");
    put(work / "c.m4a", "an older file in the way");
    ASSERT_TRUE(cache.provide("key", {work / "in.wav"}, work / "c.m4a", make));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(bytesOf(work / "c.m4a"), "encoded");
}

// Destinations named as the files an entry keeps beside the one it hands out.
TEST_F(FixtureCacheTest, ADestinationNamedLikeAnEntrysOwnFilesGetsItsBytes)
{
    put(work / "in.wav", "samples");
    for (const char* name : {"key", "file", "input-0"})
    {
        const auto key = std::string("name ") + name;
        ASSERT_TRUE(cache.provide(key, {work / "in.wav"}, work / name, writing(key + " made")));
        EXPECT_EQ(bytesOf(work / name), key + " made");
        ASSERT_TRUE(cache.provide(key, {work / "in.wav"}, work / "copy", writing("again")));
        EXPECT_EQ(bytesOf(work / "copy"), key + " made");
    }
    EXPECT_EQ(made, 3);
}

// A request that differs from the first in one thing that decides the bytes.
struct OtherRequest
{
    const char* name;
    const char* key;
    std::vector<std::string> inputs; // the bytes of each input file
};

class FixtureCacheKey : public FixtureCacheTest, public ::testing::WithParamInterface<OtherRequest>
{
};

TEST_P(FixtureCacheKey, ARequestThatDiffersInKeyOrInputsIsMadeAfresh)
{
    const auto inputsHolding = [&](const std::vector<std::string>& contents)
    {
        std::vector<fs::path> paths;
        for (std::size_t i = 0; i < contents.size(); ++i)
        {
            paths.push_back(work / ("in-" + std::to_string(i)));
            put(paths.back(), contents[i]);
        }
        return paths;
    };
    ASSERT_TRUE(cache.provide("-c:a alac", inputsHolding({"loop 1", "loop 2"}), work / "first.m4a",
                              writing("first")));
    const auto& other = GetParam();
    ASSERT_TRUE(cache.provide(other.key, inputsHolding(other.inputs), work / "other.m4a", writing("other")));
    EXPECT_EQ(made, 2);
    EXPECT_EQ(bytesOf(work / "other.m4a"), "other");
    // Both are kept: the first request is still a hit.
    ASSERT_TRUE(
        cache.provide("-c:a alac", inputsHolding({"loop 1", "loop 2"}), work / "again.m4a", writing("x")));
    EXPECT_EQ(made, 2);
    EXPECT_EQ(bytesOf(work / "again.m4a"), "first");
}

INSTANTIATE_TEST_SUITE_P(Requests, FixtureCacheKey,
                         ::testing::Values(OtherRequest{"keyText", "-c:a aac", {"loop 1", "loop 2"}},
                                           OtherRequest{"inputBytes", "-c:a alac", {"loop 1", "loop 3"}},
                                           OtherRequest{"inputMoved", "-c:a alac", {"loop 1l", "oop 2"}},
                                           OtherRequest{"inputMissing", "-c:a alac", {"loop 1"}},
                                           OtherRequest{"inputsSwapped", "-c:a alac", {"loop 2", "loop 1"}},
                                           OtherRequest{"inputAdded", "-c:a alac", {"loop 1", "loop 2", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two requests whose names meet (a hash shared by chance, or a stale entry): the entry's own key
// and inputs decide, and a request that does not match is made for itself.
TEST_F(FixtureCacheTest, AnEntryUnderTheNameOfOtherInputsIsNeverHandedOut)
{
    put(work / "in.wav", "samples");
    const auto entry = cache.entryFor("key", {work / "in.wav"});
    for (const auto& [storedKey, storedInput] :
         {std::pair{"other key", "samples"}, std::pair{"key", "other samples"}})
    {
        fs::remove_all(entry);
        fs::create_directories(entry);
        put(entry / "key", storedKey);
        put(entry / "input-0", storedInput);
        put(entry / "file", "another request's file");
        ASSERT_TRUE(cache.provide("key", {work / "in.wav"}, work / "out.m4a", writing("mine")));
        EXPECT_EQ(bytesOf(work / "out.m4a"), "mine") << storedKey << " / " << storedInput;
        EXPECT_EQ(bytesOf(entry / "file"), "another request's file");
    }
    EXPECT_EQ(made, 2);
}

TEST_F(FixtureCacheTest, AFailedMakeLeavesNothingAndIsTriedAgain)
{
    const auto failing = [&](const fs::path& path)
    {
        ++made;
        put(path, "half a file");
        return false;
    };
    EXPECT_FALSE(cache.provide("key", {}, work / "out.m4a", failing));
    EXPECT_FALSE(fs::exists(work / "out.m4a"));
    EXPECT_FALSE(fs::exists(cache.entryFor("key", {})));
    ASSERT_TRUE(cache.provide("key", {}, work / "out.m4a", writing("whole")));
    EXPECT_EQ(made, 2);
    EXPECT_EQ(bytesOf(work / "out.m4a"), "whole");
}

TEST_F(FixtureCacheTest, ADestinationThatCannotBeWrittenFailsAsWithoutTheCache)
{
    EXPECT_FALSE(cache.provide("key", {}, work / "missing" / "out.m4a", writing("encoded")));
    // The file made is kept for the next request.
    ASSERT_TRUE(cache.provide("key", {}, work / "out.m4a", writing("again")));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(bytesOf(work / "out.m4a"), "encoded");
}

TEST_F(FixtureCacheTest, ThreadsAskingAtOnceGetTheBytesOfOneMake)
{
    constexpr int kThreads = 8;
    std::atomic<int> makes{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::vector<char> provided(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                ++ready;
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                provided[static_cast<std::size_t>(t)] =
                    cache.provide("key", {}, work / ("out-" + std::to_string(t)),
                                  [&](const fs::path& path)
                                  {
                                      // Long enough for the others to ask while this one makes it.
                                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                      put(path, "made by thread " + std::to_string(t));
                                      return ++makes > 0;
                                  });
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(makes.load(), 1);
    const auto first = bytesOf(work / "out-0");
    EXPECT_EQ(first.rfind("made by thread ", 0), 0u) << first;
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_TRUE(provided[static_cast<std::size_t>(t)]) << t;
        EXPECT_EQ(bytesOf(work / ("out-" + std::to_string(t))), first) << t;
    }
}

TEST_F(FixtureCacheTest, ProcessesAskingAtOnceGetTheBytesOfOneMake)
{
    constexpr int kProcesses = 6;
    const auto log = work / "makes.log";
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            const bool ok = cache.provide("key", {}, work / ("out-" + std::to_string(p)),
                                          [&](const fs::path& path)
                                          {
                                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                              std::ofstream(log, std::ios::app) << "made by " << p << "\n";
                                              put(path, "made by process " + std::to_string(p));
                                              return true;
                                          });
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto makes = bytesOf(log);
    EXPECT_EQ(std::count(makes.begin(), makes.end(), '\n'), 1) << makes;
    const auto first = bytesOf(work / "out-0");
    EXPECT_EQ(first.rfind("made by process ", 0), 0u) << first;
    for (int p = 1; p < kProcesses; ++p)
        EXPECT_EQ(bytesOf(work / ("out-" + std::to_string(p))), first) << p;
}

// Through the run's cache when the tests run under scripts/run-tests (by hand, straight): the
// encoders hand out exactly the bytes ffmpeg writes for the same arguments, every time.
TEST(EncodedFixtureThroughTheCache, EveryRequestGetsTheBytesFfmpegWrites)
{
    yoxtest::TempFolder folder;
    const std::string tone = "sine=frequency=440:sample_rate=48000:duration=0.1";
    ASSERT_TRUE(yoxtest::runFfmpeg("-f lavfi -i '" + tone + "' -c:a alac '" +
                                   (folder / "direct.m4a").string() + "'"));
    for (const char* name : {"tone.m4a", "again.m4a"})
    {
        ASSERT_FALSE(yoxtest::encodeGenerated(folder.path(), name, tone, "-c:a alac").empty());
        EXPECT_EQ(bytesOf(folder / name), bytesOf(folder / "direct.m4a")) << name;
    }

    const auto fixture = yoxtest::encodeFixture(folder.path(), 3, 2000, "aac", true);
    ASSERT_FALSE(fixture.path.empty());
    const auto wav = fs::path(fixture.path).replace_extension(".wav");
    ASSERT_TRUE(yoxtest::runFfmpeg("-i '" + wav.string() + "' -c:a aac -ac 1 -b:a 160k '" +
                                   (folder / "direct-aac.m4a").string() + "'"));
    EXPECT_EQ(bytesOf(fixture.path), bytesOf(folder / "direct-aac.m4a"));
    // The same loop in another folder (the cache's hit) and another length (its miss).
    yoxtest::TempFolder other;
    EXPECT_EQ(bytesOf(yoxtest::encodeFixture(other.path(), 3, 2000, "aac", true).path),
              bytesOf(fixture.path));
    EXPECT_NE(bytesOf(yoxtest::encodeFixture(other.path(), 3, 2001, "aac", true).path),
              bytesOf(fixture.path));
}

} // namespace
