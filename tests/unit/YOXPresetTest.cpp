// The preset builder: tree to groups, dictionaries and files to the receiver of each read.

#include "unit/YOXPreset.h"

#include "RecordingPresetReceiver.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/PlistPrinting.h"
#include "tests/support/TempFolder.h"

#include "platform/audio/AUParameterTree.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

using platform::AUParameterTree;
using platform::PlistValue;
using yoxtest::FoundParameter;
using yoxtest::RecordingPresetReceiver;

// A parameter ranging over 0 to 10 with its value set after creation, so tests can give each one a
// distinct address and value.
std::shared_ptr<platform::AUParameter> makeParameter(const std::string& identifier, uint64_t address,
                                                     float value)
{
    auto parameter = AUParameterTree::createParameter(identifier, identifier, address, 0.0f, 10.0f,
                                                      platform::AudioUnitParameterUnit::generic, std::nullopt,
                                                      0xC0000000u, std::nullopt, std::nullopt);
    parameter->setValue(value);
    return parameter;
}

// (identifier, (address, identifier, value) ...) of each group of the patch.
std::vector<std::pair<std::string, std::vector<FoundParameter>>> groupsOf(const PresetPatch& patch)
{
    std::vector<std::pair<std::string, std::vector<FoundParameter>>> result;
    for (const auto& group : patch.groups)
    {
        std::vector<FoundParameter> params;
        for (const PresetParam& param : group->params)
            params.push_back({0, param.identifier, param.address, param.value});
        result.emplace_back(group->identifier, params);
    }
    return result;
}

TEST(YOXPreset, AnAbsentNodePrintsItsLineAndAddsNothing)
{
    yoxtest::ConsoleCapture console;
    YOXPreset preset;
    // A group already in the patch shows that a null node removes nothing either.
    preset.patch.groups.push_back(std::make_unique<PresetGroup>());
    // The cast selects the overload taking a parameter group pointer.
    preset.makeFrom(static_cast<const platform::AUParameterGroup*>(nullptr));
    EXPECT_EQ(console.text(), "PresetPatch: The parameter group has no children.\n");
    EXPECT_EQ(preset.patch.groups.size(), 1u);
}

TEST(YOXPreset, GroupsAreListedDepthFirstAndLoneParametersSkipped)
{
    auto q = makeParameter("q", 2, 2.5f);
    auto b = AUParameterTree::createGroup("B", "Group B", {q});
    auto p = makeParameter("p", 1, 1.5f);
    // Group A holds p and group B, and the root also holds the loose parameter. A's entry lists q
    // as well: a group takes in the parameters of groups nested in it, and B then follows as its
    // own group.
    auto a = AUParameterTree::createGroup("A", "Group A", {p, b});
    auto loose = makeParameter("loose", 9, 9.0f);
    auto tree = AUParameterTree::createTree({loose, a});

    YOXPreset preset;
    preset.makeFrom(tree.get());
    using Groups = std::vector<std::pair<std::string, std::vector<FoundParameter>>>;
    const Groups expected{
        {"A", {{0, "p", 1, 1.5f}, {0, "q", 2, 2.5f}}},
        {"B", {{0, "q", 2, 2.5f}}},
    };
    EXPECT_EQ(groupsOf(preset.patch), expected);

    // The list is not emptied first: a second call lists everything again.
    preset.makeFrom(tree.get());
    // Two groups from the first call plus two from the second.
    EXPECT_EQ(preset.patch.groups.size(), 4u);

    // A node holding only parameters makes no group.
    YOXPreset flat;
    // The temporary tree lives until the end of this statement, which covers the whole read.
    flat.makeFrom(AUParameterTree::createTree({loose, p}).get());
    EXPECT_TRUE(flat.patch.groups.empty());
}

TEST(YOXPreset, ValuesAreReadThroughTheTreesProvider)
{
    auto p = makeParameter("p", 4, 1.0f);
    auto tree = AUParameterTree::createTree({AUParameterTree::createGroup("G", "G", {p})});
    tree->setImplementorValueProvider([](const platform::AUParameter& parameter)
                                      { return static_cast<float>(parameter.address()) * 2.0f; });
    YOXPreset preset;
    preset.makeFrom(tree.get());
    ASSERT_EQ(preset.patch.groups.size(), 1u);
    EXPECT_EQ(preset.patch.groups[0]->params[0].value, 8.0f);
}

