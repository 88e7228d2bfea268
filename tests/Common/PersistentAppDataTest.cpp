/*
 * Tests PersistentAppData's three stores: the application's own defaults, the shared suite, and
 * combined, which is the same object as defaults and also searches the suite. Values written
 * through the suite are visible through all three stores, but an own value shadows the suite's
 * except when reading through shared. Frames are stored as dictionaries of float
 * left/top/width/height with negative sizes normalised, and read back with missing keys defaulting
 * to a 100-square. Every test runs under both decimal locales, with temporary preferences and the
 * shared container name restored afterwards.
 */
#include "Common/PersistentAppData.h"
#include "Common/SharedContainer.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/PlistPrinting.h"
#include "tests/support/TempPreferences.h"

#include <gtest/gtest.h>

#include <string>

using platform::PlistValue;
using platform::Rect;

namespace
{

// Every test runs under the C locale and under one with a decimal comma.
class PersistentAppDataTest : public yoxtest::UnderDecimalLocale
{
protected:
    yoxtest::TempPreferences preferences;
    // The container name is captured before each test and restored in the destructor, because one
    // test changes it.
    std::string originalContainer = sharedContainer();

    ~PersistentAppDataTest() override { setSharedContainer(originalContainer); }
};

// Gives store names for trace and failure messages; values outside the three enumerators get "?".
const char* nameOf(Storage storage)
{
    switch (storage)
    {
    case Storage::defaults:
        return "defaults";
    case Storage::shared:
        return "shared";
    case Storage::combined:
        return "combined";
    }
    return "?";
}

TEST(Storage, AcceptsOnlyTheRawValuesZeroToTwo)
{
    EXPECT_EQ(storageFromRawValue(0), Storage::defaults);
    EXPECT_EQ(storageFromRawValue(1), Storage::shared);
    EXPECT_EQ(storageFromRawValue(2), Storage::combined);
    EXPECT_EQ(storageFromRawValue(3), std::nullopt);
    EXPECT_EQ(storageFromRawValue(-1), std::nullopt);
}

TEST_P(PersistentAppDataTest, AnEmptyStoreAnswersZeroFalseOrNothingEverywhere)
{
    PersistentAppData data;
    for (const Storage storage : {Storage::defaults, Storage::shared, Storage::combined})
    {
        SCOPED_TRACE(nameOf(storage));
        // An empty store gives 0, 0.0, false, or nullopt for string, URL and object alike, in
        // every storage.
        EXPECT_EQ(data.getInteger("k", storage), 0);
        EXPECT_EQ(data.getFloat("k", storage), 0.0f);
        EXPECT_FALSE(data.getBool("k", storage));
        EXPECT_EQ(data.getString("k", storage), std::nullopt);
        EXPECT_EQ(data.getUrl("k", storage), std::nullopt);
        EXPECT_EQ(data.getObject("k", storage), std::nullopt);
    }
}

TEST_P(PersistentAppDataTest, CombinedIsTheStandardStoreWhichAlsoSearchesTheSuite)
{
    struct Case
    {
        Storage written;
        Storage read;
        bool visible;
    };
    // Writes through shared are visible everywhere. Writes through defaults or combined are
    // invisible only when reading through shared.
    const Case cases[] = {
        {Storage::defaults, Storage::defaults, true}, {Storage::defaults, Storage::shared, false},
        {Storage::defaults, Storage::combined, true}, {Storage::shared, Storage::defaults, true},
        {Storage::shared, Storage::shared, true},     {Storage::shared, Storage::combined, true},
        {Storage::combined, Storage::defaults, true}, {Storage::combined, Storage::shared, false},
        {Storage::combined, Storage::combined, true},
    };
    PersistentAppData data;
    // Combined and defaults are the very same object, which is why their rows in the table match.
    EXPECT_EQ(&data.combined(), &data.defaults());
    int n = 0;
    for (const Case& c : cases)
    {
        // A fresh key per case keeps an earlier write from showing up in a later row.
        const std::string key = "key" + std::to_string(n++);
        data.setInteger(key, 7, c.written);
        EXPECT_EQ(data.getInteger(key, c.read), c.visible ? 7 : 0)
            << "written through " << nameOf(c.written) << ", read through " << nameOf(c.read);
    }
}

TEST_P(PersistentAppDataTest, TheApplicationsOwnValueShadowsTheSuitesExceptThroughShared)
{
    PersistentAppData data;
    data.setString("theme", "own", Storage::defaults);
    data.setString("theme", "shared", Storage::shared);
    EXPECT_EQ(data.getString("theme", Storage::defaults), "own");
    EXPECT_EQ(data.getString("theme", Storage::combined), "own");
    EXPECT_EQ(data.getString("theme", Storage::shared), "shared");

    // Setting nullopt removes the own value, which uncovers the suite's value underneath.
    data.setObject("theme", std::nullopt, Storage::defaults);
    EXPECT_EQ(data.getString("theme", Storage::defaults), "shared");
}

TEST_P(PersistentAppDataTest, AnInstanceKeepsItsSuiteWhenTheContainerNameChanges)
{
    PersistentAppData data;
    // The suite is fixed when the instance is constructed, so later renames do not move its shared
    // writes. userDefaultsShared(), however, follows the current name.
    setSharedContainer("group.other");
    data.setBool("flag", true, Storage::shared);

    EXPECT_TRUE(platform::UserDefaults::suite("group.YOX.Gate")->boolean("flag"));
    EXPECT_FALSE(userDefaultsShared()->boolean("flag"));
    // Calling this twice must add "group.other" to the search list only once.
    userDefaultsCombined();
    userDefaultsCombined();
    EXPECT_EQ(platform::UserDefaults::standard().searchList(),
              (std::vector<std::string>{"group.YOX.Gate", "group.other"}));
}

TEST_P(PersistentAppDataTest, FramesBecomeStandardisedDictionariesOfFloats)
{
    struct Case
    {
        Rect frame;
        float left, top, width, height;
    };
    // A negative size moves the edge back and is made positive: x 10 with width −30 becomes left
    // −20 and width 30. The double 0.1 is narrowed to 0.1f.
    const Case cases[] = {
        {{10, 20, 30, 40}, 10, 20, 30, 40},
        {{10, 20, -30, 40}, -20, 20, 30, 40},
        {{10, 20, 30, -40}, 10, -20, 30, 40},
        {{0.1, 0, 0, 0}, 0.1f, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        const PlistValue::Dictionary expected{{"left", PlistValue(c.left)},
                                              {"top", PlistValue(c.top)},
                                              {"width", PlistValue(c.width)},
                                              {"height", PlistValue(c.height)}};
        EXPECT_EQ(PersistentAppData::frameToDictionary(c.frame), expected);
    }
}

TEST_P(PersistentAppDataTest, DictionariesBecomeFramesStartingFromAHundredSquare)
{
    struct Case
    {
        const char* name;
        std::optional<PlistValue> stored;
        std::optional<Rect> frame;
    };
    // A missing key or a non-dictionary gives nullopt. Missing fields default to left and top 0
    // and width and height 100; keys are case-sensitive, and unknown keys are ignored. Integers
    // count as numbers, but a boolean or string field rejects the whole frame.
    const Case cases[] = {
        {"missing key", std::nullopt, std::nullopt},
        {"text", PlistValue("frame"), std::nullopt},
        {"left only", PlistValue(PlistValue::Dictionary{{"left", PlistValue(5.0f)}}), Rect{5, 0, 100, 100}},
        {"wrong case", PlistValue(PlistValue::Dictionary{{"Left", PlistValue(5.0f)}}), Rect{0, 0, 100, 100}},
        {"empty", PlistValue(PlistValue::Dictionary{}), Rect{0, 0, 100, 100}},
        {"integer width", PlistValue(PlistValue::Dictionary{{"width", PlistValue(2)}}), Rect{0, 0, 2, 100}},
        {"other keys", PlistValue(PlistValue::Dictionary{{"depth", PlistValue(1.0)}}), Rect{0, 0, 100, 100}},
        {"a boolean", PlistValue(PlistValue::Dictionary{{"left", PlistValue(true)}}), std::nullopt},
        {"a text value", PlistValue(PlistValue::Dictionary{{"left", PlistValue("5")}}), std::nullopt},
    };
    for (const Case& c : cases)
    {
        // Storing nullopt clears the key, which sets up the missing-key case.
        PersistentAppData::sharedInstance().setObject("frame", c.stored);
        EXPECT_EQ(PersistentAppData::dictionaryToFrame("frame"), c.frame) << c.name;
    }
}

TEST_P(PersistentAppDataTest, AStoredFrameReadsBackUnchangedAfterARestart)
{
    const Rect frame{12.5, -3, 512, 340};
    PersistentAppData::sharedInstance().setObject("window",
                                                  PlistValue(PersistentAppData::frameToDictionary(frame)));
    // The frame must survive the preferences being restarted, not just stay in memory.
    preferences.restart();
    EXPECT_EQ(PersistentAppData::dictionaryToFrame("window"), frame);
}

TEST_P(PersistentAppDataTest, DumpoutListsEachStoreUnderItsHeadingWithABlankLineAfterEachPair)
{
    PersistentAppData data;
    data.setInteger("a", 1);
    data.setFloat("f", 0.5f, Storage::shared);
    data.setString("s", "x", Storage::shared);
    yoxtest::ConsoleCapture console;

    // Each store gets its heading. Every "key = value " line is followed by a blank line, and
    // combined lists both the own keys and the suite's keys.
    data.dumpout();

    EXPECT_EQ(console.text(), "PersistentAppData::dumpout() : UserDefaults.standard : \n"
                              "a = 1 \n\nf = 0.5 \n\ns = x \n\n"
                              "PersistentAppData::dumpout() : UserDefaults.shared : \n"
                              "f = 0.5 \n\ns = x \n\n"
                              "PersistentAppData::dumpout() : UserDefaults.combined : \n"
                              "a = 1 \n\nf = 0.5 \n\ns = x \n\n");
}

// Runs every TEST_P above once under the C locale and once under a decimal-comma locale, so
// numbers must not depend on the locale.
YOX_UNDER_BOTH_DECIMAL_LOCALES(PersistentAppDataTest);

} // namespace
