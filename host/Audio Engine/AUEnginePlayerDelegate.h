#pragma once
// What the demonstration-loop player reports: play state and loop counts on the main queue, the
// file it opened on the thread that opened it.

#include <cstdint>
#include <string>

class AUEnginePlayerDelegate
{
public:
    virtual ~AUEnginePlayerDelegate() = default;
    // Main queue. Playback started (true) or stopped (false).
    virtual void onPlayerStateChanged(bool playing) = 0;
    // The thread that ran load(url:). The file-system path of the opened file.
    virtual void onFileSelect(const std::string& file) = 0;
    // Main queue. One pass finished while playing (for a loop shorter than a render call: the
    // passes scheduled together, see AUEnginePlayer.h); the count of passes before it.
    virtual void onLoop(int64_t count) = 0;
};
