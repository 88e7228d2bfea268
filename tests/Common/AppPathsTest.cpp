/*
 * Tests how the app locates its folders, how it creates a required directory, and what the
 * capitals list holds. The AppPathsTest fixture clears the stored paths before each test and again
 * afterwards. It also points the main bundle and the documents directory into a temporary folder,
 * so getPaths() sees only folders the test controls. Console lines from getPaths() and
 * ensureDirectoryExists() appear only after scope.drain() runs the queued main-queue work, so
 * tests check the console before and after draining. The Capitals test needs no fixture and
 * inspects the shared list directly.
 */
#include "Common/AppPaths.h"
#include "Common/Capitals.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

namespace
{

class AppPathsTest : public ::testing::Test
{
protected:
    // Members are built before this body runs, so the temporary folder already exists here. The
    // stored paths are cleared before the bundle and documents overrides are set, so no earlier
    // test's values carry over.
    AppPathsTest()
    {
        resetAppPathsForTesting();
        std::filesystem::create_directories(folder / "bundle" / "Resources");
        platform::Bundle::setMainForTesting(platform::Bundle(folder / "bundle", "YOX_Gate_Test"));
        platform::FileManager::defaultManager().setDocumentDirectoryForTesting(folder / "Documents");
    }
    // Undoes each override the constructor set, so later tests see the platform defaults and no
    // stored paths.
    ~AppPathsTest() override
    {
        platform::FileManager::defaultManager().setDocumentDirectoryForTesting(std::nullopt);
        platform::Bundle::setMainForTesting(std::nullopt);
        resetAppPathsForTesting();
    }

    yoxtest::ManualClockScope scope;
    yoxtest::ConsoleCapture console;
    // Declared last, so it is destroyed first: the folder goes away while the clock scope and
    // console capture are still alive.
    yoxtest::TempFolder folder;
};

TEST_F(AppPathsTest, AllFoldersAreAbsentUntilGetPathsRuns)
{
    EXPECT_EQ(documentsURL(), std::nullopt);
    EXPECT_EQ(resourcesURL(), std::nullopt);
    EXPECT_EQ(sharedURLAudio(), std::nullopt);
    EXPECT_EQ(sharedURLMIDI(), std::nullopt);
}

// The first call logs nothing until the queue is drained. Both calls each queue their own two
// lines, so the console ends up with the pair twice. The shared audio and MIDI URLs are not set by
// getPaths() and stay absent.
TEST_F(AppPathsTest, GetPathsStoresAndLogsBothFoldersOnTheMainQueueEveryTime)
{
    getPaths();
    EXPECT_EQ(console.text(), "");
    getPaths();
    scope.drain();

    const std::string documents = (folder / "Documents").string();
    const std::string resources = (folder / "bundle" / "Resources").string();
    const std::string twoLines =
        "AudioUnitViewController::getPaths() : Audio Unit's documents path is: " + documents +
        "\nAudioUnitViewController::getPaths() : Audio Unit's resources path is: " + resources + "\n";
    EXPECT_EQ(console.text(), twoLines + twoLines);
    EXPECT_EQ(documentsURL(), platform::Url::fileURL(documents));
    EXPECT_EQ(resourcesURL(), platform::Url::fileURL(resources));
    EXPECT_EQ(sharedURLAudio(), std::nullopt);
    EXPECT_EQ(sharedURLMIDI(), std::nullopt);
}

// The second call runs with the Resources folder deleted and an empty documents path. All queued
// lines, including the first call's success lines, print only on drain, so the test searches for
// the error pair instead of matching the whole text. The URLs end up absent, so the failed call
// replaced what the first call stored.
TEST_F(AppPathsTest, MissingFoldersAreLoggedAsErrorsAndStayAbsent)
{
    getPaths();
    std::filesystem::remove_all(folder / "bundle" / "Resources");
    platform::FileManager::defaultManager().setDocumentDirectoryForTesting(std::filesystem::path());
    getPaths();
    console.clear();
    scope.drain();

    const std::string lines = console.text();
    EXPECT_NE(
        lines.find("AudioUnitViewController::getPaths() : ERROR: Audio Unit's documents path is nil.\n"
                   "AudioUnitViewController::getPaths() : ERROR: Audio Unit's resources path is nil.\n"),
        std::string::npos)
        << lines;
    EXPECT_EQ(documentsURL(), std::nullopt);
    EXPECT_EQ(resourcesURL(), std::nullopt);
}

// Existing and nested folders give true, and the nested one is created. A plain file, or any path
// below one, gives false with "Not a directory", and a non-file URL is refused. The error line is
// queued, so nothing prints until the drain.
TEST_F(AppPathsTest, EnsureDirectoryExistsAnswersWhetherAFolderIsThereAfterwards)
{
    std::filesystem::create_directories(folder / "a");
    std::ofstream(folder / "file") << "x";
    struct Case
    {
        platform::Url url;
        bool result;
        std::string failure; // the description logged, empty for none
    };
    const Case cases[] = {
        {platform::Url::fileURL((folder / "a").string()), true, ""},
        {platform::Url::fileURL((folder / "a" / "b" / "c").string()), true, ""},
        {platform::Url::fileURL((folder / "file").string()), false, "Not a directory"},
        {platform::Url::fileURL((folder / "file" / "below").string()), false, "Not a directory"},
        {*platform::Url::parse("https://example.com/folder"), false, "The URL is not a file URL"},
    };
    for (const Case& c : cases)
    {
        console.clear();
        EXPECT_EQ(ensureDirectoryExists(c.url), c.result) << c.url.absoluteString();
        EXPECT_EQ(console.text(), "") << "logged on the caller's thread";
        scope.drain();
        const std::string expected = c.failure.empty()
                                         ? ""
                                         : "ensureDirectoryExists() : ERROR: Creating required directory '" +
                                               c.url.path() + "' failed: " + c.failure + "\n";
        EXPECT_EQ(console.text(), expected);
    }
    // The two failing cases must leave the file as it was, and the nested case must leave the
    // folder tree on disk.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b" / "c"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "file"));
}

// The list must hold 197 distinct names in a fixed order. Seven names contain bytes of 0x80 or
// above, which is how multibyte UTF-8 text such as the accented names checked below shows up.
TEST(Capitals, HoldsOneCapitalForEachOf197CountriesFromKabulToHarare)
{
    ASSERT_EQ(capitals.size(), 197u);
    const std::vector<std::string_view> first(capitals.begin(), capitals.begin() + 5);
    const std::vector<std::string_view> last(capitals.end() - 4, capitals.end());
    EXPECT_EQ(first,
              (std::vector<std::string_view>{"Kabul", "Tirana", "Algiers", "Andorra la Vella", "Luanda"}));
    EXPECT_EQ(last, (std::vector<std::string_view>{"Hanoi", "Sana'a", "Lusaka", "Harare"}));
    EXPECT_EQ(std::set<std::string_view>(capitals.begin(), capitals.end()).size(), 197u);
    const auto accented =
        std::count_if(capitals.begin(), capitals.end(),
                      [](std::string_view name)
                      {
                          return std::any_of(name.begin(), name.end(),
                                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
                      });
    EXPECT_EQ(accented, 7);
    for (const std::string_view name : {"Yaound\u00E9", "Reykjav\u00EDk", "S\u00E3o Tom\u00E9"})
    {
        EXPECT_NE(std::find(capitals.begin(), capitals.end(), name), capitals.end()) << name;
    }
}

} // namespace
