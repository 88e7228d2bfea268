// The view controller's parameter diagnostics dump, compared line by line with the expected text.

#include "interface/AudioUnitViewController.h"
#include "platform/audio/AUParameterTree.h"

#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;

// Makes a parameter with identifier "p" plus the address and range 0 to 1. The default flags print
// as flag_IsReadable and flag_IsWritable in the worked example.
std::shared_ptr<AUParameter> parameter(AUParameterAddress address, std::string name,
                                       AudioUnitParameterOptions flags = 0xC0000000,
                                       AudioUnitParameterUnit unit = AudioUnitParameterUnit::generic,
                                       std::optional<std::string> unitName = std::nullopt,
                                       std::optional<std::vector<std::string>> strings = std::nullopt)
{
    return AUParameterTree::createParameter("p" + std::to_string(address), std::move(name), address, 0.0f,
                                            1.0f, unit, std::move(unitName), flags, std::move(strings),
                                            std::nullopt);
}

// Each test gets a fresh controller, a manual clock and a captured console, so dumps can be
// compared with exact text.
class ParameterDump : public ::testing::Test
{
protected:
    // The console is cleared first, so the text returned is this call's output only. The tree's
    // root is passed at level 0.
    std::string dump(const std::shared_ptr<AUParameterGroup>& tree)
    {
        console.clear();
        controller->extractParameters("parameterTree", tree.get(), 0);
        return console.text();
    }
    // The level sets the tabs in front of the header: level 1 gives one tab and level 2 gives two.
    std::string flags(AudioUnitParameterOptions value, int level = 0)
    {
        console.clear();
        controller->verboseFlags(value, level);
        return console.text();
    }

    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
    std::shared_ptr<AudioUnitViewController> controller = std::make_shared<AudioUnitViewController>();
};

TEST_F(ParameterDump, WorkedExample)
{
    // A parameter inside one group prints a blank line and then one line per field, each indented
    // one tab. The floats print as 0.1, 1.0 and 0.0, a missing unit name prints empty, and missing
    // value strings print as [].
    auto attack = parameter(0, "Compressor Attack");
    attack->setValue(0.1f);
    const auto tree = AUParameterTree::createTree({AUParameterTree::createGroup("g", "Gate", {attack})});
    EXPECT_EQ(dump(tree), "\n"
                          "\tExtensionViewController: Folllowing AU parameter was found... \n"
                          "\t- address:  0\n"
                          "\t- displayName:  Compressor Attack\n"
                          "\t- value:  0.1\n"
                          "\t- options:  AudioUnitParameterOptions(rawValue: 3221225472)\n"
                          "\t- The flag value includes the following flags... \n"
                          "\t - flag_IsReadable\n"
                          "\t - flag_IsWritable\n"
                          "\t- maxValue:  1.0\n"
                          "\t- minValue:  0.0\n"
                          "\t- unit: (type 0)  generic\n"
                          "\t- unitName:  \n"
                          "\t- valueStrings:  []\n");
    // Every parameter the dump prints is also appended to controller->parameters.
    ASSERT_EQ(controller->parameters.size(), 1u);
}

TEST_F(ParameterDump, FlagLists)
{
    const std::string header = "- The flag value includes the following flags... \n";
    // A zero value prints the header alone. Each other value lists its flags in the fixed order
    // shown.
    EXPECT_EQ(flags(0), header);
    EXPECT_EQ(flags(0x30000),
              header + " - flag_DisplaySquareRoot\n - flag_DisplaySquared\n - flag_DisplayCubed\n");
    EXPECT_EQ(flags(0x50000),
              header + " - flag_DisplaySquareRoot\n - flag_DisplayCubeRoot\n - flag_DisplayExponential\n");
    EXPECT_EQ(flags(0x470000, 1),
              "\t" + header +
                  "\t - flag_DisplayMask\n\t - flag_DisplaySquareRoot\n\t - flag_DisplaySquared\n"
                  "\t - flag_DisplayCubed\n\t - flag_DisplayCubeRoot\n"
                  "\t - flag_DisplayExponential\n\t - flag_DisplayLogarithmic\n");
    EXPECT_EQ(flags(0x8010, 2), "\t\t" + header + "\t\t - flag_CFNameRelease\n - flag_MeterReadOnly\n");
}

