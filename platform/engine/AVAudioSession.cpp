/*
 * Implements the recording audio session: one process-wide instance whose setters store the
 * requested values under a single mutex unless a test has armed a failure text, in which case they
 * copy that text into the error and change nothing. Every accessor takes the same mutex, and
 * resetForTesting puts every field, including both armed failures, back to its starting value.
 */
#include "platform/engine/AVAudioSession.h"

namespace platform
{

AVAudioSession& AVAudioSession::sharedInstance()
{
    // A function-local static, built on the first call with thread-safe initialisation guaranteed
    // by the language.
    static AVAudioSession session;
    return session;
}

// The mode and options are accepted but unnamed and unused; only the category is recorded.
bool AVAudioSession::setCategory(AVAudioSessionCategory category, AVAudioSessionMode, unsigned,
                                 AudioSessionError* error)
{
    std::lock_guard lock(mutex_);
    if (categoryFailure_)
    {
        if (error)
            error->description = *categoryFailure_;
        return false;
    }
    category_ = category;
    return true;
}

bool AVAudioSession::setActive(bool active, AudioSessionError* error)
{
    std::lock_guard lock(mutex_);
    if (activationFailure_)
    {
        if (error)
            error->description = *activationFailure_;
        return false;
    }
    active_ = active;
    // Counted only past the failure check, so a call refused by an armed failure leaves the count
    // unchanged.
    ++activationCalls_;
    return true;
}

AVAudioSessionCategory AVAudioSession::category() const
{
    std::lock_guard lock(mutex_);
    return category_;
}

bool AVAudioSession::isActive() const
{
    std::lock_guard lock(mutex_);
    return active_;
}

int AVAudioSession::activationCalls() const
{
    std::lock_guard lock(mutex_);
    return activationCalls_;
}

void AVAudioSession::failCategoryForTesting(std::optional<std::string> description)
{
    std::lock_guard lock(mutex_);
    categoryFailure_ = std::move(description);
}

void AVAudioSession::failActivationForTesting(std::optional<std::string> description)
{
    std::lock_guard lock(mutex_);
    activationFailure_ = std::move(description);
}

void AVAudioSession::resetForTesting()
{
    std::lock_guard lock(mutex_);
    category_ = AVAudioSessionCategory::soloAmbient;
    active_ = false;
    activationCalls_ = 0;
    categoryFailure_.reset();
    activationFailure_.reset();
}

} // namespace platform
