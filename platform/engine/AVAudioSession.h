#pragma once
// The application's audio session: the category it plays in and whether it is active. On Linux
// nothing needs arranging with the system, so both calls record their arguments and succeed;
// tests can make the next calls fail to exercise a caller's error paths.
//
// Threads: any; the recorded values are guarded by a mutex.

#include <mutex>
#include <optional>
#include <string>

namespace platform
{

enum class AVAudioSessionCategory
{
    ambient,
    soloAmbient,
    playback,
    record,
    playAndRecord
};

enum class AVAudioSessionMode
{
    defaultMode,
    measurement
};

struct AudioSessionError
{
    std::string description;
};

class AVAudioSession
{
public:
    static AVAudioSession& sharedInstance();

    // True on success; otherwise false and the error (when given) filled in.
    bool setCategory(AVAudioSessionCategory category, AVAudioSessionMode mode, unsigned options,
                     AudioSessionError* error = nullptr);
    bool setActive(bool active, AudioSessionError* error = nullptr);

    AVAudioSessionCategory category() const;
    bool isActive() const;
    // How many setActive calls succeeded (tests).
    int activationCalls() const;

    // Tests: make every later call of that kind fail with the text (absent: succeed again); and
    // back to the first state.
    void failCategoryForTesting(std::optional<std::string> description);
    void failActivationForTesting(std::optional<std::string> description);
    void resetForTesting();

private:
    AVAudioSession() = default;
    mutable std::mutex mutex_;
    AVAudioSessionCategory category_ = AVAudioSessionCategory::soloAmbient;
    bool active_ = false;
    int activationCalls_ = 0;
    std::optional<std::string> categoryFailure_;
    std::optional<std::string> activationFailure_;
};

} // namespace platform