TEST(YOXPreset, AFreshBuilderGivesTheDefaultHeader)
{
    const YOXPreset preset;
    const PresetPatch defaults;
    EXPECT_EQ(PlistValue(preset.getDictionary()), PlistValue(defaults.toDictionary()));
    // The default header records zero groups.
    EXPECT_EQ(preset.getDictionary().at("count"), PlistValue(0));
}

TEST(YOXPreset, EntriesGoOnlyToTheReceiverOfTheirRead)
{
    const PlistValue::Dictionary state{
        {"group 0",
         PlistValue::Dictionary{{"identifier", "kGlobalParameters"},
                                {"param 0", PlistValue::Dictionary{{"address", 3}, {"value", 0.25}}}}}};

    YOXPreset::foundParameter(nullptr, 0, "x", 1, 1.0f); // no receiver: nothing happens

    RecordingPresetReceiver receiver;
    YOXPreset restore;
    restore.makeFrom(state, &receiver);
    // The entry carries only an address and a value, and the receiver sees the identifier
    // "parameter".
    EXPECT_EQ(receiver.found, (std::vector<FoundParameter>{{0, "parameter", 3, 0.25f}}));

    // A read with no receiver applies nothing, whoever read before.
    YOXPreset query;
    query.makeFrom(state, nullptr);
    // Still one record: the null-receiver read reaches no earlier receiver, yet it still builds
    // its own group.
    EXPECT_EQ(receiver.found.size(), 1u);
    EXPECT_EQ(query.patch.groups.size(), 1u);

    YOXPreset absent;
    // No state at all: nothing is delivered and no group is made.
    absent.makeFrom(std::nullopt, &receiver);
    EXPECT_EQ(receiver.found.size(), 1u);
    EXPECT_TRUE(absent.patch.groups.empty());
}

TEST(YOXPreset, LoadDeliversEachEntryOfTheFileOnce)
{
    yoxtest::TempFolder folder;
    const auto url = platform::Url::fileURL((folder / "p.plist").string());
    YOXPreset written;
    written.makeFrom(
        AUParameterTree::createTree(
            {AUParameterTree::createGroup("kGlobalParameters", "G",
                                          {makeParameter("a", 0, 0.5f), makeParameter("b", 1, 0.75f)})})
            .get());
    ASSERT_TRUE(written.save(url));

    RecordingPresetReceiver receiver;
    YOXPreset loaded;
    ASSERT_TRUE(loaded.load(url, &receiver));
    // The entries arrive once each, in the order they were saved.
    EXPECT_EQ(receiver.found, (std::vector<FoundParameter>{{0, "a", 0, 0.5f}, {0, "b", 1, 0.75f}}));
    EXPECT_EQ(PlistValue(loaded.getDictionary()), PlistValue(written.getDictionary()));
}

TEST(YOXPreset, TwoRestoresAtOnceKeepTheirEntriesApart)
{
    auto stateFor = [](uint64_t address)
    {
        PlistValue::Dictionary group{{"identifier", "g"}};
        // Twelve distinct keys, "param 0" to "param 11", all carrying the same address.
        for (int i = 0; i < 12; ++i)
            group.emplace("param " + std::to_string(i),
                          PlistValue::Dictionary{{"address", address}, {"value", 1.0}});
        return PlistValue::Dictionary{{"group 0", group}};
    };
    RecordingPresetReceiver first;
    RecordingPresetReceiver second;
    auto restoreMany = [](const PlistValue::Dictionary& state, RecordingPresetReceiver& receiver)
    {
        for (int i = 0; i < 200; ++i)
        {
            YOXPreset preset;
            preset.makeFrom(state, &receiver);
        }
    };
    std::thread a(restoreMany, stateFor(1), std::ref(first));
    std::thread b(restoreMany, stateFor(2), std::ref(second));
    a.join();
    b.join();
    // Each thread does 200 restores of 12 entries, which gives 2400. Each receiver must hold only
    // its own thread's address.
    ASSERT_EQ(first.found.size(), 2400u);
    ASSERT_EQ(second.found.size(), 2400u);
    for (const FoundParameter& found : first.found)
        EXPECT_EQ(found.address, 1u);
    for (const FoundParameter& found : second.found)
        EXPECT_EQ(found.address, 2u);
}

} // namespace
