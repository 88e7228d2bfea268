/*
 * Tests UserDefaults, whose domains each keep their settings in a property-list file under a
 * temporary preferences root. The fixture is parameterized so that each test runs under the C
 * locale and under a decimal-comma locale. TempPreferences supplies the root and restart(), after
 * which nothing is cached and reads come from disk; ConsoleCapture collects the error lines the
 * store prints. Helpers list the root, read a domain's file back as XML, or write raw bytes there
 * the way another process would. The tests cover typed reads, persistence, suites, concurrent
 * writers, damaged or hostile files, refused values, transient failures, symbolic links and the
 * sweep of leftover temporary copies.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/UserDefaultsRegistry.h"
#include "tests/support/BinaryPlist.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/PlistPrinting.h"
#include "tests/support/TempPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::PlistValue;
using platform::UserDefaults;

namespace
{

// Every test runs under the C locale and under one with a decimal comma.
class UserDefaultsTest : public yoxtest::UnderDecimalLocale
{
protected:
    // Declared first, so the temporary preferences are in place before the standard store is
    // looked up below.
    yoxtest::TempPreferences preferences;
    yoxtest::ConsoleCapture console;
    UserDefaults& standard = UserDefaults::standard();

    // Returns an empty list when listing fails, for example before the root exists, so tests can
    // compare against an empty vector.
    std::vector<std::string> filesInRoot() const
    {
        auto names = platform::FileManager::defaultManager().contentsOfDirectory(preferences.root().string());
        return names.ok() ? names.value() : std::vector<std::string>{};
    }
    // Records a failure when the file is missing, unreadable or not XML, and then returns an empty
    // dictionary, so later comparisons fail instead of crashing.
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
        // The root may not exist yet, so it is created before the file is written.
        std::filesystem::create_directories(preferences.root());
        std::ofstream(preferences.fileOf(domain), std::ios::binary) << bytes;
    }
};

TEST_P(UserDefaultsTest, TypedReadsConvertWhatIsStored)
{
    struct Case
    {
        PlistValue stored;
        int64_t integer;
        float number;
        bool flag;
        std::optional<std::string> text;
    };
    // Doubles truncate toward zero (-2.9 gives -2), 1e30 clamps to INT64_MAX, and NaN reads as
    // integer 0 but boolean true. Strings are read from their leading number (" 12abc" gives 12,
    // "3.75" gives 3); "yes" and "True" are true with integer 0, while "no" and "0" are false.
    // Data and arrays give zeros and no string. Text uses '.' under both locales.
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
        // NaN never compares equal to itself, so it is checked with isnan.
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

TEST_P(UserDefaultsTest, AMissingKeyAnswersZeroFalseOrNothing)
{
    EXPECT_EQ(standard.integer("missing"), 0);
    EXPECT_EQ(standard.floatValue("missing"), 0.0f);
    EXPECT_FALSE(standard.boolean("missing"));
    EXPECT_EQ(standard.string("missing"), std::nullopt);
    EXPECT_EQ(standard.url("missing"), std::nullopt);
    EXPECT_EQ(standard.object("missing"), std::nullopt);
    EXPECT_TRUE(filesInRoot().empty()); // reading creates nothing
}

TEST_P(UserDefaultsTest, SettingsSurviveARestartInAPrivateXmlFile)
{
    standard.setInteger("count", -3);
    standard.setFloat("gain", 0.1f);
    standard.setString("name", std::string("Yaound\u00E9"));
    standard.setBool("on", true);
    // Setting nullopt removes "name", leaving four keys in the file: count, gain, on and name2.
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
    // The preferences folder is private to the user (0700) and holds only the settings file and
    // its lock.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(filesInRoot(), (std::vector<std::string>{"YOX_Gate_Test.plist", "YOX_Gate_Test.plist.lock"}));
    EXPECT_EQ(console.text(), "");
}

TEST_P(UserDefaultsTest, SuiteStoresShareOneDomainAndTheStandardStoreSearchesItOnlyOnceAdded)
{
    auto suiteA = UserDefaults::suite("group.test");
    // Two handles for one suite name read and write the same values.
    auto suiteB = UserDefaults::suite("group.test");
    suiteA->setString("shared", std::string("from suite"));
    suiteA->setString("both", std::string("suite value"));
    standard.setString("both", std::string("own value"));
    standard.setString("own", std::string("only standard"));

    EXPECT_EQ(suiteB->string("shared"), "from suite");
    // The standard store does not search a suite until the suite is added.
    EXPECT_EQ(standard.string("shared"), std::nullopt);

    standard.addSuite("group.test");
    // Adding the same suite twice keeps one entry in the search list.
    standard.addSuite("group.test");
    EXPECT_EQ(standard.searchList(), (std::vector<std::string>{"group.test"}));
    EXPECT_EQ(standard.string("shared"), "from suite");
    // For "both" the standard store's own value wins, while the suite keeps its own; the suite
    // never sees the standard store's keys.
    EXPECT_EQ(standard.string("both"), "own value");
    EXPECT_EQ(suiteB->string("both"), "suite value");
    EXPECT_EQ(suiteB->string("own"), std::nullopt);

    // The merged view holds both, own and shared: three keys, with the standard store's value for
    // "both".
    const PlistValue::Dictionary all = standard.dictionaryRepresentation();
    EXPECT_EQ(all.at("both"), PlistValue("own value"));
    EXPECT_EQ(all.at("shared"), PlistValue("from suite"));
    EXPECT_EQ(all.size(), 3u);
}

TEST_P(UserDefaultsTest, TwoProcessesWritingOneSuiteKeepEveryKey)
{
    auto suite = UserDefaults::suite("group.two.processes");
    suite->setInteger("before", 1);
    // After the fork, both processes write 100 keys each into the same suite file.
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
    // 1 key from before the fork plus 100 + 100 gives 201: neither process's writes removed the
    // other's keys.
    EXPECT_EQ(all.size(), 201u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(all.count("child-" + std::to_string(i)), 1u) << i;
        EXPECT_EQ(all.count("parent-" + std::to_string(i)), 1u) << i;
    }
}

TEST_P(UserDefaultsTest, AnotherProcessesWriteIsSeenWithoutARestart)
{
    auto suite = UserDefaults::suite("group.outside");
    suite->setInteger("a", 1);
    const auto bytes = platform::PropertyListSerialization::dataFromPropertyList(
        PlistValue(PlistValue::Dictionary{{"a", PlistValue(1)}, {"b", PlistValue(2)}}));
    ASSERT_TRUE(bytes.ok());
    // Replaces the file as another process would.
    writeRawFile("group.outside", std::string(bytes.value().begin(), bytes.value().end()));

    // The new key b is seen without a restart, and the next write keeps it: the file then holds a,
    // b and c.
    EXPECT_EQ(suite->integer("b"), 2);
    suite->setInteger("c", 3);
    EXPECT_EQ(fileContents("group.outside").size(), 3u);
}

TEST_P(UserDefaultsTest, AnUnreadableFileIsMovedAsideWithALineAndTheStoreGoesOn)
{
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>broken";
    // When readFirst is true a read meets the damage first; when it is false a write does. Either
    // must move the file aside.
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
        // The path starts 21 characters after the match, the length of "; moved it aside to '",
        // and the line's last two characters, which close the path, are dropped.
        const std::string asidePath = line.substr(aside + 21, line.size() - aside - 21 - 2);
        const auto kept = platform::FileManager::defaultManager().contents(asidePath);
        ASSERT_TRUE(kept) << asidePath;
        // The moved copy keeps the original bytes, and the new file holds only the fresh value.
        EXPECT_EQ(std::string(kept->begin(), kept->end()), garbage);
        EXPECT_EQ(fileContents("group.corrupt"), (PlistValue::Dictionary{{"fresh", PlistValue("value")}}));
        // Removed so the next iteration's listing starts clean.
        std::filesystem::remove(asidePath);
    }
}

TEST_P(UserDefaultsTest, AFailedWriteKeepsTheValueInMemoryAndSaysSo)
{
    std::filesystem::remove_all(preferences.root());
    // A regular file at the root's path makes the write fail with "Not a directory".
    std::ofstream(preferences.root()) << "a file where the folder should be";

    standard.setInteger("unsaved", 7);

    // The value stays in memory even though the write failed.
    EXPECT_EQ(standard.integer("unsaved"), 7);
    EXPECT_EQ(console.text(), "UserDefaults: ERROR: Could not write '" +
                                  preferences.fileOf(yoxtest::TempPreferences::kStandardDomain).string() +
                                  "': Not a directory\n");
}

TEST_P(UserDefaultsTest, SuiteNamesAreEscapedIntoFileNamesThatStayInsideTheRoot)
{
    struct Case
    {
        std::string name;
        std::string file;
    };
    // A leading '.' and every '/' are escaped, so no name can climb out of the root: "../evil"
    // becomes "%2E.%2Fevil". A space and '%' become %20 and %25, non-ASCII characters become their
    // UTF-8 bytes in percent form, and an empty name stays empty.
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
        // Each suite stores its own name, which is read back after the restart.
        UserDefaults::suite(c.name)->setString("name", c.name);
    }
    preferences.restart();
    for (const Case& c : cases)
    {
        EXPECT_EQ(UserDefaults::suite(c.name)->string("name"), c.name);
    }
    // Nothing was written beside the root.
    EXPECT_FALSE(std::filesystem::exists(preferences.root().parent_path() / "evil.plist"));
    // Each domain leaves two entries in the root: its settings file and its lock.
    EXPECT_EQ(filesInRoot().size(), 2 * std::size(cases));
}

TEST_P(UserDefaultsTest, UrlsAreStoredAsTextWithTheHomeFolderWrittenAsTilde)
{
    const auto home = platform::ProcessInfo::processInfo().homeDirectory();
    ASSERT_TRUE(home);
    const std::string path = (*home / "Music" / "loop 1.m4a").string();

    standard.setURL("file", platform::Url::fileURL(path));
    standard.setURL("web", platform::Url::parse("https://example.com/help?page=1"));
    standard.setString("plain", std::string("/tmp/x"));

    // The home folder is stored as ~ and expanded again by url(). Other URLs are stored as their
    // text, and a plain path string is read by url() as a file URL.
    EXPECT_EQ(standard.string("file"), "~/Music/loop 1.m4a");
    EXPECT_EQ(standard.url("file"), platform::Url::fileURL(path));
    EXPECT_EQ(standard.string("web"), "https://example.com/help?page=1");
    EXPECT_EQ(standard.url("web")->path(), "/help");
    EXPECT_EQ(standard.url("plain"), platform::Url::fileURL("/tmp/x"));

    // Setting nullopt removes the key.
    standard.setURL("web", std::nullopt);
    EXPECT_EQ(standard.object("web"), std::nullopt);
}

// Lowers the process's limit on open files to what is open now and takes what is left, so that no
// file can be opened while it lives: the state of a machine that ran out of descriptors.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        // Finds the highest descriptor number now open, from /proc/self/fd.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        rlimit lowered = saved_;
        // With the limit one above the highest open descriptor, no new descriptor can be numbered
        // past it.
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        // Fills every free number below the limit with /dev/null until open fails. O_CLOEXEC keeps
        // these descriptors out of any program a child process executes.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        {
            taken_.push_back(fd);
        }
    }
    ~NoFreeDescriptors()
    {
        for (const int fd : taken_)
        {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // A copy would close the same descriptors a second time.
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

// Returns an empty string when serialization fails.
std::string xmlOf(const PlistValue::Dictionary& entries)
{
    const auto bytes = platform::PropertyListSerialization::dataFromPropertyList(PlistValue(entries));
    return bytes.ok() ? std::string(bytes.value().begin(), bytes.value().end()) : std::string();
}

std::string textOf(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Wraps the integer 1 in depth arrays: nestedArrays(2) is [[1]].
PlistValue nestedArrays(std::size_t depth)
{
    PlistValue value(1);
    for (std::size_t i = 0; i < depth; ++i)
    {
        PlistValue::Array items;
        items.push_back(std::move(value));
        value = PlistValue(std::move(items));
    }
    return value;
}

TEST_P(UserDefaultsTest, AFileThatWouldCrashHangOrExhaustTheParserIsMovedAsideAndTheStoreGoesOn)
{
    // Opens 30000 arrays and never closes them.
    std::string deepXml = "<?xml version=\"1.0\"?><plist><dict><key>deep</key>";
    for (int i = 0; i < 30000; ++i)
    {
        deepXml += "<array>";
    }
    yoxtest::BinaryPlist deepBinary;
    yoxtest::BinaryPlist::Ref inner = deepBinary.integer(1);
    for (int i = 0; i < 30000; ++i)
    {
        inner = deepBinary.array({inner});
    }
    deepBinary.setTop(deepBinary.dictionary({{deepBinary.ascii("deep"), inner}}));
    // Each level refers to the previous object twice, so written out in full it would hold 2^40
    // integers while the file itself stays small.
    yoxtest::BinaryPlist doubling;
    yoxtest::BinaryPlist::Ref level = doubling.integer(1);
    for (int i = 0; i < 40; ++i)
    {
        level = doubling.array({level, level});
    }
    doubling.setTop(doubling.dictionary({{doubling.ascii("wide"), level}}));
    yoxtest::BinaryPlist zeroText;
    // The explicit length of 3 keeps the zero code unit inside the string.
    zeroText.setTop(zeroText.dictionary({{zeroText.ascii("k"), zeroText.utf16(std::u16string(u"a\0b", 3))}}));

    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"XML nested 30000 deep", deepXml},
        {"binary nested 30000 deep", textOf(deepBinary.bytes())},
        {"binary doubling 40 times", textOf(doubling.bytes())},
        {"XML text with a zero byte",
         std::string("<?xml version=\"1.0\"?><plist><dict><key>k</key><string>a\0b</string></dict></plist>",
                     80)},
        {"binary text with U+0000", textOf(zeroText.bytes())},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        console.clear();
        writeRawFile("group.hostile", c.bytes);
        preferences.restart();
        auto suite = UserDefaults::suite("group.hostile");
        // Each hostile file is refused and moved aside; the store answers nothing for "deep" and
        // still accepts the next write.
        EXPECT_EQ(suite->object("deep"), std::nullopt);
        suite->setInteger("after", 1);
        EXPECT_NE(console.text().find("; moved it aside to '"), std::string::npos) << console.text();
        EXPECT_EQ(fileContents("group.hostile"), (PlistValue::Dictionary{{"after", PlistValue(1)}}));
        // Removes the moved-aside copies so each case counts only its own.
        for (const std::string& name : filesInRoot())
        {
            if (name.find(".corrupt-") != std::string::npos)
            {
                std::filesystem::remove(preferences.root() / name);
            }
        }
    }
}

TEST_P(UserDefaultsTest, RealsAnotherProcessWroteReadWholeAndSurviveTheNextWrite)
{
    writeRawFile("group.reals",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                 "<key>gain</key><real>0.75</real><key>level</key><real>-12.5</real></dict></plist>");
    auto suite = UserDefaults::suite("group.reals");
    // The real is read as 0.75 under both locales.
    EXPECT_EQ(suite->floatValue("gain"), 0.75f);
    suite->setInteger("other", 1);
    preferences.restart();
    EXPECT_EQ(UserDefaults::suite("group.reals")->doubleValue("level"), -12.5);
    // After another key is written, the real from the other process is still 0.75 in the rewritten
    // file.
    EXPECT_EQ(fileContents("group.reals").at("gain"), PlistValue(0.75));
}

TEST_P(UserDefaultsTest, ASetThatWouldGrowTheFilePastTheReadLimitIsRefusedAndTheOldFileAndValueKept)
{
    const std::string file = preferences.fileOf(yoxtest::TempPreferences::kStandardDomain).string();
    // A 1024-byte blob fits, so the file exists and is kept as the baseline.
    standard.setObject("blob", PlistValue(PlistValue::Data(1024, 0x5A)));
    const auto before = platform::FileManager::defaultManager().contents(file);
    ASSERT_TRUE(before);

    standard.setObject("blob", PlistValue(PlistValue::Data(7u << 20, 0x5A))); // 9.3 MiB once in base64
    // 7 MiB is 7 340 032 bytes, about 9 786 709 once in base64, above the 8 388 608-byte read
    // limit. The set is refused, the old blob stays, and the file is untouched.
    EXPECT_EQ(standard.object("blob"), PlistValue(PlistValue::Data(1024, 0x5A)));
    EXPECT_EQ(platform::FileManager::defaultManager().contents(file), before);
    const std::string line = console.text();
    EXPECT_EQ(line.rfind(
                  "UserDefaults: ERROR: Could not set 'blob' in '" + file + "': the settings would take ", 0),
              0u)
        << line;
    EXPECT_NE(line.find("bytes, more than the 8388608 that are read back; it keeps its old value\n"),
              std::string::npos)
        << line;

    console.clear();
    const PlistValue fits(PlistValue::Data(5u << 20, 0x5A)); // 6.7 MiB once in base64
    // 5 MiB becomes about 6 990 507 bytes of base64, under the limit, so no error is printed and
    // the blob survives a restart.
    standard.setObject("blob", fits);
    EXPECT_EQ(console.text(), "");
    preferences.restart();
    EXPECT_EQ(standard.object("blob"), fits);
}

TEST_P(UserDefaultsTest, AValueThatCannotBeStoredIsRefusedAloneAndTheDomainStaysWritable)
{
    const struct
    {
        std::string key;
        PlistValue value;
        const char* reason;
    } cases[] = {
        {"text", PlistValue(std::string("a\0b", 3)), "a text holds a NUL character"},
        {std::string("k\0y", 3), PlistValue(1), "a key holds a NUL character"},
        {"date", PlistValue(PlistValue::Date{1.0e12}), "a date outside"},
        {"deep", nestedArrays(300), "deeper than 256 levels"},
    };
    const std::string file = preferences.fileOf(yoxtest::TempPreferences::kStandardDomain).string();
    int later = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        standard.setString(c.key, std::string("old"));
        console.clear();
        standard.setObject(c.key, c.value);
        // For the key containing a NUL even setString("old") is refused, so the read finds
        // nothing; for every other key "old" remains.
        EXPECT_EQ(standard.string(c.key),
                  c.key.find('\0') == std::string::npos ? std::optional<std::string>("old") : std::nullopt);
        const std::string line = console.text();
        EXPECT_EQ(line.rfind("UserDefaults: ERROR: Could not set '" + c.key + "' in '" + file + "': ", 0), 0u)
            << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;

        console.clear();
        // A later write to a different key succeeds without an error, so a refusal does not block
        // the domain.
        standard.setInteger("later", ++later);
        EXPECT_EQ(console.text(), "");
        EXPECT_EQ(fileContents(yoxtest::TempPreferences::kStandardDomain).at("later"), PlistValue(later));
    }
}

TEST_P(UserDefaultsTest, ATransientReadErrorLeavesTheFileWhereItIsAndKeepsWhatIsCached)
{
    auto suite = UserDefaults::suite("group.transient");
    suite->setInteger("a", 1);
    writeRawFile("group.transient", xmlOf({{"a", PlistValue(2)}, {"b", PlistValue(3)}})); // another process
    {
        // With no descriptors the new file cannot be opened, and the read falls back to what is
        // cached: a is 1.
        const NoFreeDescriptors exhausted;
        EXPECT_EQ(suite->integer("a"), 1) << "what is cached, since the new file cannot be opened";
    }
    // Once the descriptors are back, the next read loads the new file: a is 2 and b is 3.
    EXPECT_EQ(suite->integer("a"), 2);
    EXPECT_EQ(suite->integer("b"), 3);

    preferences.restart(); // nothing cached: a read finds nothing for now, and moves nothing
    suite = UserDefaults::suite("group.transient");
    {
        const NoFreeDescriptors exhausted;
        // With nothing cached the read finds nothing, but the file is not treated as damaged.
        EXPECT_EQ(suite->object("a"), std::nullopt);
    }
    EXPECT_EQ(suite->integer("a"), 2);
    // No moved-aside copy appears and no error line is printed.
    EXPECT_EQ(filesInRoot(),
              (std::vector<std::string>{"group.transient.plist", "group.transient.plist.lock"}));
    EXPECT_EQ(console.text(), "");
}

TEST_P(UserDefaultsTest, AValueWhoseWriteFailedIsKeptOverLaterReadsUntilAWriteSavesIt)
{
    const std::filesystem::path file = preferences.fileOf("group.unsaved");
    writeRawFile("group.unsaved", xmlOf({{"a", PlistValue(1)}}));
    auto suite = UserDefaults::suite("group.unsaved");
    struct Obstacle
    {
        const char* name;
        bool folderAsLock; // else no file descriptor is left
        std::string reason;
    };
    const std::string lock = file.string() + ".lock";
    // A folder at the lock path gives "Is a directory"; having no free descriptor gives "Too many
    // open files".
    const Obstacle obstacles[] = {
        {"a folder where the lock file goes", true, "could not lock '" + lock + "': Is a directory"},
        {"no file descriptor left", false, "could not lock '" + lock + "': Too many open files"},
    };
    for (const Obstacle& obstacle : obstacles)
    {
        SCOPED_TRACE(obstacle.name);
        preferences.restart();
        suite = UserDefaults::suite("group.unsaved");
        console.clear();
        if (obstacle.folderAsLock)
        {
            std::filesystem::create_directory(lock);
        }
        {
            // Descriptors are exhausted only in the second case, and the block ends before the
            // checks, so the console and the file can be read again.
            std::optional<NoFreeDescriptors> exhausted;
            if (!obstacle.folderAsLock)
            {
                exhausted.emplace();
            }
            suite->setInteger("b", 2);
        }
        EXPECT_EQ(console.text(),
                  "UserDefaults: ERROR: Could not write '" + file.string() + "': " + obstacle.reason + "\n");
        // The value whose write failed stays in memory.
        EXPECT_EQ(suite->integer("b"), 2);
        EXPECT_EQ(suite->integer("a"), 1);
        writeRawFile("group.unsaved", xmlOf({{"a", PlistValue(5)}})); // another process
        // A reload picks up a = 5 from the file, yet b, which was never saved, is kept over it.
        EXPECT_EQ(suite->integer("a"), 5);
        EXPECT_EQ(suite->integer("b"), 2) << "kept over the reload";

        // With the obstacle gone, the next write saves a from disk, the pending b and the new c.
        std::filesystem::remove(lock);
        suite->setInteger("c", 3);
        EXPECT_EQ(fileContents("group.unsaved"),
                  (PlistValue::Dictionary{{"a", PlistValue(5)}, {"b", PlistValue(2)}, {"c", PlistValue(3)}}));
        // Restores the file for the next obstacle.
        writeRawFile("group.unsaved", xmlOf({{"a", PlistValue(1)}}));
    }
}

TEST_P(UserDefaultsTest, ASettingsFileThatIsASymbolicLinkStaysOneAndTheFileItLeadsToIsWritten)
{
    const std::filesystem::path elsewhere = preferences.folder() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(preferences.root());
    const struct
    {
        const char* domain;
        std::filesystem::path link; // as written in the link
        bool targetExists;
    } cases[] = {
        {"group.relative", "../elsewhere/relative.plist", true},
        {"group.absolute", elsewhere / "absolute.plist", true},
        {"group.dangling", "../elsewhere/dangling.plist", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.domain);
        const std::filesystem::path file = preferences.fileOf(c.domain);
        const std::filesystem::path target = elsewhere / c.link.filename();
        // A relative link resolves from the folder holding it, the root, so "../elsewhere" reaches
        // the folder beside the root.
        std::filesystem::create_symlink(c.link, file);
        if (c.targetExists)
        {
            std::ofstream(target) << xmlOf({{"old", PlistValue(1)}});
        }
        UserDefaults::suite(c.domain)->setInteger("new", 2);

        // The write leaves the link in place and writes the target: the old keys are merged in,
        // and a dangling target is created.
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        const auto bytes = platform::FileManager::defaultManager().contents(target.string());
        ASSERT_TRUE(bytes);
        const auto read = platform::PropertyListSerialization::propertyListFromData(*bytes);
        ASSERT_TRUE(read.ok());
        PlistValue::Dictionary expected{{"new", PlistValue(2)}};
        if (c.targetExists)
        {
            expected.emplace("old", PlistValue(1));
        }
        EXPECT_EQ(read.value().value, PlistValue(expected));
        preferences.restart();
        EXPECT_EQ(UserDefaults::suite(c.domain)->integer("new"), 2);
    }
    const auto besideTarget = platform::FileManager::defaultManager().contentsOfDirectory(elsewhere.string());
    ASSERT_TRUE(besideTarget.ok());
    // Only the three targets are beside each other: no temporary or lock file was left next to
    // them.
    EXPECT_EQ(besideTarget.value(),
              (std::vector<std::string>{"absolute.plist", "dangling.plist", "relative.plist"}));
    EXPECT_EQ(console.text(), "");
}

TEST_P(UserDefaultsTest, TemporaryCopiesThatKilledWritersLeftAreSweptWhileTheLockIsHeld)
{
    const std::string file = preferences.fileOf("group.sweep").filename().string();
    const std::string other = preferences.fileOf("group.other").filename().string();
    std::filesystem::create_directories(preferences.root());
    // Stale copies are the settings file's name, a dot, and exactly six letters or digits. Kept: a
    // moved-aside copy, five or seven characters, a hyphen, and another domain's copy.
    const std::vector<std::string> stale = {file + ".Ab12Cd", file + ".zzzzzz", file + ".000000"};
    const std::vector<std::string> kept = {file + ".corrupt-1", file + ".Ab12C", file + ".Ab12Cde",
                                           file + ".Ab-2Cd", other + ".Ab12Cd"};
    for (const std::string& name : stale)
    {
        std::ofstream(preferences.root() / name) << xmlOf({{"stale", PlistValue(true)}});
    }
    for (const std::string& name : kept)
    {
        std::ofstream(preferences.root() / name) << "kept";
    }
    auto suite = UserDefaults::suite("group.sweep");
    // A folder at the lock path makes locking fail, so this write neither saves nor sweeps.
    std::filesystem::create_directory(preferences.root() / (file + ".lock"));
    suite->setInteger("a", 1);
    for (const std::string& name : stale)
    {
        EXPECT_TRUE(std::filesystem::exists(preferences.root() / name)) << name << ": not without the lock";
    }

    std::filesystem::remove(preferences.root() / (file + ".lock"));
    // With the lock obtained, the write removes the stale copies: the listing becomes the kept
    // names plus the settings file and its lock.
    suite->setInteger("a", 2);
    std::vector<std::string> expected = kept;
    expected.push_back(file);
    expected.push_back(file + ".lock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesInRoot(), expected);
}

// Instantiates every TEST_P above under both locales.
YOX_UNDER_BOTH_DECIMAL_LOCALES(UserDefaultsTest);

} // namespace
