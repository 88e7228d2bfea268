// The parameter tree: the twelve parameters' metadata, the defaults pushed into the kernel, and the
// tree reading and writing the kernel's slots.

#include "unit/YOX_Gate_Extension_Parameters.h"

#include "kernel/GateParameters.h"
#include "tests/support/KernelFixtures.h"

#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{

using yoxtest::kernelLine;

class ParameterTree : public ::testing::Test
{
protected:
    // The console is emplaced before the parameters, so the kernel lines printed while the tree is
    // built are captured. They are kept in constructionLines and then cleared, leaving each test
    // only its own output. Using std::optional is what lets the body choose this order.
    ParameterTree()
    {
        console.emplace();
        parameters.emplace(adapter);
        constructionLines = console->text();
        console->clear();
    }

    // The lookup goes through the tree by address, the same route a host would take.
    platform::AUParameter& parameter(platform::AUParameterAddress address)
    {
        auto found = parameters->parameterTree()->parameterWithAddress(address);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // The slot is read from the kernel directly, bypassing the tree, so it shows what actually
    // reached the kernel.
    float slot(int32_t address) const { return adapter->getParameterEx(address); }

    std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter> adapter =
        YOX_Gate_ExtensionDSPKernelAdapter::create();
    std::optional<yoxtest::ConsoleCapture> console;
    std::optional<YOX_Gate_Extension_Parameters> parameters;
    std::string constructionLines;
};

TEST_F(ParameterTree, EveryParameterCarriesItsTableRow)
{
    const auto all = parameters->parameterTree()->allParameters();
    ASSERT_EQ(all.size(), kGateParameterCount);
    for (const GateParameterInfo& info : kGateParameters)
    {
        SCOPED_TRACE(info.identifier);
        // allParameters() must be indexed by address. The entry at info.address has to be the very
        // object that parameterWithAddress returns.
        const platform::AUParameter& p = *all[info.address];
        EXPECT_EQ(&p, &parameter(info.address));
        EXPECT_EQ(p.address(), info.address);
        EXPECT_EQ(p.identifier(), info.identifier);
        EXPECT_EQ(p.displayName(), info.displayName);
        EXPECT_EQ(p.minValue(), info.minimum);
        EXPECT_EQ(p.maxValue(), info.maximum);
        EXPECT_EQ(static_cast<unsigned>(p.unit()), static_cast<unsigned>(info.unit));
        EXPECT_EQ(p.flags(), 0xC0000000u) << "readable and writable, nothing else";
        EXPECT_FALSE(p.unitName());
        EXPECT_FALSE(p.valueStrings());
        EXPECT_FALSE(p.dependentParameters());
    }
    // The address just past the last parameter has no parameter.
    EXPECT_EQ(parameters->parameterTree()->parameterWithAddress(kGateParameterCount), nullptr);

    // One group holds them all, and it is the tree's only child.
    ASSERT_EQ(parameters->groups().size(), 1u);
    const auto& group = parameters->groups()[0];
    EXPECT_EQ(group->identifier(), "kGlobalParameters");
    EXPECT_EQ(group->displayName(), "YOX Gate Global");
    EXPECT_EQ(group->children().size(), kGateParameterCount);
    ASSERT_EQ(parameters->parameterTree()->children().size(), 1u);
    EXPECT_EQ(parameters->parameterTree()->children()[0], group);
}

TEST_F(ParameterTree, ConstructionPushesTheDefaultsIntoTheKernelInAddressOrder)
{
    std::string expected;
    for (unsigned address = 0; address < kGateParameterCount; ++address)
    {
        EXPECT_EQ(slot(static_cast<int32_t>(address)), kGateParameterDefaults[address]) << address;
        EXPECT_EQ(parameter(address).value(), kGateParameterDefaults[address]) << address;
        // kernelLine gives the line the kernel prints for one write. Building the expected text
        // this way shows that construction wrote each address exactly once, in order 0..11.
        expected += kernelLine(address, kGateParameterDefaults[address]);
    }
    EXPECT_EQ(constructionLines, expected);
}

TEST_F(ParameterTree, TreeWritesReachTheKernelOnceAndReadsComeFromIt)
{
    EXPECT_TRUE(parameter(kGateRatio).setValue(0.25f));
    // Exactly one kernel line shows the write went through once and was not echoed back from the
    // kernel.
    EXPECT_EQ(console->text(), kernelLine(3, 0.25));
    EXPECT_EQ(slot(kGateRatio), 0.25f);

    // A direct kernel write is what the tree reads back.
    adapter->setParameterEx(kGateRatio, 0.75f);
    EXPECT_EQ(parameter(kGateRatio).value(), 0.75f);
}

TEST_F(ParameterTree, OutOfRangeValuesAreClampedAndNonFiniteOnesRefused)
{
    struct Case
    {
        GateParameterAddress address;
        float set;
        bool accepted;
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // An accepted value is clamped into the parameter's range: attack -1 stores 0, and mode 5
    // stores 3. Mode 2 is in range and is stored as is. A refused value leaves the slot untouched
    // and prints nothing. The ratio is only ever refused here, so it keeps the 0.5 left by
    // construction.
    const Case cases[] = {
        {kGateAttack, -1.0f, true, 0.0f}, {kGateAttack, 2.0f, true, 1.0f},
        {kGateMode, 5.0f, true, 3.0f},    {kGateMode, 2.0f, true, 2.0f},
        {kGateRatio, nan, false, 0.5f},   {kGateRatio, inf, false, 0.5f},
        {kGateRatio, -inf, false, 0.5f},  {kGateFinalLimiter, 1.5f, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.address << " <- " << c.set);
        console->clear();
        EXPECT_EQ(parameter(c.address).setValue(c.set), c.accepted);
        EXPECT_EQ(slot(c.address), c.stored);
        EXPECT_EQ(console->text(), c.accepted ? kernelLine(c.address, c.stored) : "");
    }
}

TEST_F(ParameterTree, ValuesShowAsPlainNumbers)
{
    const float quarter = 0.25f;
    // Given a pointer, stringFromValue formats that value. Without one it formats the current
    // value, here the defaults 0.8 and 0. Neither form adds a unit.
    EXPECT_EQ(parameter(kGateRatio).stringFromValue(&quarter), "0.25");
    EXPECT_EQ(parameter(kGateThreshold).stringFromValue(), "0.8");
    EXPECT_EQ(parameter(kGateMode).stringFromValue(), "0");
}

} // namespace
