#pragma once
// A fresh, empty folder under the system's temporary folder, removed with everything in it when the
// fixture ends.

#include <filesystem>

namespace yoxtest
{

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder (nothing is created).
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

} // namespace yoxtest
