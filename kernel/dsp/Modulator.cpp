/*
 * Builds note-frequency and waveform tables shared by every Modulator, filled once on the first
 * init, and holds each instance's phase, frequency, gain, shape and table pair. Phase is a 32-bit
 * count in units of 2^-24 cycle. sicvt holds 2^24 divided by the rate, and setTables derives
 * lobits from a table size. The constructor sets the rate first and then runs init, which fills
 * the shared tables before anything reads them.
 */
#include "kernel/dsp/Modulator.h"

#include "kernel/dsp/Wavetables.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace
{

constexpr int kSize = Modulator::kTableSize;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPhaseUnits = 16777216.f; // 2^24 phase units per cycle
constexpr std::int64_t kFullPhase = 16777216;

struct SharedTables
{
    float freqTable[Modulator::kNotes];
    float freqFactors[Modulator::kNotes];
    float waveSine[kSize];
    float waveSaw[kSize];
    float waveSineSquar[kSize];
    float waveSineQuad[kSize];
    float waveRampLinDown[kSize];
    float waveRampLinUp[kSize];
    float waveRampExponDown[kSize];
    float waveRampExponUp[kSize];
    float wave100[kSize];
    float waveRampLogUp[kSize];
    float waveRampLogDown[kSize];
    float maxFrequency;
};

// maxFrequency reads 22050 only until the fill replaces it with 14080.
SharedTables shared = {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 22050.f};
std::once_flag filledOnce;

// x = i / 4096 in single precision.
float position(int i)
{
    return static_cast<float>(i) / 4096.f;
}

} // namespace

std::atomic<std::uint64_t> Modulator::count{0};

// Read-only references into the one shared block, so instances share the tables without owning
// them.
const float (&Modulator::freqTable)[Modulator::kNotes] = shared.freqTable;
const float (&Modulator::freqFactors)[Modulator::kNotes] = shared.freqFactors;
const float (&Modulator::waveSine)[Modulator::kTableSize] = shared.waveSine;
const float (&Modulator::waveSaw)[Modulator::kTableSize] = shared.waveSaw;
const float (&Modulator::waveSineSquar)[Modulator::kTableSize] = shared.waveSineSquar;
const float (&Modulator::waveSineQuad)[Modulator::kTableSize] = shared.waveSineQuad;
const float (&Modulator::waveRampLinDown)[Modulator::kTableSize] = shared.waveRampLinDown;
const float (&Modulator::waveRampLinUp)[Modulator::kTableSize] = shared.waveRampLinUp;
const float (&Modulator::waveRampExponDown)[Modulator::kTableSize] = shared.waveRampExponDown;
const float (&Modulator::waveRampExponUp)[Modulator::kTableSize] = shared.waveRampExponUp;
const float (&Modulator::wave100)[Modulator::kTableSize] = shared.wave100;
const float (&Modulator::waveRampLogUp)[Modulator::kTableSize] = shared.waveRampLogUp;
const float (&Modulator::waveRampLogDown)[Modulator::kTableSize] = shared.waveRampLogDown;
const float& Modulator::maxFrequency = shared.maxFrequency;

// Single precision throughout except the note recurrence; the order matters because later
// tables read earlier ones.
void Modulator::fillSharedTables()
{
    SharedTables& t = shared;
    const double semitone = 1.059463094359;
    // The first entry is 6.875 * semitone^3 ≈ 8.18 Hz, and each next one is a semitone higher.
    double note = 6.875 * semitone * semitone * semitone;
    for (int i = 0; i < kNotes; ++i)
    {
        t.freqTable[i] = static_cast<float>(note);
        note *= semitone;
    }
    for (int i = 0; i < kNotes; ++i)
    {
        // Ratios to entry 60, so entry 60 is 1 and entry 72 about 2; kNotes must exceed 60 for
        // this read.
        t.freqFactors[i] = t.freqTable[i] / t.freqTable[60];
    }
    for (int i = 0; i < kSize; ++i)
    {
        // Sine moved into 0..1: x = 0 gives 0.5 and x = 0.25 gives 1.
        t.waveSine[i] = (std::sin(kTwoPi * position(i)) + 1.f) * 0.5f;
    }
    for (int i = 0; i < kSize; ++i)
    {
        t.waveSaw[i] = 1.f - position(i);
    }
    for (int i = 0; i < kSize; ++i)
    {
        const float root = std::sqrt(std::sqrt(std::sqrt(std::fabs(std::sin(kTwoPi * position(i))))));
        const float value = (root + 1.f) * 0.5f;
        // The eighth root of |sin| flattens the wave toward a square: x = 0.25 gives 1 and x = 0
        // gives 0.5; the second half is negated, so it spans -1..-0.5.
        t.waveSineSquar[i] = i < kSize / 2 ? value : -value;
    }
    for (int i = 0; i < kSize; ++i)
    {
        const float s = std::sin(kTwoPi * position(i));
        // The cube keeps the sign of the sine, so the result stays in 0..1.
        t.waveSineQuad[i] = (s * s * s + 1.f) * 0.5f;
    }
    for (int i = 0; i < kSize; ++i)
    {
        t.waveRampLinUp[i] = position(i);
    }
    for (int i = 0; i < kSize; ++i)
    {
        t.waveRampLinDown[i] = 1.f - position(i);
    }
    for (int i = 0; i < kSize; ++i)
    {
        const float x = position(i);
        t.waveRampExponUp[i] = x * x * x;
    }
    for (int i = 0; i < kSize; ++i)
    {
        // A mirror of the rising table: entry 0 holds the rising table's last entry.
        t.waveRampExponDown[i] = t.waveRampExponUp[kSize - 1 - i];
    }
    // 440 * 2^5 = 14080, the top of wave100.
    t.maxFrequency = 440.f * std::pow(2.f, 5.f);
    for (int i = 0; i < kSize; ++i)
    {
        // Five octaves either side of 440: x = 0 gives 13.75 and x = 0.5 gives 440.
        t.wave100[i] = 440.f * std::pow(2.f, position(i) * 10.f - 5.f);
    }
    for (int i = 0; i < kSize; ++i)
    {
        // Scaled by maxFrequency and weighted by x: x = 0.5 gives 440 / 14080 * 0.5 = 0.015625,
        // and x = 0 gives 0.
        t.waveRampLogUp[i] = t.wave100[i] / t.maxFrequency * position(i);
    }
    for (int i = 0; i < kSize; ++i)
    {
        t.waveRampLogDown[i] = t.waveRampLogUp[kSize - 1 - i];
    }
}

