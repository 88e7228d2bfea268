#pragma once
// What the main screen sees of the loop player: whether it plays, and how often that changed.
// Main thread.

#include "AUEnginePlayerDelegate.h"

#include <cstdint>
#include <string>

namespace yoxtest
{

class PlayState : public AUEnginePlayerDelegate
{
public:
    void onPlayerStateChanged(bool now) override
    {
        playing = now;
        ++changes;
    }
    void onFileSelect(const std::string&) override {}
    void onLoop(int64_t) override {}
    bool playing = false;
    int changes = 0;
};

} // namespace yoxtest
