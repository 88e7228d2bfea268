#pragma once
// A view size a host offers a unit's interface, and the index set a unit answers with (the
// positions of the offered configurations it supports). Plain values; any thread.

#include <cstddef>
#include <set>
#include <string>

namespace platform
{

struct AUAudioUnitViewConfiguration
{
    double width = 0.0;  // points
    double height = 0.0; // points
    bool hostHasController = false;
};

using NSIndexSet = std::set<std::size_t>;

// "NSIndexSet(count: 2, indexes: 0 3)"; "NSIndexSet(count: 0, indexes:)" when empty.
std::string indexSetDescription(const NSIndexSet& indexes);

} // namespace platform
