/*
 * Keeps the suite name in a function-local static guarded by a mutex, starting from a fixed
 * default. Store views are opened on whatever name is current at the time of the call.
 */
#include "Common/SharedContainer.h"

#include <mutex>

namespace
{

constexpr const char* kDefaultSharedContainer = "group.YOX.Gate";

struct Container
{
    std::mutex mutex;
    std::string name = kDefaultSharedContainer;
};

Container& container()
{
    static Container shared;
    return shared;
}

} // namespace

std::string sharedContainer()
{
    Container& shared = container();
    std::lock_guard lock(shared.mutex);
    return shared.name;
}

void setSharedContainer(std::string name)
{
    Container& shared = container();
    std::lock_guard lock(shared.mutex);
    shared.name = std::move(name);
}

std::shared_ptr<platform::UserDefaults> userDefaultsShared()
{
    return platform::UserDefaults::suite(sharedContainer());
}

platform::UserDefaults& userDefaultsCombined()
{
    // Changes the process-wide standard store, so every user of that store sees the suite from
    // here on; each call adds the name current at that moment.
    platform::UserDefaults& standard = platform::UserDefaults::standard();
    standard.addSuite(sharedContainer());
    return standard;
}
