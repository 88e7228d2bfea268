/*
 * Checks that CString writes and reads numbers with a decimal point while the process numeric
 * locale uses a comma. The fixture picks such a locale once per suite, either from installed names
 * or by building one with localedef and pointing LOCPATH at it. It then resets LC_NUMERIC to "C".
 * Each test's SetUp switches the comma locale back on and TearDown resets it, so other suites keep
 * running in the C locale.
 */
#include "sdo/Data.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using SDO::CString;

namespace
{

// Runs each test with a process locale whose decimal point is a comma: an installed one if there
// is one, otherwise a minimal one compiled once into a temporary folder. Skips when neither works.
class StringUnderCommaLocale : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
        {
            if (hasDecimalComma(name))
            {
                locale_ = name;
                break;
            }
        }
        // The compiled locale is tried only when no installed one fits. compileLocale sets
        // LOCPATH, so setlocale can then find comma.UTF-8 in the temporary folder.
        if (locale_.empty() && compileLocale() && hasDecimalComma("comma.UTF-8"))
        {
            locale_ = "comma.UTF-8";
        }
        // hasDecimalComma leaves the last tried locale in effect, so the suite setup ends back in
        // "C".
        std::setlocale(LC_NUMERIC, "C");
    }

    static void TearDownTestSuite()
    {
        ::unsetenv("LOCPATH");
        if (!folder_.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    void SetUp() override
    {
        // This check runs again for each test rather than trusting the suite's choice. The same
        // call is what puts the comma locale in effect for the test body.
        if (locale_.empty() || !hasDecimalComma(locale_.c_str()))
        {
            GTEST_SKIP() << "no locale with a decimal comma is installed or can be compiled here";
        }
    }

    void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }

private:
    static bool hasDecimalComma(const char* name)
    {
        return std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
    }

    static bool compileLocale()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sdo-locale-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            return false;
        }
        folder_ = pattern;
        const std::filesystem::path source = folder_ / "comma";
        std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                                 "END LC_NUMERIC\n";
        const std::string command = "localedef -c -i '" + source.string() + "' -f UTF-8 '" +
                                    (folder_ / "comma.UTF-8").string() + "' >/dev/null 2>&1";
        // Only a failure to start the shell counts here. A failed localedef leaves no locale
        // behind, and the caller's hasDecimalComma check then rejects it.
        if (std::system(command.c_str()) == -1)
        {
            return false;
        }
        ::setenv("LOCPATH", folder_.c_str(), 1);
        return true;
    }

    static inline std::string locale_;
    static inline std::filesystem::path folder_;
};

TEST_F(StringUnderCommaLocale, WritesNumbersWithADecimalPoint)
{
    char processForm[32];
    std::snprintf(processForm, sizeof processForm, "%f", 1.5);
    // This proves the comma locale is active, so the CString expectations below really show
    // independence from it.
    ASSERT_STREQ(processForm, "1,500000") << "the process locale is in effect";

    CString s;
    s = 1.5;
    EXPECT_TRUE(s == "1.500000");
    s += 0.25;
    EXPECT_TRUE(s == "1.5000000.250000");
    EXPECT_TRUE((CString("x") + 2.5) == "x2.500000");
}

TEST_F(StringUnderCommaLocale, ReadsNumbersWithADecimalPoint)
{
    EXPECT_EQ(CString("2.5").Double(), 2.5);
    EXPECT_EQ(CString("-2.5e1").Float(), -25.0f);
    // Reading stops at the comma, so only "1" is taken.
    EXPECT_EQ(CString("1,5").Double(), 1.0) << "a comma ends the number";
    EXPECT_EQ(CString("1e999").Double(), HUGE_VAL);
}

} // namespace