// Unit kinds are named by raw value: 0 is generic, 5 sampleFrames and 26 customUnit, while 27 gets
// the unknown name. In a dump the raw type is printed beside that name. A given unit name prints
// as is, and value strings print quoted inside brackets.
TEST_F(ParameterDump, UnitNames)
{
    EXPECT_EQ(AudioUnitViewController::verboseParameterKind(AudioUnitParameterUnit::generic), "generic");
    EXPECT_EQ(AudioUnitViewController::verboseParameterKind(static_cast<AudioUnitParameterUnit>(5)),
              "sampleFrames");
    EXPECT_EQ(AudioUnitViewController::verboseParameterKind(static_cast<AudioUnitParameterUnit>(26)),
              "customUnit");
    EXPECT_EQ(AudioUnitViewController::verboseParameterKind(static_cast<AudioUnitParameterUnit>(27)),
              "unknown parameter kind");
    const auto tree = AUParameterTree::createTree(
        {AUParameterTree::createGroup("g", "G",
                                      {parameter(3, "Odd", 0, static_cast<AudioUnitParameterUnit>(27),
                                                 std::string("dB"), std::vector<std::string>{"a", "b"})})});
    const std::string text = dump(tree);
    EXPECT_NE(text.find("\t- unit: (type 27)  unknown parameter kind\n"), std::string::npos);
    EXPECT_NE(text.find("\t- unitName:  dB\n"), std::string::npos);
    EXPECT_NE(text.find("\t- valueStrings:  [\"a\", \"b\"]\n"), std::string::npos);
}

TEST_F(ParameterDump, TreeShapes)
{
    const auto count = [](const std::string& text, const std::string& line)
    {
        int n = 0;
        // The search restarts one past each hit, so overlapping occurrences are counted too.
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    std::vector<std::shared_ptr<AUParameterNode>> twelve;
    for (AUParameterAddress a = 0; a < 12; ++a)
        twelve.push_back(parameter(a, "P" + std::to_string(a)));
    // Twelve parameters in one group give twelve headers and twelve entries in parameters.
    std::string text = dump(AUParameterTree::createTree({AUParameterTree::createGroup("g", "G", twelve)}));
    EXPECT_EQ(count(text, "\tExtensionViewController: Folllowing AU parameter was found... \n"), 12);
    EXPECT_EQ(controller->parameters.size(), 12u);

    // A parameter directly under the tree is neither printed nor appended.
    controller->parameters.clear();
    // parameters was cleared just above, because every dump appends to it and the twelve from the
    // last dump would still be there.
    text = dump(AUParameterTree::createTree({parameter(20, "Loose")}));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(controller->parameters.empty());

    // Two deep: printed at level 1 and again at level 2.
    const auto inner = AUParameterTree::createGroup("in", "Inner", {parameter(30, "Deep")});
    text = dump(AUParameterTree::createTree({AUParameterTree::createGroup("out", "Outer", {inner})}));
    EXPECT_EQ(count(text, "\n\tExtensionViewController: Folllowing"), 1);
    EXPECT_EQ(count(text, "\n\t\tExtensionViewController: Folllowing"), 1);
    // The nested parameter is appended once for each level that prints it, so one parameter leaves
    // two entries.
    EXPECT_EQ(controller->parameters.size(), 2u);

    console.clear();
    // A null group prints one untabbed line, at level 0, and nothing else.
    controller->extractParameters("none", nullptr, 0);
    EXPECT_EQ(console.text(), "ExtensionViewController: The parameter group has no children.\n");
}

} // namespace