Modulator::Modulator()
{
    setSamplerate(48000.f);
    init();
}

Modulator::~Modulator()
{
    count.fetch_sub(1, std::memory_order_relaxed);
}

void Modulator::init()
{
    // Raised on every init call and lowered once in the destructor.
    count.fetch_add(1, std::memory_order_relaxed);
    // Every caller waits here until the one fill has finished, so no instance ever reads a
    // half-filled table.
    std::call_once(filledOnce, fillSharedTables);
    // setTables derives 12 for a 4096-entry table; setTable below sets lobits again from kSize.
    lobits = 12;
    setMode(1);
    setPhase(0.f);
    setFrequency(1.f);
    setGain(0.5f);
    retrigger();
    // 65 lies outside 0..64, so init leaves the shared sine in both table slots.
    setTable(65);
}

void Modulator::setSamplerate(float rate)
{
    if (!(rate > 0.f))
    {
        return;
    }
    fSamplerate = rate;
    // At 48000 Hz this is 2^24 / 48000 ≈ 349.5.
    sicvt = kPhaseUnits / rate;
}

void Modulator::setPhase(float p)
{
    // Negative and NaN phases both become 0.
    if (!(p >= 0.f))
    {
        phase = 0;
        return;
    }
    // For example 0.25 gives 4194304; any p of 128 or more reaches the clamp below.
    const float units = p * kPhaseUnits;
    // 2^31 and above do not fit the 32-bit phase; keep the largest value that does.
    phase =
        units < 2147483648.f ? static_cast<std::int32_t>(units) : std::numeric_limits<std::int32_t>::max();
}

float Modulator::getPhase() const
{
    // The inverse of setPhase: 4194304 reads back as 0.25.
    return static_cast<float>(phase) / kPhaseUnits;
}

void Modulator::setFrequency(float f)
{
    if (f < 0.f)
    {
        f = 0.f;
    }
    // At 48000 Hz any frequency from 48000 up is stored as 47999.
    if (f >= fSamplerate)
    {
        f = fSamplerate - 1.f;
    }
    fFrequency = f;
}

void Modulator::setGain(float g)
{
    fGain = g < -1.f ? -1.f : (g > 1.f ? 1.f : g);
}

void Modulator::setShape(float s)
{
    fShape = s < 0.f ? 0.f : (s > 1.f ? 1.f : s);
}

void Modulator::retrigger()
{
    setPhase(0.f);
    currentIndex = 0;
    cycles = 0;
    currentValue = 0.f;
}

void Modulator::setTables(const float* t1, const float* t2, std::int64_t size)
{
    // A size below 1 keeps the current tables and lobits.
    if (size < 1)
    {
        return;
    }
    waveTable1 = t1;
    waveTable2 = t2;
    // At most 24 doublings for any size of 1 or more.
    std::int64_t bits = 0;
    // Size 4096 (2^12) takes 12 steps, size 1 takes 24, and a size of 2^24 or more takes none.
    for (std::int64_t s = size; s < kFullPhase; s *= 2)
    {
        ++bits;
    }
    lobits = bits;
}

void Modulator::setTable(int n)
{
    if (n < 0 || n > 64)
    {
        // Negative n and n above 64 use the shared sine for both tables.
        setTables(waveSine, waveSine, kSize);
        return;
    }
    // n 0, 1, 2 are tri, saw, sqr at positions 1..3; table_NN sits at NN + 1.
    setTables(Wavetables::table(Wavetables::kSine), Wavetables::table(n + 1), kSize);
}

float Modulator::getValueFrequencyScaled(float v)
{
    // v = 0.5 gives index 2048, the entry at x = 0.5, 0.015625; v = -0.5 returns -0.015625.
    const float scaled = std::fabs(v) * 4096.f;
    if (std::isnan(scaled))
    {
        return 0.f;
    }
    // Compare before converting: from 4096 on (infinity too) the result is 1 with no table read.
    const float value = scaled < 4096.f ? waveRampLogUp[static_cast<std::int32_t>(scaled)] : 1.f;
    return v < 0.f ? -value : value;
}
