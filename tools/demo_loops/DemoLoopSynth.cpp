/*
 * Synthesises numbered stereo test loops and writes them as 32-bit float WAV files. A loop number
 * splits into a family, (number - 1) / 10, and a variant, (number - 1) % 10. variantOf turns these
 * into a tempo, a noise floor level and colour, a hum frequency, a stereo width and a seed. render
 * then lays a floor and the family's timed hits into a Loop, whose adds wrap past the end.
 * makeDemoLoop scales the mix down to kPeakLimit when it peaks above it and converts it to float.
 * Every random value comes from the seeded Random, so the samples follow from the number alone.
 */
#include "DemoLoopSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace demoloops
{
namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// xorshift64*: the same sequence on every machine for a seed.
class Random
{
public:
    // Seed 0 starts from state 1 rather than zero, since from zero the shifts and xors would stay
    // at zero.
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Uniform in [-1, 1).
    double bipolar()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t value = state_ * 0x2545F4914F6CDD1Dull;
        // value >> 11 keeps the top 53 bits, so it lies in [0, 2^53). Dividing by 2^52 gives [0,
        // 2), and subtracting 1 gives [-1, 1).
        return static_cast<double>(value >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    uint64_t state_;
};

double dbToGain(double db)
{
    // For example, -6 dB gives about 0.501 and -30 dB about 0.0316.
    return std::pow(10.0, db / 20.0);
}

enum class Colour
{
    white,
    pink,
    brown,
    hum
};

// One channel of a loop while it is being built: adds wrap around the end.
struct Track
{
    std::vector<double> samples;
    void add(int64_t at, double value)
    {
        const auto length = static_cast<int64_t>(samples.size());
        // The double modulo maps negative positions too. With length 100, at = -3 lands on 97 and
        // at = 105 lands on 5. An event near the end therefore spills onto the loop's start.
        samples[static_cast<std::size_t>(((at % length) + length) % length)] += value;
    }
};

struct Loop
{
    int64_t frames;
    double framesPerBeat;
    Track left, right;
    Loop(int64_t length, double beat) : frames(length), framesPerBeat(beat)
    {
        left.samples.assign(static_cast<std::size_t>(length), 0.0);
        right.samples.assign(static_cast<std::size_t>(length), 0.0);
    }
    // Rounded to the nearest frame. At 32000 frames per beat, beat(2.5) is 80000.
    int64_t beat(double beats) const { return static_cast<int64_t>(std::llround(beats * framesPerBeat)); }
    // An event of `duration` seconds, its samples from `voice(t)`, panned (-1 left .. 1 right).
    template <class Voice> void event(int64_t at, double duration, double pan, Voice voice)
    {
        // Truncated to whole frames. The voice is called once per frame, in order, which lets
        // stateful voices advance one step per call.
        const auto count = static_cast<int64_t>(duration * kSampleRate);
        // Equal-power pan scaled so that the centre is unity. Pan 0 gives 1 on both sides. Pan -1
        // gives left sqrt(2), clamped below to 1, and right 0. Pan 0.5 gives left about 0.707 and
        // right about 1.22, clamped to 1. A panned hit is therefore only ever turned down on the
        // far side.
        const double leftGain = std::sqrt(0.5 * (1.0 - pan)) * std::numbers::sqrt2;
        const double rightGain = std::sqrt(0.5 * (1.0 + pan)) * std::numbers::sqrt2;
        for (int64_t i = 0; i < count; ++i)
        {
            const double value = voice(static_cast<double>(i) / kSampleRate);
            left.add(at + i, value * std::min(1.0, leftGain));
            right.add(at + i, value * std::min(1.0, rightGain));
        }
    }
};

// Noise of a colour with an RMS of `rmsDb` dBFS, continuous across the loop's seam: coloured noise
// is filtered twice round the loop and the second round kept, so its filter state at the end
// leads into the start.
std::vector<double> floorNoise(int64_t frames, Colour colour, double rmsDb, uint64_t seed, int humHz)
{
    std::vector<double> out(static_cast<std::size_t>(frames), 0.0);
    if (colour == Colour::hum)
    {
        // A whole number of cycles in the loop, with odd and even harmonics.
        const double cycles = std::round(humHz * static_cast<double>(frames) / kSampleRate);
        for (int64_t i = 0; i < frames; ++i)
        {
            const double phase = kTwoPi * cycles * static_cast<double>(i) / static_cast<double>(frames);
            out[static_cast<std::size_t>(i)] = std::sin(phase) + 0.5 * std::sin(2 * phase) +
                                               0.3 * std::sin(3 * phase) + 0.1 * std::sin(5 * phase);
        }
    }
    else
    {
        // The white sequence is drawn once, so both filter rounds see the same input and only the
        // starting filter state differs.
        Random random(seed);
        std::vector<double> white(static_cast<std::size_t>(frames));
        for (auto& value : white)
            value = random.bipolar();
        std::array<double, 3> pink{};
        double brown = 0.0;
        for (int round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < white.size(); ++i)
            {
                const double w = white[i];
                double value = w;
                if (colour == Colour::pink)
                {
                    // Three one-pole low-passes with different poles, summed with a little of the
                    // white input.
                    pink[0] = 0.99765 * pink[0] + w * 0.0990460;
                    pink[1] = 0.96300 * pink[1] + w * 0.2965164;
                    pink[2] = 0.57000 * pink[2] + w * 1.0526913;
                    value = pink[0] + pink[1] + pink[2] + w * 0.1848;
                }
                else if (colour == Colour::brown)
                {
                    // A leaky integrator. With its pole below 1, the sum stays bounded instead of
                    // drifting.
                    brown = 0.995 * brown + 0.1 * w;
                    value = brown;
                }
                if (round == 1)
                    out[i] = value;
            }
    }
    double mean = 0.0;
    for (double value : out)
        mean += value;
    mean /= static_cast<double>(frames);
    double power = 0.0;
    for (double& value : out)
    {
        // Removing the mean before measuring means the RMS scaling sets only the AC level.
        value -= mean;
        power += value * value;
    }
    const double rms = std::sqrt(power / static_cast<double>(frames));
    // A silent buffer (rms 0) gets gain 0 and stays silent instead of dividing by zero.
    const double gain = rms > 0.0 ? dbToGain(rmsDb) / rms : 0.0;
    for (double& value : out)
        value *= gain;
    return out;
}

double decay(double t, double seconds)
{
    return std::exp(-t / seconds);
}

// A short fade-in so that no event starts with a step.
double fadeIn(double t)
{
    return std::min(1.0, t / 0.002);
}

void kick(Loop& loop, int64_t at, double gain, double pan = 0.0)
{
    loop.event(at, 0.45, pan,
               [gain](double t)
               {
                   // The integral of a frequency that falls from 150 Hz at t = 0 towards 45 Hz,
                   // with a 0.04 s time constant. Its derivative is 45 + 105·exp(-t/0.04).
                   const double phase =
                       kTwoPi * (45.0 * t + (150.0 - 45.0) * 0.04 * (1.0 - std::exp(-t / 0.04)));
                   return gain * fadeIn(t) * decay(t, 0.12) * std::sin(phase);
               });
}

void snare(Loop& loop, int64_t at, double gain, uint64_t seed, double tail = 0.07, double pan = 0.0)
{
    Random random(seed);
    // The event lasts seven tail time constants. The default 0.07 s tail gives 0.49 s, by which
    // point the noise has fallen to about e^-7 of its start. The noise generator is taken by
    // reference and advances one value per frame.
    loop.event(at, tail * 7.0, pan,
               [gain, tail, &random](double t)
               {
                   const double body = 0.4 * std::sin(kTwoPi * 185.0 * t) * decay(t, 0.05);
                   return gain * fadeIn(t) * (body + 0.7 * random.bipolar() * decay(t, tail));
               });
}

void hat(Loop& loop, int64_t at, double gain, uint64_t seed, double pan = 0.0)
{
    Random random(seed);
    double last = 0.0;
    loop.event(at, 0.06, pan,
               [gain, &random, &last](double t)
               {
                   const double w = random.bipolar();
                   // last starts at 0, so the first output is the raw first noise value.
                   const double high = w - last; // a first difference: the noise's top end
                   last = w;
                   return gain * 0.6 * fadeIn(t) * high * decay(t, 0.012);
               });
}

void tone(Loop& loop, int64_t at, double seconds, double hz, double gain, double attack, double pan = 0.0)
{
    loop.event(at, seconds, pan,
               [=](double t)
               {
                   const double rise = std::min(1.0, t / attack);
                   // A 10 ms linear fade at the end, so the tone does not stop with a step.
                   const double fall = std::min(1.0, (seconds - t) / 0.01);
                   return gain * rise * std::max(0.0, fall) *
                          (std::sin(kTwoPi * hz * t) + 0.3 * std::sin(kTwoPi * 2.0 * hz * t));
               });
}

// Karplus-Strong: a noise burst circulating in a delay line of one period, averaged each pass.
void pluck(Loop& loop, int64_t at, double hz, double gain, uint64_t seed, double pan = 0.0)
{
    Random random(seed);
    // The period is at least 2, so next never equals index.
    const auto period = static_cast<std::size_t>(std::max(2.0, std::round(kSampleRate / hz)));
    std::vector<double> line(period);
    double mean = 0.0;
    for (auto& value : line)
        mean += (value = random.bipolar());
    mean /= static_cast<double>(period);
    // Removing the burst's mean keeps a constant offset from circulating in the delay line.
    for (auto& value : line)
        value -= mean;
    std::size_t index = 0;
    loop.event(at, 0.4, pan,
               [&line, &index, period, gain](double t)
               {
                   const std::size_t next = (index + 1) % period;
                   const double value = line[index];
                   // Averaging neighbours low-passes the line on each pass, and 0.996 makes it
                   // decay as well.
                   line[index] = 0.996 * 0.5 * (line[index] + line[next]);
                   index = next;
                   // The last 20 ms fade to zero, matching the event's 0.4 s length.
                   return gain * fadeIn(t) * value * decay(t, 0.1) * std::min(1.0, (0.4 - t) / 0.02);
               });
}

struct Variant
{
    int bpm;
    double floorDb;
    Colour colour;
    int humHz;
    double width; // 0 mono floor, 1 independent noise per channel
    uint64_t seed;
};

Variant variantOf(int family, int variant)
{
    // Indexed by the variant directly, so the variant must be 0 to 9. The floors repeat every 3
    // variants and the colours every 4. Number 23, for example, is family 2, variant 2: 100 bpm, a
    // -40 dB floor, brown noise, 50 Hz, width 0 and seed 2003.
    static constexpr std::array<int, 10> tempos{90, 96, 100, 120, 125, 128, 90, 100, 120, 128};
    static constexpr std::array<double, 3> floors{-60.0, -50.0, -40.0};
    static constexpr std::array<Colour, 4> colours{Colour::white, Colour::pink, Colour::brown, Colour::hum};
    return Variant{tempos[static_cast<std::size_t>(variant)],
                   floors[static_cast<std::size_t>(variant % 3)],
                   colours[static_cast<std::size_t>(variant % 4)],
                   variant % 2 ? 60 : 50,
                   variant % 2 ? 1.0 : 0.0,
                   static_cast<uint64_t>(1000 * family + variant + 1)};
}

void addFloor(Loop& loop, const Variant& v, Colour colour, double db)
{
    const auto first = floorNoise(loop.frames, colour, db, v.seed * 7 + 1, v.humHz);
    // With width 0 both channels take the same noise, a mono floor. Otherwise the right channel
    // gets its own seed.
    const auto second = v.width > 0.0 ? floorNoise(loop.frames, colour, db, v.seed * 7 + 2, v.humHz) : first;
    for (std::size_t i = 0; i < first.size(); ++i)
    {
        loop.left.samples[i] += first[i];
        loop.right.samples[i] += second[i];
    }
}

const char* const kFamilies[] = {
    "drums over hiss", "plucks over hum", "toms with hi-hat bleed", "stereo and mid/side", "gated reverb",
    "dynamics ladder", "swells",          "staccato sixteenths"};

void render(Loop& loop, int family, const Variant& v)
{
    const double hit = dbToGain(-6.0);
    switch (family)
    {
    case 0: // drum groove over tape hiss
        // The floor is capped at -50 dB, and a hum colour is swapped for pink.
        addFloor(loop, v, v.colour == Colour::hum ? Colour::pink : v.colour, std::min(v.floorDb, -50.0));
        for (double b : {0.0, 2.5, 4.0, 6.5})
            kick(loop, loop.beat(b), hit);
        for (double b : {1.0, 3.0, 5.0, 7.0})
            snare(loop, loop.beat(b), hit * 0.8, v.seed + static_cast<uint64_t>(b * 10));
        // Sixteen hats, one per half beat, fill the eight-beat loop. Odd variants pan them to 0.4.
        for (int e = 0; e < 16; ++e)
            hat(loop, loop.beat(e * 0.5), hit * 0.3, v.seed + 100 + static_cast<uint64_t>(e), v.width * 0.4);
        break;
    case 1: // plucked bass over mains hum
    {
        addFloor(loop, v, Colour::hum, -45.0);
        static constexpr double notes[] = {55.0, 65.41, 73.42, 82.41, 98.0, 110.0, 82.41, 73.42};
        for (int n = 0; n < 5; ++n)
            pluck(loop, loop.beat(n * 1.5), notes[(n + v.seed) % 8] * (v.width > 0 ? 2.0 : 1.0), hit,
                  v.seed + static_cast<uint64_t>(n));
        break;
    }
    case 2: // toms with hi-hat bleed at -30 dBFS
        addFloor(loop, v, v.colour == Colour::hum ? Colour::white : v.colour, std::min(v.floorDb, -50.0));
        for (int n = 0; n < 6; ++n)
            tone(loop, loop.beat(n * 1.25), 0.35, 90.0 + 25.0 * ((n + v.seed) % 5), hit, 0.002);
        for (int e = 0; e < 32; ++e)
            hat(loop, loop.beat(e * 0.25), dbToGain(-30.0) / 0.6, v.seed + 200 + static_cast<uint64_t>(e));
        break;
    case 3: // stereo and mid/side
        if (v.width > 0.0)
        { // different noise per channel, hard-panned hits
            addFloor(loop, v, v.colour == Colour::hum ? Colour::pink : v.colour, std::min(v.floorDb, -50.0));
            for (int n = 0; n < 8; ++n)
                snare(loop, loop.beat(n), hit, v.seed + static_cast<uint64_t>(n), 0.06, n % 2 ? 1.0 : -1.0);
        }
        else
        { // hits in the mid, the noise only in the side (anti-phase)
            const auto side =
                floorNoise(loop.frames, Colour::white, std::min(v.floorDb, -50.0), v.seed, v.humHz);
            for (std::size_t i = 0; i < side.size(); ++i)
            {
                loop.left.samples[i] += side[i];
                loop.right.samples[i] -= side[i];
            }
            for (int n = 0; n < 4; ++n)
                kick(loop, loop.beat(n * 2), hit);
        }
        break;
    case 4: // gated reverb: a snare with a long noise tail, once a bar
        addFloor(loop, v, v.colour, std::min(v.floorDb, -50.0));
        for (double b : {1.0, 5.0})
            snare(loop, loop.beat(b), hit, v.seed + static_cast<uint64_t>(b), 0.22, 0.0);
        break;
    case 5: // dynamics ladder: -3, -9, -15, -21, -27 dBFS over a -55 dBFS floor
        addFloor(loop, v, v.colour, -55.0);
        for (int n = 0; n < 5; ++n)
            tone(loop, loop.beat(n * 1.5), 0.3, 220.0 * (1 + v.seed % 3), dbToGain(-3.0 - 6.0 * n) / 1.3,
                 0.003);
        break;
    case 6: // swells: slow attacks separated by silence with room noise
        addFloor(loop, v, v.colour == Colour::hum ? Colour::brown : v.colour, std::min(v.floorDb, -50.0));
        for (int n = 0; n < 2; ++n)
            loop.event(loop.beat(n * 4.0), loop.beat(2.5) / double(kSampleRate), 0.0,
                       [hz = 196.0 * (1 + n % 2) * (1 + v.seed % 2),
                        length = loop.beat(2.5) / double(kSampleRate), hit](double t)
                       {
                           const double rise = std::min(1.0, t / (0.4 * length));
                           const double fall = std::min(1.0, (length - t) / 0.25);
                           return hit * 0.5 * rise * rise * std::max(0.0, fall) *
                                  (std::sin(kTwoPi * hz * t) + 0.5 * std::sin(kTwoPi * 1.5 * hz * t) +
                                   0.3 * std::sin(kTwoPi * 2.01 * hz * t));
                       });
        break;
    default: // staccato sixteenths with short gaps over -40 dBFS noise
        addFloor(loop, v, v.colour == Colour::hum ? Colour::white : v.colour, -40.0);
        for (int s = 0; s < 32; ++s)
            if ((s + static_cast<int>(v.seed)) % 4 != 3)
                tone(loop, loop.beat(s * 0.25), loop.beat(0.125) / double(kSampleRate),
                     330.0 * (1 + (s % 3) * 0.25), hit * (s % 4 == 0 ? 1.0 : 0.6), 0.002);
        break;
    }
}

} // namespace

int64_t demoLoopFrames(int number)
{
    if (number < 1 || number > kLoopCount)
        return 0;
    // 2880000 / bpm frames per beat over eight beats. All ten tempos divide it exactly: 90 bpm
    // gives 32000 per beat and 256000 in all, and 128 bpm gives 22500 per beat.
    return 8 * (2880000 / variantOf((number - 1) / 10, (number - 1) % 10).bpm);
}

DemoLoop makeDemoLoop(int number)
{
    DemoLoop result;
    if (number < 1 || number > kLoopCount)
        return result;
    const int family = (number - 1) / 10;
    const int variant = (number - 1) % 10;
    const Variant v = variantOf(family, variant);
    const int64_t framesPerBeat = demoLoopFrames(number) / 8;
    Loop loop(8 * framesPerBeat, static_cast<double>(framesPerBeat));
    render(loop, family, v);

    double peak = 0.0;
    for (const Track* track : {&loop.left, &loop.right})
        for (double value : track->samples)
            peak = std::max(peak, std::abs(value));
    // Only loud mixes are scaled down. A mix peaking below kPeakLimit keeps its levels.
    const double gain = peak > kPeakLimit ? kPeakLimit / peak : 1.0;

    result.number = number;
    result.family = kFamilies[family];
    result.beatsPerMinute = v.bpm;
    result.frames = loop.frames;
    result.left.resize(static_cast<std::size_t>(loop.frames));
    result.right.resize(static_cast<std::size_t>(loop.frames));
    for (std::size_t i = 0; i < result.left.size(); ++i)
    {
        result.left[i] = static_cast<float>(loop.left.samples[i] * gain);
        result.right[i] = static_cast<float>(loop.right.samples[i] * gain);
    }
    return result;
}

bool writeWav(const DemoLoop& loop, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // Two channels of four bytes per frame.
    const auto dataBytes = static_cast<uint32_t>(loop.frames * 2 * 4);
    auto u32 = [file](uint32_t value)
    {
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                  uint8_t(value >> 24)};
        std::fwrite(bytes, 1, 4, file);
    };
    auto u16 = [file](uint16_t value)
    {
        const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
        std::fwrite(bytes, 1, 2, file);
    };
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size counts everything after this field: the 4-byte "WAVE" tag, the 24-byte fmt
    // chunk, the 8-byte data header and the samples.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(kSampleRate);
    // The byte rate, then a block align of 8 bytes and 32 bits per sample.
    u32(kSampleRate * 2 * 4);
    u16(8);
    u16(32);
    std::fwrite("data", 1, 4, file);
    u32(dataBytes);
    for (std::size_t i = 0; i < loop.left.size(); ++i)
    {
        const float pair[2] = {loop.left[i], loop.right[i]}; // little-endian host
        std::fwrite(pair, sizeof(float), 2, file);
    }
    const bool ok = std::ferror(file) == 0;
    // The file counts as written only if no write failed and closing succeeded.
    return std::fclose(file) == 0 && ok;
}

} // namespace demoloops
