#pragma once
// Runs a test under a process locale whose decimal point is a comma, as the locale that
// `setlocale(LC_ALL, "")` gives many users does, and under "C".
//
// The comma locale is compiled once per process with localedef into a temporary folder that
// LOCPATH names (the machine may have none installed); an installed German or French locale is
// the fall-back. A test under it is skipped, with the reason, only when neither can be had.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace yoxtest
{

enum class DecimalLocale
{
    c,
    comma
};

inline std::ostream& operator<<(std::ostream& out, DecimalLocale locale)
{
    return out << (locale == DecimalLocale::c ? "C" : "Comma");
}

class CommaLocale
{
public:
    // Any thread, but before other threads read the locale. The name to pass to setlocale, or
    // empty when no comma locale can be had (`failure()` then says why).
    static const std::string& name();
    static const std::string& failure();
};

// A fixture whose tests run once per DecimalLocale, with LC_ALL set to it; "C" again afterwards.
class UnderDecimalLocale : public ::testing::TestWithParam<DecimalLocale>
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// For INSTANTIATE_TEST_SUITE_P: names the instances "C" and "Comma".
std::string decimalLocaleName(const ::testing::TestParamInfo<DecimalLocale>& info);

} // namespace yoxtest

// Every test of the fixture under both locales.
#define YOX_UNDER_BOTH_DECIMAL_LOCALES(Fixture)                                                              \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Locales, Fixture, ::testing::Values(::yoxtest::DecimalLocale::c, ::yoxtest::DecimalLocale::comma),   \
        ::yoxtest::decimalLocaleName)
