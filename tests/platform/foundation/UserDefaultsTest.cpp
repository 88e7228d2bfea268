#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/UserDefaultsRegistry.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/PlistPrinting.h"
#include "tests/support/TempPreferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::PlistValue;
using platform::UserDefaults;

namespace
{

class UserDefaultsTest : public ::testing::Test
{
protected:
    yoxtest::TempPreferences preferences;
    yoxtest::ConsoleCapture console;
    UserDefaults& standard = UserDefaults::standard();

    std::vector<std::string> filesInRoot() const
    {
        auto names = platform::FileManager::defaultManager().contentsOfDirectory(preferences.root().string());
        return names.ok() ? names.value() : std::vector<std::string>{};
    }
    PlistValue::Dictionary fileContents(const std::string& domain) const
    {
        const auto bytes =
            platform::FileManager::defaultManager().contents(preferences.fileOf(domain).string());
        if (!bytes)
        {
            ADD_FAILURE() << "no file for " << domain;
            return {};
        }
        auto read = platform::PropertyListSerialization::propertyListFromData(*bytes);
        EXPECT_TRUE(read.ok());
        EXPECT_EQ(read.value().format, platform::PropertyListFormat::xml);
        return read.ok() && read.value().value.dictionary() ? *read.value().value.dictionary()
                                                            : PlistValue::Dictionary{};
    }
    void writeRawFile(const std::string& domain, const std::string& bytes) const
    {
        std::filesystem::create_directories(preferences.root());
        std::ofstream(preferences.fileOf(domain), std::ios::binary) << bytes;
    }
};

TEST_F(UserDefaultsTest, TypedReadsConvertWhatIsStored)
{
    struct Case
    {
        PlistValue stored;
        int64_t integer;
        float number;
        bool flag;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {PlistValue(42), 42, 42.0f, true, "42"},
        {PlistValue(0), 0, 0.0f, false, "0"},
        {PlistValue(-2.9), -2, -2.9f, true, "-2.9"},
        {PlistValue(1.0e30), INT64_MAX, 1.0e30f, true, "1e+30"},
        {PlistValue(std::nan("")), 0, std::nanf(""), true, "nan"},
        {PlistValue(true), 1, 1.0f, true, "1"},
        {PlistValue(false), 0, 0.0f, false, "0"},
        {PlistValue(" 12abc"), 12, 12.0f, true, " 12abc"},
        {PlistValue("3.75"), 3, 3.75f, true, "3.75"},
        {PlistValue("-7"), -7, -7.0f, true, "-7"},
        {PlistValue("yes"), 0, 0.0f, true, "yes"},
        {PlistValue("True"), 0, 0.0f, true, "True"},
        {PlistValue("no"), 0, 0.0f, false, "no"},
        {PlistValue("0"), 0, 0.0f, false, "0"},
        {PlistValue(PlistValue::Data{1, 2}), 0, 0.0f, false, std::nullopt},
        {PlistValue(PlistValue::Array{PlistValue(1)}), 0, 0.0f, false, std::nullopt},
    };
    for (const Case& c : cases)
    {
        standard.setObject("k", c.stored);
        SCOPED_TRACE(c.stored.description());
        EXPECT_EQ(standard.integer("k"), c.integer);
        if (std::isnan(c.number))
        {
            EXPECT_TRUE(std::isnan(standard.floatValue("k")));
        }
        else
        {
            EXPECT_EQ(standard.floatValue("k"), c.number);
        }
        EXPECT_EQ(standard.boolean("k"), c.flag);
        EXPECT_EQ(standard.string("k"), c.text);
    }
}

TEST_F(UserDefaultsTest, AMissingKeyAnswersZeroFalseOrNothing)
{
    EXPECT_EQ(standard.integer("missing"), 0);
    EXPECT_EQ(standard.floatValue("missing"), 0.0f);
    EXPECT_FALSE(standard.boolean("missing"));
    EXPECT_EQ(standard.string("missing"), std::nullopt);
    EXPECT_EQ(standard.url("missing"), std::nullopt);
    EXPECT_EQ(standard.object("missing"), std::nullopt);
    EXPECT_TRUE(filesInRoot().empty()); // reading creates nothing
}

TEST_F(UserDefaultsTest, SettingsSurviveARestartInAPrivateXmlFile)
{
    standard.setInteger("count", -3);
    standard.setFloat("gain", 0.1f);
    standard.setString("name", std::string("Yaound\u00E9"));
    standard.setBool("on", true);
    standard.setString("name", std::nullopt);
    standard.setString("name2", std::string("kept"));

    preferences.restart();

    EXPECT_EQ(standard.integer("count"), -3);
    EXPECT_EQ(standard.floatValue("gain"), 0.1f);
    EXPECT_EQ(standard.string("name"), std::nullopt);
    EXPECT_EQ(standard.string("name2"), "kept");
    EXPECT_TRUE(standard.boolean("on"));
    EXPECT_EQ(fileContents(yoxtest::TempPreferences::kStandardDomain).size(), 4u);

    struct stat folder
    {
    };
    ASSERT_EQ(::stat(preferences.root().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(filesInRoot(), (std::vector<std::string>{"YOX_Gate_Test.plist", "YOX_Gate_Test.plist.lock"}));
    EXPECT_EQ(console.text(), "");
}

TEST_F(UserDefaultsTest, SuiteStoresShareOneDomainAndTheStandardStoreSearchesItOnlyOnceAdded)
{
    auto suiteA = UserDefaults::suite("group.test");
    auto suiteB = UserDefaults::suite("group.test");
    suiteA->setString("shared", std::string("from suite"));
    suiteA->setString("both", std::string("suite value"));
    standard.setString("both", std::string("own value"));
    standard.setString("own", std::string("only standard"));

    EXPECT_EQ(suiteB->string("shared"), "from suite");
    EXPECT_EQ(standard.string("shared"), std::nullopt);

    standard.addSuite("group.test");
    standard.addSuite("group.test");
    EXPECT_EQ(standard.searchList(), (std::vector<std::string>{"group.test"}));
    EXPECT_EQ(standard.string("shared"), "from suite");
    EXPECT_EQ(standard.string("both"), "own value");
    EXPECT_EQ(suiteB->string("both"), "suite value");
    EXPECT_EQ(suiteB->string("own"), std::nullopt);

    const PlistValue::Dictionary all = standard.dictionaryRepresentation();
    EXPECT_EQ(all.at("both"), PlistValue("own value"));
    EXPECT_EQ(all.at("shared"), PlistValue("from suite"));
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(UserDefaultsTest, TwoProcessesWritingOneSuiteKeepEveryKey)
{
    auto suite = UserDefaults::suite("group.two.processes");
    suite->setInteger("before", 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const std::string prefix = child == 0 ? "child-" : "parent-";
    for (int i = 0; i < 100; ++i)
    {
        suite->setInteger(prefix + std::to_string(i), i);
    }
    if (child == 0)
    {
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    preferences.restart();
    const PlistValue::Dictionary all = UserDefaults::suite("group.two.processes")->dictionaryRepresentation();
    EXPECT_EQ(all.size(), 201u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(all.count("child-" + std::to_string(i)), 1u) << i;
        EXPECT_EQ(all.count("parent-" + std::to_string(i)), 1u) << i;
    }
}

TEST_F(UserDefaultsTest, AnotherProcessesWriteIsSeenWithoutARestart)
{
    auto suite = UserDefaults::suite("group.outside");
    suite->setInteger("a", 1);
    const auto bytes = platform::PropertyListSerialization::dataFromPropertyList(
        PlistValue(PlistValue::Dictionary{{"a", PlistValue(1)}, {"b", PlistValue(2)}}));
    ASSERT_TRUE(bytes.ok());
    writeRawFile("group.outside", std::string(bytes.value().begin(), bytes.value().end()));

    EXPECT_EQ(suite->integer("b"), 2);
    suite->setInteger("c", 3);
    EXPECT_EQ(fileContents("group.outside").size(), 3u);
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsMovedAsideWithALineAndTheStoreGoesOn)
{
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>broken";
    for (const bool readFirst : {true, false})
    {
        console.clear();
        writeRawFile("group.corrupt", garbage);
        preferences.restart();
        auto suite = UserDefaults::suite("group.corrupt");
        if (readFirst)
        {
            EXPECT_EQ(suite->object("broken"), std::nullopt);
        }
        suite->setString("fresh", std::string("value"));

        const std::string file = preferences.fileOf("group.corrupt").string();
        const std::string line = console.text();
        EXPECT_EQ(line.rfind("UserDefaults: ERROR: Could not read '" + file + "': ", 0), 0u) << line;
        const std::size_t aside = line.find("; moved it aside to '" + file + ".corrupt-");
        ASSERT_NE(aside, std::string::npos) << line;
        const std::string asidePath = line.substr(aside + 21, line.size() - aside - 21 - 2);
        const auto kept = platform::FileManager::defaultManager().contents(asidePath);
        ASSERT_TRUE(kept) << asidePath;
        EXPECT_EQ(std::string(kept->begin(), kept->end()), garbage);
        EXPECT_EQ(fileContents("group.corrupt"), (PlistValue::Dictionary{{"fresh", PlistValue("value")}}));
        std::filesystem::remove(asidePath);
    }
}

TEST_F(UserDefaultsTest, AFailedWriteKeepsTheValueInMemoryAndSaysSo)
{
    std::filesystem::remove_all(preferences.root());
    std::ofstream(preferences.root()) << "a file where the folder should be";

    standard.setInteger("unsaved", 7);

    EXPECT_EQ(standard.integer("unsaved"), 7);
    EXPECT_EQ(console.text(), "UserDefaults: ERROR: Could not write '" +
                                  preferences.fileOf(yoxtest::TempPreferences::kStandardDomain).string() +
                                  "': Not a directory\n");
}

TEST_F(UserDefaultsTest, SuiteNamesAreEscapedIntoFileNamesThatStayInsideTheRoot)
{
    struct Case
    {
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"group.YOX.Gate", "group.YOX.Gate"},
        {"../evil", "%2E.%2Fevil"},
        {"/", "%2F"},
        {".", "%2E"},
        {"..", "%2E."},
        {"", ""},
        {"a b%", "a%20b%25"},
        {"\u00E9", "%C3%A9"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(platform::UserDefaultsRegistry::fileNameFor(c.name), c.file) << c.name;
    }
    for (const Case& c : cases)
    {
        UserDefaults::suite(c.name)->setString("name", c.name);
    }
    preferences.restart();
    for (const Case& c : cases)
    {
        EXPECT_EQ(UserDefaults::suite(c.name)->string("name"), c.name);
    }
    EXPECT_FALSE(std::filesystem::exists(preferences.root().parent_path() / "evil.plist"));
    EXPECT_EQ(filesInRoot().size(), 2 * std::size(cases));
}

TEST_F(UserDefaultsTest, UrlsAreStoredAsTextWithTheHomeFolderWrittenAsTilde)
{
    const auto home = platform::ProcessInfo::processInfo().homeDirectory();
    ASSERT_TRUE(home);
    const std::string path = (*home / "Music" / "loop 1.m4a").string();

    standard.setURL("file", platform::Url::fileURL(path));
    standard.setURL("web", platform::Url::parse("https://example.com/help?page=1"));
    standard.setString("plain", std::string("/tmp/x"));

    EXPECT_EQ(standard.string("file"), "~/Music/loop 1.m4a");
    EXPECT_EQ(standard.url("file"), platform::Url::fileURL(path));
    EXPECT_EQ(standard.string("web"), "https://example.com/help?page=1");
    EXPECT_EQ(standard.url("web")->path(), "/help");
    EXPECT_EQ(standard.url("plain"), platform::Url::fileURL("/tmp/x"));

    standard.setURL("web", std::nullopt);
    EXPECT_EQ(standard.object("web"), std::nullopt);
}

} // namespace
