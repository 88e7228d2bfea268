#pragma once
// Hosts one instance of the platform's peak-limiter effect ('aufx' 'lmtr' 'appl') in the plug-in's
// process and hands its audio unit to the plug-in. The plug-in uses that unit's busses as its own,
// allocates, resets and renders it itself, and sets attack, decay and pre-gain through this
// wrapper once, when it allocates. The wrapper never renders, allocates or resets anything.
//
// Each assignment keeps the value within its range (a value beyond a bound becomes the bound; a
// non-finite value is refused and the old one kept) and writes it to the limiter, every time,
// through the effect's parameter handle. Without a handle the values are only kept.
//
// Lines: construction prints "System Peak Limiter AudioUnit created and initialized." or
// "ERROR: Unit (peak limiter) not initialized." straight to the console on the constructing thread,
// and create, when the platform gives no limiter unit at all, "ERROR: Unit (peak limiter) could not
// be created: <reason>";
// the diagnostics dump (run and the three report operations) queues its report lines on the main
// queue through safeprint and prints its progress lines directly.
//
// Threads: the audio unit's control thread (construction and assignments); nothing here runs on
// the render thread.

#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AUAudioUnitBus.h"
#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioUnitEffect.h"
#include "platform/audio/AudioComponentDescription.h"
#include "platform/audio/AudioUnitParameterHandle.h"

#include <memory>
#include <string_view>

class AUPeakLimiter
{
public:
    // The limiter's parameters: identifier, range and what the wrapper starts with.
    struct Parameter
    {
        platform::AudioUnitParameterID id;
        double minimum;
        double maximum;
        double defaultValue;
    };
    static constexpr Parameter kAttackTime{0, 0.001, 0.03, 0.012}; // seconds
    static constexpr Parameter kDecayTime{1, 0.001, 0.06, 0.024};  // seconds
    static constexpr Parameter kPreGain{2, -40.0, 40.0, 0.0};      // decibels

    // The platform's peak-limiter effect the wrapper instantiates.
    static constexpr platform::AudioComponentDescription kDescription{
        platform::fourcc("aufx"), platform::fourcc("lmtr"), platform::fourcc("appl"), 0, 0};

    // The wrapper of the platform limiter, the one the plug-in uses: null when the platform gives
    // no limiter unit, with the line above printed and `status` (when given) set to the platform's
    // status (kAudioUnitErr_FailedInitialization when it names none); noErr otherwise.
    static std::unique_ptr<AUPeakLimiter> create(platform::OSStatus* status = nullptr);
    // Tests: the same around the effect given.
    static std::unique_ptr<AUPeakLimiter> create(std::shared_ptr<platform::AVAudioUnitEffect> effect,
                                                 platform::OSStatus* status = nullptr);

    // Makes the platform limiter and writes the three defaults to it. Unchecked: auAudioUnit() is
    // null when the platform gives no unit (create refuses that case).
    AUPeakLimiter();
    // Tests: wraps the effect given instead of making the platform limiter, then writes the
    // defaults to it like the plain constructor.
    explicit AUPeakLimiter(std::shared_ptr<platform::AVAudioUnitEffect> effect);
    AUPeakLimiter(const AUPeakLimiter&) = delete;
    AUPeakLimiter& operator=(const AUPeakLimiter&) = delete;

    // The effect's audio unit: the plug-in's wrapped unit.
    std::shared_ptr<platform::AUAudioUnit> auAudioUnit() const;
    const std::shared_ptr<platform::AVAudioUnitEffect>& internalEffect() const { return internalEffect_; }
    void setInternalEffect(std::shared_ptr<platform::AVAudioUnitEffect> effect)
    {
        internalEffect_ = std::move(effect);
    }

    double attackTime() const { return attackTime_; }
    void setAttackTime(double seconds) { assign(attackTime_, seconds, kAttackTime); }
    double decayTime() const { return decayTime_; }
    void setDecayTime(double seconds) { assign(decayTime_, seconds, kDecayTime); }
    double preGain() const { return preGain_; }
    void setPreGain(double decibels) { assign(preGain_, decibels, kPreGain); }

    // Any thread. Queues one line on the main queue.
    void safeprint(std::string_view message) const;

    // Diagnostics: attaches the effect to a new private engine (replacing the last one), reports
    // on it as a node, and detaches it again. `bus` is not consulted.
    void run(const platform::AUAudioUnitBus* bus = nullptr);
    // The node report: header, node lines, the unit report, bus lines, header.
    void nodeDiagnostics() const;
    // 41 lines on the unit, with the bus reports of its input busses after line 16 and of its
    // output busses after line 28.
    void unitDiagnostics(const platform::AUAudioUnit& unit) const;
    // 15 lines on the bus, each beginning " --- bus <index>".
    void busDiagnostics(const platform::AUAudioUnitBus& bus, platform::NSInteger index) const;

    // Tests: the engine the last run made.
    const std::shared_ptr<platform::AVAudioEngine>& engine() const { return engine_; }

private:
    // The effect's parameter handle; null when the platform gave it none.
    platform::AudioUnit internalAU() const;
    void initialize();
    void assign(double& field, double value, const Parameter& parameter);

    std::shared_ptr<platform::AVAudioEngine> engine_;
    std::shared_ptr<platform::AVAudioUnitEffect> internalEffect_;
    double attackTime_ = kAttackTime.defaultValue;
    double decayTime_ = kDecayTime.defaultValue;
    double preGain_ = kPreGain.defaultValue;
};
