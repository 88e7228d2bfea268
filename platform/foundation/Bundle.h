#pragma once
// A deliverable's folder: the executable or module with its Info.plist and Resources/ beside it.

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Url.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform
{

class Bundle
{
public:
    // A bundle at `folder`; the identifier is Info.plist's CFBundleIdentifier, else `fallbackIdentifier`.
    Bundle(std::filesystem::path folder, std::string fallbackIdentifier);

    // Any thread. The running program's bundle: the folder of its executable (or the test override).
    static Bundle main();
    // Any thread. The bundle of the module (program or shared object) holding `address`.
    static std::optional<Bundle> containing(const void* address);
    // Tests: the bundle `main()` answers; none restores the running program's.
    static void setMainForTesting(std::optional<Bundle> bundle);

    const std::filesystem::path& bundlePath() const { return folder_; }
    // The Resources/ folder; absent when there is none.
    std::optional<Url> resourceURL() const;
    const std::string& bundleIdentifier() const { return identifier_; }
    // The Info.plist dictionary; absent when missing or unreadable.
    std::optional<PlistValue::Dictionary> infoDictionary() const;

private:
    std::filesystem::path folder_;
    std::string identifier_;
};

} // namespace platform
