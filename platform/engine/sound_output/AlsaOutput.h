#pragma once
// The sound-output program's ALSA output, through alsa-lib alone: ALSA's default PCM (which reaches
// PulseAudio and PipeWire through their ALSA plug-ins), played by a render thread of our own that
// asks its Source for each period (in the program, the Source takes what the host put in the
// program's ring).
//
// JACK: this output never talks to JACK. A user whose ALSA configuration sends the default PCM to
// ALSA's own `jack` plug-in gets that plug-in's client: a configuration choice of theirs, not ours.
//
// Format: stereo at the rate the PCM plays natively nearest 48 kHz (ALSA's resampling turned off
// where the PCM lets it be), or the fixed format given; kRateWithoutDevice (48 kHz) when the PCM
// cannot be opened. Period: the one the PCM grants nearest 10 ms (or nearest the fixed period
// given), in a buffer of about four periods. refreshFormat() opens the PCM to ask both, and closes it
// again; the first format() without one asks the same way. largestCall() is the period: the render
// thread asks the Source for one period per call.
//
// Sample format: the first of 32-bit float, signed 32 bits, 24 bits in 4 bytes (S24_LE), 24 bits in
// 3 bytes (S24_3LE) and 16 bits (all little-endian) that the PCM takes, interleaved when it takes
// interleaved access, else non-interleaved (written with snd_pcm_writen); conversions as
// AlsaSampleWriter.h says (integers rounded to nearest, ties away from zero). A PCM that refuses
// every one of these in both accesses is opened again through ALSA's `plug` plug-in (a plug PCM over
// the same PCM name, defined in the configuration of that open), which converts; plugged() answers
// true while that is the route. A PCM of the test seam has no name to plug: it fails.
//
// Waiting: SND_PCM_NONBLOCK makes a busy device fail at once, but a PCM reached through a sound
// server's plug-in may still wait inside its open (or close) for as long as the server does not
// answer. That is why this class runs in the sound-output program: the host waits on the program
// within a bound and ends it, never on alsa-lib.
//
// Start: opens the PCM (non-blocking, so that a busy device fails at once), sets the format asked
// last with the period, and starts the render thread. The thread waits on the PCM's poll
// descriptors (and a wake-up descriptor of its own) with poll() and a timeout, renders one period
// into buffers sized at start, converts it to the PCM's sample format and writes it; the PCM starts
// playing once its buffer is full. It runs at real-time priority (SCHED_FIFO) when the system
// grants it, else at normal priority. Between start and stop it never allocates, locks or waits
// except in its polls.
//
// Pace: never faster than real time. The thread keeps a schedule on the monotonic clock (its start
// plus the frames rendered over the rate) and renders a period only once the period's end is at
// most one buffer ahead of it. A PCM with a clock of its own paces the thread through its room and
// poll, as a PCM always may: once its room fell below a period (it held more than a buffer less a
// period unplayed) and came back, the period it grants is due now and the schedule moves forward to
// it (never back), so a device clock faster than the monotonic one is followed, never starved. A
// write the PCM refuses (-EAGAIN) while its room said yes is not its clock speaking and moves
// nothing. A PCM without a clock (ALSA's null PCM, a file PCM over it) always has room: the
// schedule alone paces it, the thread sleeping on its wake-up descriptor alone until the next
// period is due (the PCM's descriptors, always ready there, are not polled then). On such a PCM,
// from start to any later moment, at most rate * elapsed + one buffer is rendered.
//
// Failure: start answers false with "Device unavailable" when the PCM cannot be opened (no output
// device at all), else with the step that failed and alsa-lib's text.
//
// Underrun and loss: an underrun (the buffer ran dry) is recovered (the PCM prepared again) and
// counted, and the render goes on. An error that recovery cannot mend (a device that disappeared:
// -ENODEV, -EBADFD, or any other write, poll or state error) ends the render: outputLost() answers
// true until the next start, and the Source is not called again.
//
// Stop: wakes the render thread, waits until it has left the Source, then drops and closes the PCM.
// Every call on the PCM is non-blocking and the thread's poll is woken by the stop, so stop (and the
// destructor) returns within a bounded time whatever the device does, a device that never becomes
// writable included (a server's plug-in that hangs in its close aside, see Waiting).
//
// Console: alsa-lib's own error lines are dropped (its error handler, set once for the process);
// failures reach the caller as text.
//
// Threads: format, refreshFormat, start and stop on control threads, one at a time; outputLost,
// largestCall, bufferFrames, plugged, framesRendered and underruns on any thread.

#include "platform/engine/sound_output/AlsaSampleWriter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_config snd_config_t;

namespace platform::output
{

class AlsaOutput
{
public:
    // The rate format() answers when the PCM cannot be opened.
    static constexpr double kRateWithoutDevice = 48000.0;

