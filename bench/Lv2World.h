#pragma once
// The LV2 side of the peer comparison: one lilv world with every installed plug-in loaded, and
// the URID map that hosted plug-ins require. Main thread only; plug-ins may call the map from
// their instantiate and run (it locks, which is fine for a benchmark host).

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace yoxbench
{

class Lv2World
{
public:
    Lv2World();
    ~Lv2World();

    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return world_; }
    // The installed plug-in with this URI, or null when it is not installed.
    const LilvPlugin* findPlugin(const std::string& uri) const;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid);

    // The features every instance gets (map and unmap); null-terminated arrays are built per
    // instance by the caller, since options differ per instance.
    const LV2_Feature* mapFeature() const { return &mapFeature_; }
    const LV2_Feature* unmapFeature() const { return &unmapFeature_; }

private:
    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid);

    LilvWorld* world_ = nullptr;
    std::mutex mutex_;
    std::unordered_map<std::string, LV2_URID> ids_;
    std::deque<std::string> uris_; // index = id - 1; a deque keeps the texts in place
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
    LV2_Feature mapFeature_{};
    LV2_Feature unmapFeature_{};
};

} // namespace yoxbench
