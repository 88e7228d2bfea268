/*
 * Checks the file operators of SDO::CString: `s >> path` saves the string's bytes to a file and `s
 * << path` loads a file into the string. Loading returns the number of bytes read, while saving
 * returns 0 both in the tests that succeed and in those that fail. Failures print an error text,
 * which ConsoleCapture collects so that each test can compare it exactly. Each test works in its
 * own folder from mkdtemp, removed with its content in TearDown.
 */
#include "sdo/Data.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using SDO::CString;

namespace
{

// A fresh folder for the files of one test, removed with its content afterwards.
class StringFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sdo-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it is given the string's own writable buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        folder_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps TearDown from throwing when removal fails.
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string path(const char* name) const { return (folder_ / name).string(); }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Binary mode and stream-buffer iterators keep every byte, zeros and newlines included.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::string bytes(const CString& s)
    {
        // Length 0 gives an empty string without reading c_str, and the explicit length counts the
        // embedded zero bytes.
        return s.Length() == 0 ? std::string() : std::string(s.c_str(), static_cast<size_t>(s.Length()));
    }

    std::filesystem::path folder_;
    yoxtest::ConsoleCapture console_;
};

TEST_F(StringFile, SavesAndLoadsBinaryContentWithZeroBytes)
{
    CString saved("a");
    for (const char byte : {'\0', '\xFF', '\0', '\n', 'z'})
    {
        saved += byte;
    }
    const std::string file = path("binary.dat");
    EXPECT_EQ(saved >> file.c_str(), 0);
    EXPECT_EQ(readFile(file), bytes(saved));

    CString loaded("previous content");
    // Loading replaces the previous content and returns the 6 bytes read.
    EXPECT_EQ(loaded << file.c_str(), 6);
    EXPECT_EQ(bytes(loaded), std::string("a\0\xFF\0\nz", 6));
    EXPECT_EQ(console_.text(), "");
}

TEST_F(StringFile, SavingReplacesTheWholeFile)
{
    const std::string file = path("replaced.txt");
    CString("a long first content") >> file.c_str();
    // The shorter second save truncates the file, so nothing of the first content remains.
    CString("x") >> file.c_str();
    EXPECT_EQ(readFile(file), "x");
}

TEST_F(StringFile, LoadingAnEmptyFileGivesAnEmptyStringSilently)
{
    const std::string file = path("empty.txt");
    std::ofstream(file).close();
    CString s("previous");
    EXPECT_EQ(s << file.c_str(), 0);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(console_.text(), "");
}

TEST_F(StringFile, LoadingFailuresPrintTheirMessageAndLeaveTheStringEmpty)
{
    const std::string missing = path("missing.txt");
    const std::string directory = folder_.string();
    const std::string huge = path("huge.dat");
    // A sparse file of 3 GiB: longer than a 32-bit length, and nothing is read before refusing it.
    std::ofstream(huge).close();
    // Resizing writes no data, so the file stays sparse; 3 << 30 = 3221225472 exceeds INT32_MAX =
    // 2147483647.
    std::filesystem::resize_file(huge, 3ull << 30);

    const struct
    {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"missing file", missing, "\nERROR: File '" + missing + "' could not be opened for loading."},
        {"directory", directory, "\nERROR: While reading file."},
        {"file too large", huge, "\nERROR: While reading file."},
    };
    for (const auto& c : cases)
    {
        console_.clear();
        CString s("previous");
        EXPECT_EQ(s << c.path.c_str(), 0) << c.name;
        EXPECT_EQ(s.Length(), 0) << c.name;
        EXPECT_EQ(console_.text(), c.message) << c.name;
    }
}

TEST_F(StringFile, LoadingAnythingButARegularFileIsRefusedWithoutWaiting)
{
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    for (const std::string& special : {fifo, std::string("/dev/null")})
    {
        console_.clear();
        CString s("previous");
        // Loading runs on another thread, so a load blocked in opening the FIFO cannot hang the
        // test itself.
        auto load = std::async(std::launch::async, [&] { return s << special.c_str(); });
        if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            // Give the blocked open a writer and an end, so that the test can finish.
            ::close(::open(special.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << special << ": loading blocked";
        }
        // get waits for the load either way, so it must have ended before `s` and `special` go out
        // of scope.
        EXPECT_EQ(load.get(), 0) << special;
        EXPECT_EQ(s.Length(), 0) << special;
        EXPECT_EQ(console_.text(), "\nERROR: While reading file.") << special;
    }
}

TEST_F(StringFile, LoadingWithoutAPathChangesNothing)
{
    CString s("kept");
    // A null path leaves the content as it was and prints nothing, both for loading and for
    // saving.
    EXPECT_EQ(s << static_cast<const char*>(nullptr), 0);
    EXPECT_TRUE(s == "kept");
    EXPECT_EQ(s >> static_cast<const char*>(nullptr), 0);
    EXPECT_EQ(console_.text(), "");
}

TEST_F(StringFile, SavingFailuresPrintTheirMessage)
{
    const std::string unreachable = path("no-such-folder/file.txt");
    const struct
    {
        const char* name;
        const char* content;
        std::string path;
        std::string message;
    } cases[] = {
        {"empty string", nullptr, path("empty.txt"), "\nError: String object is empty."},
        {"folder missing", "abc", unreachable,
         "\nERROR: File '" + unreachable + "' could not be opened for saving."},
        {"device full", "abc", "/dev/full", "\nERROR: While writing file."},
    };
    for (const auto& c : cases)
    {
        // Systems without /dev/full skip that case.
        if (c.path == "/dev/full" && !std::filesystem::exists(c.path))
        {
            continue;
        }
        console_.clear();
        CString s(c.content);
        EXPECT_EQ(s >> c.path.c_str(), 0) << c.name;
        EXPECT_EQ(console_.text(), c.message) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(path("empty.txt"))) << "an empty string creates no file";
}

} // namespace