    // The format the output plays: its rate in hertz and its channels.
    struct Format
    {
        double sampleRate = kRateWithoutDevice;
        uint32_t channels = 2;
        bool operator==(const Format&) const = default;
    };

    // What the render thread plays.
    class Source
    {
    public:
        virtual ~Source() = default;
        // Fills `frames` frames (one period) of each of the `channelCount` channels. On the render
        // thread: never allocates, locks or waits.
        virtual void render(uint32_t frames, float* const* channels, uint32_t channelCount) noexcept = 0;
    };

    struct Options
    {
        // A fixed format (tests, benchmarks); absent: the PCM's own, see the top of this file.
        std::optional<Format> format;
        // A fixed period in frames (the PCM grants the nearest it can); 0: about 10 ms.
        uint32_t framesPerPeriod = 0;
        // The PCM's name in ALSA's configuration.
        std::string pcm = "default";
        // ALSA configuration text read over the system's for this output's opens (for example a
        // PCM defined there); empty: the system's configuration alone.
        std::string configuration;
        // Test seam: opens the PCM in place of alsa-lib's open by name (a test gives a PCM of its
        // own made through alsa-lib's I/O plug-in interface). Gets the open mode; answers 0 or a
        // negative error code, as snd_pcm_open does.
        std::function<int(snd_pcm_t** pcm, int mode)> openForTests;
    };

    AlsaOutput();
    explicit AlsaOutput(Options options);
    // A fixed format and period, on the default PCM.
    AlsaOutput(std::optional<Format> format, uint32_t framesPerPeriod);
    ~AlsaOutput();
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    Format format() const;
    Format refreshFormat();
    bool start(Source& source, std::string& error);
    void stop();
    // Whether the render ended on an error recovery cannot mend, since the last start (any thread).
    bool outputLost() const { return lost_.load(); }
    // The frames of each call to the Source: the period (any thread).
    uint32_t largestCall() const { return period_.load(); }

    // The frames the PCM's buffer holds, as set by the last start; 0 before one (any thread).
    uint32_t bufferFrames() const { return buffer_.load(); }
    // Whether the PCM is reached through ALSA's plug plug-in: as found by the last start, or by the
    // last ask of the format while stopped (any thread).
    bool plugged() const { return plugged_.load(); }
    // Frames handed to the Source since the last start (any thread).
    int64_t framesRendered() const { return frames_.load(std::memory_order_relaxed); }
    // Underruns recovered since the last start (any thread).
    int64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

    static constexpr const char* kUnavailableText = "Device unavailable";

private:
    // What an ask found: the PCM's rate and granted period.
    struct Found
    {
        double rate = kRateWithoutDevice;
        uint32_t period = 0;
    };
    // An open PCM with the configuration it was opened through (freed after it).
    struct Opened
    {
        snd_pcm_t* pcm = nullptr;
        snd_config_t* configuration = nullptr;
    };
    // Opens the PCM non-blocking, directly or through a plug PCM over it; a negative error code
    // when it cannot be.
    int open(Opened& opened, bool plugged) const;
    static void close(Opened& opened);
    // Opens the PCM, asks its rate and period, closes it; nullopt when it cannot be opened.
    std::optional<Found> ask() const;
    Format formatFor(const std::optional<Found>& found) const;

    // The render thread's loop and its steps (see the .cpp).
    void run() noexcept;
    bool waitForRoom() noexcept;
    bool sleepFor(std::chrono::nanoseconds duration) noexcept;
    bool mend(long error) noexcept;
    void renderPeriod() noexcept;

    const Options options_;
    mutable std::mutex formatMutex_;
    mutable std::optional<Format> format_; // the last ask's
    mutable std::atomic<uint32_t> period_{0};
    mutable std::atomic<bool> plugged_{false};
    std::atomic<uint32_t> buffer_{0};

    // The playing session's (set up by start, released by stop).
    Opened opened_;
    Source* source_ = nullptr;
    std::thread thread_;
    int wake_ = -1; // an eventfd the stop writes
    uint32_t channels_ = 2;
    uint32_t framesPerCall_ = 0;
    double rate_ = 0;
    AlsaSampleWriter writer_;
    uint32_t bytesPerSample_ = 0;
    std::vector<std::vector<float>> planes_;
    std::vector<float*> planePointers_;
    std::vector<unsigned char> converted_; // one period in the PCM's format and layout
    std::vector<void*> writePointers_;     // each channel's next frames, non-interleaved
    std::vector<pollfd> pollFds_;          // the PCM's, then the wake-up descriptor
    uint32_t pcmPollCount_ = 0;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> lost_{false};
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> underruns_{0};
};

} // namespace platform::output
