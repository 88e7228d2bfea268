/*
 * Checks a text against its golden file, or rewrites that file, and masks printed pointers so that
 * texts from different runs can match. On a mismatch, goldenFileDifference locates the first
 * differing byte, turns it into a line number and quotes that line from both sides through lineAt.
 */
#include "tests/support/GoldenFile.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace yoxtest
{

namespace
{

std::string lineAt(const std::string& text, int number)
{
    std::istringstream lines(text);
    std::string line;
    // Lines are counted from 1; a text with fewer lines gives "(no such line)", which is what
    // happens when the difference lies past the shorter text's last newline.
    for (int i = 1; std::getline(lines, line); ++i)
        if (i == number)
            return "\"" + line + "\"";
    return "(no such line)";
}

} // namespace

std::string goldenFileDifference(const std::string& actual, const std::filesystem::path& file)
{
    const char* update = std::getenv("YOX_UPDATE_GOLDEN");
    // Only the exact value "1" writes the file; unset or any other value compares. A failed write
    // shows in the stream's state afterwards.
    if (update != nullptr && std::string(update) == "1")
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << actual;
        return out ? std::string() : "cannot write " + file.string();
    }

    std::ifstream in(file, std::ios::binary);
    if (!in)
        return file.string() + " is missing (YOX_UPDATE_GOLDEN=1 writes it)";
    std::ostringstream expected;
    expected << in.rdbuf();
    const std::string golden = expected.str();
    if (golden == actual)
        return {};

    int line = 1;
    for (std::size_t i = 0; i < golden.size() && i < actual.size() && golden[i] == actual[i]; ++i)
        if (golden[i] == '\n')
            ++line;
    return file.filename().string() + " differs at line " + std::to_string(line) +
           ":\n  golden: " + lineAt(golden, line) + "\n  actual: " + lineAt(actual, line) +
           "\n(YOX_UPDATE_GOLDEN=1 rewrites the file when the change is meant)";
}

std::string withoutAddresses(const std::string& text)
{
    std::string result;
    std::size_t i = 0;
    while (i < text.size())
    {
        std::size_t digits = 0;
        // Digits are counted only after "0x"; with fewer than six, one character is copied and the
        // scan moves on, so "0x12" stays while "p=0x7ffe1234" becomes "p=0x<address>".
        if (text.compare(i, 2, "0x") == 0)
            while (i + 2 + digits < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2 + digits])) != 0)
                ++digits;
        if (digits >= 6)
        {
            result += "0x<address>";
            i += 2 + digits;
        }
        else
            result += text[i++];
    }
    return result;
}

} // namespace yoxtest
