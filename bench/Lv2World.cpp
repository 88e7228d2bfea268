/*
 * Owns the lilv world with every installed plug-in loaded and serves the URID map and unmap
 * features to instantiated plug-ins. IDs are handed out from 1 in order of first request, each
 * being its URI's position in uris_ plus one, and every lookup holds the one mutex.
 */
#include "Lv2World.h"

namespace yoxbench
{

Lv2World::Lv2World() : world_(lilv_world_new())
{
    lilv_world_load_all(world_);
    // The handle is this object, so instances given these features depend on it staying alive.
    map_ = {this, &Lv2World::mapCallback};
    unmap_ = {this, &Lv2World::unmapCallback};
    mapFeature_ = {LV2_URID__map, &map_};
    unmapFeature_ = {LV2_URID__unmap, &unmap_};
}

Lv2World::~Lv2World()
{
    lilv_world_free(world_);
}

const LilvPlugin* Lv2World::findPlugin(const std::string& uri) const
{
    LilvNode* node = lilv_new_uri(world_, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return plugin;
}

LV2_URID Lv2World::map(const char* uri)
{
    std::lock_guard lock(mutex_);
    auto found = ids_.find(uri);
    if (found != ids_.end())
        return found->second;
    uris_.emplace_back(uri);
    // The ID equals the new count, so the first URI gets 1 and 0 is never issued.
    const auto id = static_cast<LV2_URID>(uris_.size());
    ids_.emplace(uris_.back(), id);
    return id;
}

const char* Lv2World::unmap(LV2_URID urid)
{
    std::lock_guard lock(mutex_);
    // With three URIs, 3 returns uris_[2], while 0 and 4 return nullptr.
    if (urid == 0 || urid > uris_.size())
        return nullptr;
    return uris_[urid - 1].c_str();
}

LV2_URID Lv2World::mapCallback(LV2_URID_Map_Handle handle, const char* uri)
{
    // C callbacks carry no object, so the handle is cast back to the world that registered it.
    return static_cast<Lv2World*>(handle)->map(uri);
}

const char* Lv2World::unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    return static_cast<Lv2World*>(handle)->unmap(urid);
}

} // namespace yoxbench
