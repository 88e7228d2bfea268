/*
 * Points the main bundle and the settings registry into a TempFolder for the object's life,
 * clearing the registry on construction and destruction.
 */
#include "tests/support/TempPreferences.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaultsRegistry.h"

namespace yoxtest
{

TempPreferences::TempPreferences()
{
    platform::Bundle::setMainForTesting(platform::Bundle(folder_ / "bundle", kStandardDomain));
    platform::UserDefaultsRegistry::shared().setRootDirectory(root());
    restart();
}

TempPreferences::~TempPreferences()
{
    // Clears the registry while it still uses the temporary root, then undoes the overrides in
    // reverse order of the constructor.
    restart();
    platform::UserDefaultsRegistry::shared().setRootDirectory(std::nullopt);
    platform::Bundle::setMainForTesting(std::nullopt);
}

std::filesystem::path TempPreferences::fileOf(const std::string& domain) const
{
    return root() / (platform::UserDefaultsRegistry::fileNameFor(domain) + ".plist");
}

void TempPreferences::restart()
{
    platform::UserDefaultsRegistry::shared().resetForTesting();
}

} // namespace yoxtest
