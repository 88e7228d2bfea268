#pragma once
// A private ALSA configuration for this process and the programs it starts while the object lives:
// the text given is written to a file of its own and ALSA_CONFIG_PATH names it (the system's
// configuration is not read). Only one at a time.

#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace yoxtest
{

class AlsaDefaultScope
{
public:
    // A default PCM that takes the sound and plays none, at any rate, without a clock.
    static constexpr const char* kNull = "pcm.!default {\n    type null\n}\n";
    // A default PCM that cannot be opened: a machine without a sound device.
    static constexpr const char* kMissing = "pcm.!default {\n    type hw\n    card 99\n}\n";

    // A default PCM through ALSA's `shm` plug-in whose server at `socket` never answers (a
    // SilentSocketServer there): its open waits for ever, as an open through a hung desktop sound
    // server's plug-in does.
    static std::string hungServer(const std::string& socket)
    {
        return "pcm.!default {\n    type shm\n    server hung\n    pcm default\n}\n"
               "server.hung {\n    host localhost\n    socket \"" +
               socket + "\"\n}\n";
    }

    explicit AlsaDefaultScope(const std::string& text)
    {
        std::ofstream(folder_ / "asound.conf") << text;
        setenv("ALSA_CONFIG_PATH", (folder_ / "asound.conf").c_str(), 1);
    }
    ~AlsaDefaultScope() { unsetenv("ALSA_CONFIG_PATH"); }
    AlsaDefaultScope(const AlsaDefaultScope&) = delete;
    AlsaDefaultScope& operator=(const AlsaDefaultScope&) = delete;

    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
};

} // namespace yoxtest
