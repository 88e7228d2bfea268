/*
 * Finds a locale whose decimal point is a comma, once per process. It first compiles one with
 * localedef into a temporary folder that LOCPATH names; failing that, it tries installed German
 * and French locales; failing both, it keeps a reason. UnderDecimalLocale then runs each
 * parameterised test under C or that locale and always returns to C afterwards.
 */
#include "tests/support/CommaLocale.h"

#include "tests/support/TempFolder.h"

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace yoxtest
{

namespace
{

bool hasDecimalComma(const std::string& name)
{
    // Restores C after the check, whatever the result.
    const bool comma =
        std::setlocale(LC_NUMERIC, name.c_str()) != nullptr && std::localeconv()->decimal_point[0] == ',';
    std::setlocale(LC_NUMERIC, "C");
    return comma;
}

struct Built
{
    // Kept alive because LOCPATH keeps naming it after a successful build.
    std::unique_ptr<TempFolder> folder; // kept until the process ends
    std::string name;
    // Empty whenever name is set.
    std::string failure;
};

Built build()
{
    Built built;
    built.folder = std::make_unique<TempFolder>();
    const auto source = *built.folder / "comma-source";
    // The POSIX locale with a decimal comma; ASCII characters are all the tests need, and the
    // ASCII character map compiles in milliseconds where UTF-8 takes half a second.
    std::ofstream out(source);
    for (const char* category : {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_TIME", "LC_MESSAGES"})
    {
        out << category << "\ncopy \"POSIX\"\nEND " << category << "\n";
    }
    // Comma as decimal point, period as thousands separator, and groups of three, so 1234.5 reads
    // 1.234,5.
    out << "LC_NUMERIC\n"
           "decimal_point \"<U002C>\"\n"
           "thousands_sep \"<U002E>\"\n"
           "grouping 3;3\n"
           "END LC_NUMERIC\n";
    out.close();
    // -c writes the locale despite warnings; ANSI_X3.4-1968 is the ASCII character map.
    const std::string command = "localedef -c -i '" + source.string() + "' -f ANSI_X3.4-1968 '" +
                                (*built.folder / "yox_comma").string() + "' >/dev/null 2>&1";
    // The status is used only in the failure message; success is judged by hasDecimalComma.
    const int status = std::system(command.c_str()); // warnings about categories left out give 1
    ::setenv("LOCPATH", built.folder->path().c_str(), 1);
    if (hasDecimalComma("yox_comma"))
    {
        built.name = "yox_comma";
        return built;
    }
    ::unsetenv("LOCPATH");
    for (const char* installed : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    {
        if (hasDecimalComma(installed))
        {
            built.name = installed;
            return built;
        }
    }
    std::ostringstream why;
    why << "no decimal-comma locale: `localedef` (libc-bin, with the charmaps of the `locales` "
           "package) ended with status "
        << status << " and no German or French locale is installed";
    built.failure = why.str();
    return built;
}

const Built& once()
{
    // Built on first use only, so every test shares one result.
    static const Built built = build();
    return built;
}

} // namespace

const std::string& CommaLocale::name()
{
    return once().name;
}

const std::string& CommaLocale::failure()
{
    return once().failure;
}

void UnderDecimalLocale::SetUp()
{
    if (GetParam() == DecimalLocale::c)
    {
        std::setlocale(LC_ALL, "C");
        return;
    }
    if (CommaLocale::name().empty())
    {
        // Skips the test rather than failing it when no comma locale exists.
        GTEST_SKIP() << CommaLocale::failure();
    }
    ASSERT_NE(std::setlocale(LC_ALL, CommaLocale::name().c_str()), nullptr);
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
}

void UnderDecimalLocale::TearDown()
{
    std::setlocale(LC_ALL, "C");
}

std::string decimalLocaleName(const ::testing::TestParamInfo<DecimalLocale>& info)
{
    return info.param == DecimalLocale::c ? "C" : "Comma";
}

} // namespace yoxtest
