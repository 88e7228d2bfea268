#pragma once
// Settings kept in a fresh temporary folder while it lives: the settings root and the main
// bundle (identifier "YOX_Gate_Test") point into it, and every cached domain and the standard
// store's search list are forgotten on both ends. `restart()` forgets them once more, as a new
// process would, so the next read comes from the files.

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <string>

namespace yoxtest
{

class TempPreferences
{
public:
    static constexpr const char* kStandardDomain = "YOX_Gate_Test";

    TempPreferences();
    ~TempPreferences();
    TempPreferences(const TempPreferences&) = delete;
    TempPreferences& operator=(const TempPreferences&) = delete;

    // The folder holding the domain files.
    std::filesystem::path root() const { return folder_ / "preferences"; }
    // The file of one domain.
    std::filesystem::path fileOf(const std::string& domain) const;
    const TempFolder& folder() const { return folder_; }
    void restart();

private:
    TempFolder folder_;
};

} // namespace yoxtest
