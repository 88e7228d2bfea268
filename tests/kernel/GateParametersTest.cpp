/*
 * Checks the gate parameter table. Each row must be found by its own address and by its exact
 * identifier, its default must match the defaults array, and identifiers must be unique. The mode
 * and switch rows must also carry the expected units.
 */
#include "kernel/GateParameters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

TEST(GateParameters, EachRowIsFoundByItsAddressAndByItsIdentifierAndNothingElseIs)
{
    std::set<std::string_view> identifiers;
    for (const GateParameterInfo& row : kGateParameters)
    {
        SCOPED_TRACE(std::string(row.identifier));
        EXPECT_EQ(gateParameter(row.address), &row);
        EXPECT_EQ(gateParameter(row.identifier), &row);
        EXPECT_EQ(kGateParameterDefaults[row.address], row.defaultValue);
        identifiers.insert(row.identifier);
    }
    EXPECT_EQ(identifiers.size(), kGateParameterCount) << "identifiers are unique";

    // An address one past the table, and the largest address, both give null. So do identifiers
    // that differ only in case or by a trailing space.
    EXPECT_EQ(gateParameter(platform::AUParameterAddress{kGateParameterCount}), nullptr);
    EXPECT_EQ(gateParameter(~platform::AUParameterAddress{0}), nullptr);
    for (std::string_view unknown : {"", "kGate", "kgateattack", "kGateAttack ", "kGlobalParameters"})
        EXPECT_EQ(gateParameter(unknown), nullptr) << '"' << unknown << '"';
}

TEST(GateParameters, TheModeIsAnIndexOfFourAndTheSwitchesAreBooleans)
{
    EXPECT_EQ(gateParameter("kGateMode")->unit, GateParameterUnit::indexed);
    EXPECT_EQ(gateParameter("kGateMode")->maximum, 3.0f);
    for (std::string_view id : {"kGateBypass", "kGateAudition", "kGateFinalLimiter"})
        EXPECT_EQ(gateParameter(id)->unit, GateParameterUnit::boolean) << id;
    EXPECT_EQ(gateParameter(kGateInputFilterHP)->displayName, gateParameter(kGateInputFilterLP)->displayName);
}
