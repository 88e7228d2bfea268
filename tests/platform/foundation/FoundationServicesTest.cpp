/*
 * Tests the foundation services one behaviour at a time. It covers URL parsing and file URLs,
 * folder listing and guarded file reads through the shared FileManager, escaping of control
 * characters for printing, folder creation, bundle lookup, and unique process strings. Most tests
 * build their files in their own TempFolder and read them back through the service under test. The
 * main bundle is process-wide state: one test replaces it, then puts it back by passing nullopt.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PrintableText.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/Url.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>

using platform::Url;

namespace
{

// Each case gives a text, whether it should parse, and the expected scheme, path and file flag.
// The scheme comes out lower-case ("HTTP" gives "http"). Percent escapes in the path are decoded
// ("a%20b" gives "a b"). A localhost host still makes a file URL. Text with no scheme, or one that
// starts with a digit, is refused.
TEST(Url, ParsesAbsoluteUrlsAndRefusesTextWithoutAScheme)
{
    struct Case
    {
        std::string text;
        bool parses;
        std::string scheme;
        std::string path;
        bool isFile;
    };
    const Case cases[] = {
        {"https://example.com/help/index.html?x=1#top", true, "https", "/help/index.html", false},
        {"HTTP://example.com", true, "http", "", false},
        {"file:///tmp/a%20b/c.plist", true, "file", "/tmp/a b/c.plist", true},
        {"file://localhost/tmp/x", true, "file", "/tmp/x", true},
        {"mailto:someone@example.com", true, "mailto", "someone@example.com", false},
        {"/tmp/plain/path", false, "", "", false},
        {"relative/path", false, "", "", false},
        {"1http://x", false, "", "", false},
        {"", false, "", "", false},
    };
    for (const Case& c : cases)
    {
        const std::optional<Url> url = Url::parse(c.text);
        // An ASSERT here ends the whole test at the first case whose parse result differs, so the
        // checks below never read an absent value.
        ASSERT_EQ(url.has_value(), c.parses) << c.text;
        if (url)
        {
            EXPECT_EQ(url->scheme(), c.scheme) << c.text;
            EXPECT_EQ(url->path(), c.path) << c.text;
            EXPECT_EQ(url->isFileURL(), c.isFile) << c.text;
        }
    }
}

// A round trip: the path stays unencoded, the text encodes each space as %20, and parsing that
// text back gives an equal Url.
TEST(Url, FileUrlsKeepTheirPathAndEncodeItInTheirText)
{
    const Url url = Url::fileURL("/tmp/YOX Gate/Factory Presets");
    EXPECT_EQ(url.path(), "/tmp/YOX Gate/Factory Presets");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/YOX%20Gate/Factory%20Presets");
    EXPECT_EQ(Url::parse(url.absoluteString()), url);
    EXPECT_EQ(url.appendingPathComponent("Default.plist").path(),
              "/tmp/YOX Gate/Factory Presets/Default.plist");
}

TEST(FileManager, ListsFoldersSortedAndReportsWhatItCannotList)
{
    yoxtest::TempFolder folder;
    // The names differ only in case and order, so the expected listing shows the order the listing
    // uses, with upper-case "A.plist" before "a.plist".
    for (const char* name : {"b.plist", "A.plist", "a.plist"})
    {
        // The temporary stream closes at the end of the statement, so each file is fully written
        // before the folder is listed.
        std::ofstream(folder / name) << name;
    }
    std::filesystem::create_directory(folder / "sub");
    const platform::FileManager& files = platform::FileManager::defaultManager();

    const auto names = files.contentsOfDirectory(folder.path().string());
    ASSERT_TRUE(names.ok());
    // The subfolder appears in the listing alongside the files.
    EXPECT_EQ(names.value(), (std::vector<std::string>{"A.plist", "a.plist", "b.plist", "sub"}));

    const auto missing = files.contentsOfDirectory((folder / "none").string());
    ASSERT_FALSE(missing.ok());
    // The description is the system's text for a missing path, not a message of the FileManager's
    // own.
    EXPECT_EQ(missing.error().description, "No such file or directory");

    // It starts true so that the next check shows fileExists overwrote it with false for a plain
    // file.
    bool isDirectory = true;
    EXPECT_TRUE(files.fileExists((folder / "a.plist").string(), isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(files.fileExists((folder / "sub").string(), isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_FALSE(files.fileExists(""));
    const auto contents = files.contents((folder / "b.plist").string());
    ASSERT_TRUE(contents);
    EXPECT_EQ(std::string(contents->begin(), contents->end()), "b.plist");
    // A folder is not readable content: contents gives nullopt for it rather than any bytes.
    EXPECT_EQ(files.contents((folder / "sub").string()), std::nullopt);
}

TEST(FileManager, AFileThatFailsWhileReadIsAnErrorNotAnException)
{
    // Opened fine (a regular file to the system), but every read of it fails.
    const platform::FileManager& files = platform::FileManager::defaultManager();
    // The test expects this path to open but fail on read, and contents turns that failure into
    // nullopt rather than throwing.
    EXPECT_EQ(files.contents("/proc/self/mem"), std::nullopt);
    // The cap is 1 MiB (1 << 20 = 1048576 bytes), so the failure checked here is the read itself,
    // and the code must be EIO.
    const auto read = files.readRegularFile("/proc/self/mem", 1 << 20);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, EIO);
}

// Builds a folder holding a plain file, a file in a subfolder, a FIFO, and symbolic links: one to
// a file in the same folder, one to the FIFO, one to a file in another folder, one to /dev/zero,
// and one to itself. Each is then read with a size cap, and with the folder as a bound where the
// case asks for it.
TEST(FileManager, OpensOnlyRegularFilesWithinTheCapAndInsideTheirFolder)
{
    yoxtest::TempFolder folder;
    yoxtest::TempFolder outside;
    std::ofstream(folder / "a.plist") << "12345";
    std::ofstream(outside / "b.plist") << "12345";
    std::filesystem::create_directory(folder / "sub");
    std::ofstream(folder / "sub" / "c.plist") << "12345";
    // Opening a FIFO for reading blocks until a writer appears, so this case would hang the test
    // unless the type is refused without such an open.
    ASSERT_EQ(::mkfifo((folder / "fifo.plist").c_str(), 0600), 0);
    std::filesystem::create_symlink("a.plist", folder / "inner-link.plist");
    std::filesystem::create_symlink(folder / "fifo.plist", folder / "fifo-link.plist");
    std::filesystem::create_symlink(outside / "b.plist", folder / "outer-link.plist");
    std::filesystem::create_symlink("/dev/zero", folder / "zero.plist");
    // A link that names itself cannot be resolved, so reading it ends in the system's error for
    // too many link levels.
    std::filesystem::create_symlink("loop.plist", folder / "loop.plist");
    const platform::FileManager& files = platform::FileManager::defaultManager();

    struct Case
    {
        const char* name;
        uint64_t cap;
        bool inside;
        std::string expected; // the content, or the error's description
    };
    // The cap is checked against the size: 5 accepts the five-byte file and 4 refuses it. The
    // outer link reads fine with no bound but is refused once the folder is given. A file one
    // folder down also counts as outside. The /dev/zero link is refused even with no bound because
    // its target is not a regular file.
    const Case cases[] = {
        {"a.plist", 5, true, "12345"},
        {"inner-link.plist", 5, true, "12345"},
        {"outer-link.plist", 5, false, "12345"},
        {"a.plist", 4, true, "The file is larger than 4 bytes."},
        {"outer-link.plist", 5, true, "The file is not inside its folder."},
        {"sub/c.plist", 5, true, "The file is not inside its folder."},
        {"fifo.plist", 5, true, "The path is not a regular file."}, // and no wait for a writer
        {"fifo-link.plist", 5, true, "The path is not a regular file."},
        {"zero.plist", 5, false, "The path is not a regular file."},
        {"sub", 5, true, "The path is not a regular file."},
        {"none.plist", 5, true, "No such file or directory"},
        {"loop.plist", 5, true, "Too many levels of symbolic links"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With no bound, only the file type and the cap are checked.
        const auto read = files.readRegularFile(folder / c.name, c.cap,
                                                c.inside ? std::optional(folder.path()) : std::nullopt);
        // The content or the error's description goes into one string, so each case needs only one
        // expected value.
        EXPECT_EQ(read.ok() ? std::string(read.value().begin(), read.value().end())
                            : read.error().description,
                  c.expected);
    }

    struct NameCase
    {
        std::string name;
        bool plain;
    };
    // A plain name is non-empty, is neither "." nor "..", and holds no slash and no zero byte.
    // "..plist" and a single space still count as plain.
    const NameCase names[] = {
        {"a.plist", true}, {"..plist", true}, {" ", true},    {"", false},
        {".", false},      {"..", false},     {"a/b", false}, {std::string("a\0b", 3), false}};
    for (const NameCase& c : names)
        EXPECT_EQ(platform::FileManager::isPlainFileName(c.name), c.plain) << c.name;
    // The inner link resolves to the canonical path of its target, because that target lies
    // directly in the folder. The outer link and the nested file give nullopt.
    EXPECT_EQ(platform::FileManager::resolvedPathInside(folder / "inner-link.plist", folder.path()),
              std::filesystem::canonical(folder / "a.plist"));
    EXPECT_EQ(platform::FileManager::resolvedPathInside(folder / "outer-link.plist", folder.path()),
              std::nullopt);
    EXPECT_EQ(platform::FileManager::resolvedPathInside(folder / "sub" / "c.plist", folder.path()),
              std::nullopt);
}

TEST(PrintableText, EscapesControlCharactersAndKeepsTheRest)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain text: /a b.plist", "plain text: /a b.plist"},
        {"a\nAudioComponentRegistry: ERROR: forged", "a\\nAudioComponentRegistry: ERROR: forged"},
        {"\r\t", "\\r\\t"},
        {std::string("\0\x1b[2J\x7f", 6), "\\x00\\x1B[2J\\x7F"},
        {"\xc2\x9b"
         "31m",
         "\\u009B31m"},                                                 // C1 control in UTF-8
        {"Gr\xc3\xbc\xc3\x9f \xc2\xa0", "Gr\xc3\xbc\xc3\x9f \xc2\xa0"}, // other UTF-8 stays
        {"\xc2", "\xc2"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(platform::printableText(text), expected);
}

// createDirectory gives an error only on failure. Without parents, a missing parent gives the
// system's "No such file or directory". With parents, creation succeeds and succeeds again when
// the folder already exists. Without parents, an existing folder gives "File exists".
TEST(FileManager, CreatesFoldersWithOrWithoutTheirParents)
{
    yoxtest::TempFolder folder;
    const platform::FileManager& files = platform::FileManager::defaultManager();
    const Url deep = Url::fileURL((folder / "x" / "y").string());

    const auto withoutParents = files.createDirectory(deep, false);
    ASSERT_TRUE(withoutParents);
    EXPECT_EQ(withoutParents->description, "No such file or directory");
    EXPECT_FALSE(files.createDirectory(deep, true));
    EXPECT_FALSE(files.createDirectory(deep, true)); // already there: fine with parents
    const auto again = files.createDirectory(deep, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->description, "File exists");
}

TEST(Bundle, TakesItsIdentifierFromInfoPlistAndHasResourcesOnlyWhenTheFolderExists)
{
    yoxtest::TempFolder folder;
    // With no Info.plist in the folder, the identifier is the fallback given to the constructor.
    // With no Resources folder, there is no resource URL.
    const platform::Bundle bare(folder.path(), "Fallback");
    EXPECT_EQ(bare.bundleIdentifier(), "Fallback");
    EXPECT_EQ(bare.resourceURL(), std::nullopt);

    std::filesystem::create_directory(folder / "Resources");
    // The Info.plist is written in the serializer's default format, so Bundle must read whatever
    // that format is.
    const auto info = platform::PropertyListSerialization::dataFromPropertyList(
        platform::PlistValue(platform::PlistValue::Dictionary{
            {"CFBundleIdentifier", platform::PlistValue("com.example.plugin")}}));
    ASSERT_TRUE(info.ok());
    // Binary mode writes the serialized bytes unchanged.
    std::ofstream(folder / "Info.plist", std::ios::binary)
        .write(reinterpret_cast<const char*>(info.value().data()),
               static_cast<std::streamsize>(info.value().size()));

    const platform::Bundle described(folder.path(), "Fallback");
    EXPECT_EQ(described.bundleIdentifier(), "com.example.plugin");
    EXPECT_EQ(described.resourceURL(), Url::fileURL((folder / "Resources").string()));
}

TEST(Bundle, TheMainBundleIsTheRunningProgramsFolderUnlessATestReplacesIt)
{
    // The running program's path comes from the /proc/self/exe link, and its folder is what the
    // main bundle is expected to be.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(platform::Bundle::main().bundlePath(), executable.parent_path());
    static const int marker = 0;
    // The address of a static in this test program must lead back to the same folder as the main
    // bundle.
    const auto containing = platform::Bundle::containing(&marker);
    ASSERT_TRUE(containing);
    EXPECT_EQ(containing->bundlePath(), executable.parent_path());

    // The replacement is process-wide. Passing nullopt afterwards restores the real main bundle,
    // so later tests see the running program's folder again.
    platform::Bundle::setMainForTesting(platform::Bundle("/nowhere", "Replaced"));
    EXPECT_EQ(platform::Bundle::main().bundleIdentifier(), "Replaced");
    platform::Bundle::setMainForTesting(std::nullopt);
    EXPECT_EQ(platform::Bundle::main().bundlePath(), executable.parent_path());
}

TEST(ProcessInfo, GivesADifferentUniqueStringOnEveryCall)
{
    platform::ProcessInfo& process = platform::ProcessInfo::processInfo();
    std::set<std::string> seen;
    // A thousand calls must give a thousand distinct strings, since the set keeps only one copy of
    // any repeat.
    for (int i = 0; i < 1000; ++i)
    {
        seen.insert(process.globallyUniqueString());
    }
    EXPECT_EQ(seen.size(), 1000u);
    // The process id, with a hyphen on each side, must appear in the strings; it is checked on the
    // first one in set order.
    EXPECT_NE(seen.begin()->find("-" + std::to_string(process.processIdentifier()) + "-"), std::string::npos);
    EXPECT_FALSE(process.processName().empty());
}

} // namespace
