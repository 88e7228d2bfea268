/*
 * mkdtemp swaps XXXXXX for a unique suffix and creates the folder; the destructor removes it
 * recursively.
 */
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace yoxtest
{

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "yox-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        // Throws on failure, so no object exists without its folder.
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace yoxtest
