#pragma once
// Wavetable modulation source (a low-frequency oscillator) with its own noise source. In this
// plug-in a Modulator is only built and configured, never run; what matters is the class's shared
// lookup tables, among them waveRampLogUp, through which every key-filter cutoff setting becomes a
// filter coefficient (getValueFrequencyScaled).
//
// The shared tables are filled exactly once per process, by the first Modulator built; any number
// of Modulators may be built at once on several threads, and each one sees the tables complete.
// After that the tables never change.
//
// Threads: an instance is used by one thread at a time (the thread that builds the kernel);
// getValueFrequencyScaled and the shared tables may be read from any thread once a Modulator has
// been built.

#include "kernel/dsp/NoiseOscillator.h"

#include <atomic>
#include <cstdint>

class Modulator
{
public:
    static constexpr int kTableSize = 4096;
    static constexpr int kNotes = 128;

    Modulator();
    ~Modulator();
    Modulator(const Modulator&) = delete;
    Modulator& operator=(const Modulator&) = delete;

    // Counts the instance and makes sure the shared tables are filled, then sets the defaults:
    // mode 1, phase 0, 1 Hz, gain 0.5, retriggered, both tables waveSine.
    void init();

    // Hz. A rate that is 0, negative or NaN is ignored.
    void setSamplerate(float rate);
    float getSamplerate() const { return fSamplerate; }
    // Phase units per Hz: 2^24 / sample rate.
    float getSicvt() const { return sicvt; }

    void setMode(std::int32_t mode) { lMode = mode; }
    std::int32_t getMode() const { return lMode; }

    // Cycles. p * 2^24 truncated to 32 bits for p >= 0 (at most 2^31 - 1); negative or NaN gives 0.
    void setPhase(float p);
    float getPhase() const;

    // Hz, limited to 0 .. sample rate - 1.
    void setFrequency(float f);
    float getFrequency() const { return fFrequency; }

    // -1..1.
    void setGain(float g);
    float getGain() const { return fGain; }

    // 0..1.
    void setShape(float s);
    float getShape() const { return fShape; }

    void setNumCycles(std::int32_t n) { numCycles = n; }
    std::int32_t getNumCycles() const { return numCycles; }

    // Back to the cycle's start: phase, position, cycle count and output value 0.
    void retrigger();

    // Plays t1 and t2, each `size` floats long. lobits becomes the number of doublings that take
    // size to 2^24 (12 for 4096). A size below 1 is refused and changes nothing.
    void setTables(const float* t1, const float* t2, std::int64_t size);
    // First table table_sine; second by n: 0 table_tri, 1 table_saw, 2 table_sqr, 3..64 table_NN.
    // Any other n selects waveSine for both tables.
    void setTable(int n);

    const float* getWaveTable1() const { return waveTable1; }
    const float* getWaveTable2() const { return waveTable2; }
    std::int64_t getLobits() const { return lobits; }
    std::int64_t getRawPhase() const { return phase; }
    std::int64_t getCurrentIndex() const { return currentIndex; }
    std::int32_t getCycles() const { return cycles; }
    float getCurrentValue() const { return currentValue; }
    bool getBidirectional() const { return isBidirectional; }
    const NoiseOscillator& getNoise() const { return noise; }

    // Any. The cutoff lookup: |v| * 4096 truncated gives an entry of waveRampLogUp; 1.0 from
    // |v| >= 1 on (no table read); negated when v < 0; 0 for NaN.
    static float getValueFrequencyScaled(float v);

    // Number of live instances (each init counts once more, each destruction once less).
    static std::atomic<std::uint64_t> count;

    // The shared tables, read only; all zero (maxFrequency 22050) until the first Modulator is
    // built. x = i / 4096.
    static const float (&freqTable)[kNotes];         // MIDI note frequencies, Hz
    static const float (&freqFactors)[kNotes];       // freqTable[i] / freqTable[60]
    static const float (&waveSine)[kTableSize];      // (sin(2pi x) + 1) * 0.5
    static const float (&waveSaw)[kTableSize];       // 1 - x
    static const float (&waveSineSquar)[kTableSize]; // +-(|s|^(1/8) + 1) * 0.5, sign flips halfway
    static const float (&waveSineQuad)[kTableSize];  // (s^3 + 1) * 0.5
    static const float (&waveRampLinDown)[kTableSize];
    static const float (&waveRampLinUp)[kTableSize];
    static const float (&waveRampExponDown)[kTableSize];
    static const float (&waveRampExponUp)[kTableSize];
    static const float (&wave100)[kTableSize]; // 440 * 2^(10x - 5), Hz
    static const float (&waveRampLogUp)[kTableSize];
    static const float (&waveRampLogDown)[kTableSize];
    static const float& maxFrequency; // Hz

private:
    static void fillSharedTables();

    void (*onCycleEnd)(void*) = nullptr;
    void (*onSyncReceived)(void*) = nullptr;
    void* triggerDestination = nullptr;
    NoiseOscillator noise;
    bool isBidirectional = false;
    std::int32_t lMode = 9;
    float fSamplerate = 48000.f;
    float fFrequency = 1.f;
    float fGain = 1.f;
    float fShape = 1.f;
    float currentValue = 0.f;
    float sicvt = 0.f;
    std::int64_t lobits = 0;
    std::int64_t phase = 0;
    std::int64_t currentIndex = 0;
    std::int32_t cycles = 0;
    std::int32_t numCycles = 0;
    const float* waveTable1 = nullptr;
    const float* waveTable2 = nullptr;
};
