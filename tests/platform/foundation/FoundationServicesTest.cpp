#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/Url.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

using platform::Url;

namespace
{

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
        ASSERT_EQ(url.has_value(), c.parses) << c.text;
        if (url)
        {
            EXPECT_EQ(url->scheme(), c.scheme) << c.text;
            EXPECT_EQ(url->path(), c.path) << c.text;
            EXPECT_EQ(url->isFileURL(), c.isFile) << c.text;
        }
    }
}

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
    for (const char* name : {"b.plist", "A.plist", "a.plist"})
    {
        std::ofstream(folder / name) << name;
    }
    std::filesystem::create_directory(folder / "sub");
    const platform::FileManager& files = platform::FileManager::defaultManager();

    const auto names = files.contentsOfDirectory(folder.path().string());
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), (std::vector<std::string>{"A.plist", "a.plist", "b.plist", "sub"}));

    const auto missing = files.contentsOfDirectory((folder / "none").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description, "No such file or directory");

    bool isDirectory = true;
    EXPECT_TRUE(files.fileExists((folder / "a.plist").string(), isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(files.fileExists((folder / "sub").string(), isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_FALSE(files.fileExists(""));
    const auto contents = files.contents((folder / "b.plist").string());
    ASSERT_TRUE(contents);
    EXPECT_EQ(std::string(contents->begin(), contents->end()), "b.plist");
    EXPECT_EQ(files.contents((folder / "sub").string()), std::nullopt);
}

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
    const platform::Bundle bare(folder.path(), "Fallback");
    EXPECT_EQ(bare.bundleIdentifier(), "Fallback");
    EXPECT_EQ(bare.resourceURL(), std::nullopt);

    std::filesystem::create_directory(folder / "Resources");
    const auto info = platform::PropertyListSerialization::dataFromPropertyList(
        platform::PlistValue(platform::PlistValue::Dictionary{
            {"CFBundleIdentifier", platform::PlistValue("com.example.plugin")}}));
    ASSERT_TRUE(info.ok());
    std::ofstream(folder / "Info.plist", std::ios::binary)
        .write(reinterpret_cast<const char*>(info.value().data()),
               static_cast<std::streamsize>(info.value().size()));

    const platform::Bundle described(folder.path(), "Fallback");
    EXPECT_EQ(described.bundleIdentifier(), "com.example.plugin");
    EXPECT_EQ(described.resourceURL(), Url::fileURL((folder / "Resources").string()));
}

TEST(Bundle, TheMainBundleIsTheRunningProgramsFolderUnlessATestReplacesIt)
{
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(platform::Bundle::main().bundlePath(), executable.parent_path());
    static const int marker = 0;
    const auto containing = platform::Bundle::containing(&marker);
    ASSERT_TRUE(containing);
    EXPECT_EQ(containing->bundlePath(), executable.parent_path());

    platform::Bundle::setMainForTesting(platform::Bundle("/nowhere", "Replaced"));
    EXPECT_EQ(platform::Bundle::main().bundleIdentifier(), "Replaced");
    platform::Bundle::setMainForTesting(std::nullopt);
    EXPECT_EQ(platform::Bundle::main().bundlePath(), executable.parent_path());
}

TEST(ProcessInfo, GivesADifferentUniqueStringOnEveryCall)
{
    platform::ProcessInfo& process = platform::ProcessInfo::processInfo();
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
    {
        seen.insert(process.globallyUniqueString());
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_NE(seen.begin()->find("-" + std::to_string(process.processIdentifier()) + "-"), std::string::npos);
    EXPECT_FALSE(process.processName().empty());
}

} // namespace
