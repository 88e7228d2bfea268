#include "platform/engine/sound_output/AlsaOutput.h"

#include "platform/engine/OutputSignals.h"

#include <alsa/asoundlib.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

namespace platform::output
{
namespace
{

// The period asked for when none is fixed, in seconds, and the periods the buffer holds.
constexpr double kPeriodSeconds = 0.01;
constexpr snd_pcm_uframes_t kPeriodsPerBuffer = 4;
// How long the render thread's poll waits before it looks at the PCM's state again (a stop wakes
// it at once).
constexpr int kPollTimeoutMs = 200;
// How long the render thread waits before it asks a suspended PCM to resume again.
constexpr int kResumeWaitMs = 20;

// The sample formats written, in order of preference, and the accesses (interleaved first).
struct SampleFormat
{
    snd_pcm_format_t alsa;
    AlsaSampleWriter::Encoding encoding;
};
constexpr SampleFormat kSampleFormats[] = {
    {SND_PCM_FORMAT_FLOAT_LE, AlsaSampleWriter::Encoding::Float32},
    {SND_PCM_FORMAT_S32_LE, AlsaSampleWriter::Encoding::Signed32},
    {SND_PCM_FORMAT_S24_LE, AlsaSampleWriter::Encoding::Signed24In4},
    {SND_PCM_FORMAT_S24_3LE, AlsaSampleWriter::Encoding::Signed24In3},
    {SND_PCM_FORMAT_S16_LE, AlsaSampleWriter::Encoding::Signed16},
};
constexpr snd_pcm_access_t kAccesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED};

// The plug PCM defined over the PCM asked for when that one refuses every layout offered.
constexpr const char* kPluggedName = "yox_plugged_output";

// The rates a device is asked whether it plays natively, the one nearest the wanted rate taken.
constexpr unsigned kCommonRates[] = {8000,  11025, 16000, 22050,  32000,  44100,  48000,
                                     64000, 88200, 96000, 176400, 192000, 352800, 384000};

void dropAlsaLine(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib's own error lines go nowhere, for the whole process, from the first output on.
void quietAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&dropAlsaLine); });
}

struct HwParamsFree
{
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

HwParams makeHwParams()
{
    snd_pcm_hw_params_t* params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) < 0)
        throw std::bad_alloc();
    return HwParams(params);
}

// What a PCM's configuration space was narrowed to.
struct Setup
{
    unsigned rate = 0;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
    AlsaSampleWriter writer;
};

// How narrowing ended: 0, or alsa-lib's error with the step that failed; `refused` when the PCM
// takes none of the sample formats and accesses offered (a plug PCM over it would).
struct Narrowed
{
    int error = 0;
    const char* step = nullptr;
    bool refused = false;
};

uint32_t periodFor(unsigned rate, uint32_t fixed)
{
    return fixed ? fixed : std::max<uint32_t>(16, static_cast<uint32_t>(std::lround(rate * kPeriodSeconds)));
}

// Sets the first access and sample format of ours, in order of preference, that the PCM takes.
int chooseLayout(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, Setup& setup)
{
    snd_pcm_hw_params_t* trial = nullptr;
    snd_pcm_hw_params_alloca(&trial);
    for (const snd_pcm_access_t access : kAccesses)
    {
        snd_pcm_hw_params_copy(trial, params);
        if (snd_pcm_hw_params_set_access(pcm, trial, access) < 0)
            continue;
        for (const SampleFormat& format : kSampleFormats)
            if (snd_pcm_hw_params_test_format(pcm, trial, format.alsa) == 0)
            {
                int error = snd_pcm_hw_params_set_access(pcm, params, access);
                if (error >= 0)
                    error = snd_pcm_hw_params_set_format(pcm, params, format.alsa);
                setup.writer = AlsaSampleWriter(format.encoding, access == SND_PCM_ACCESS_RW_INTERLEAVED);
                return error;
            }
    }
    return -EINVAL;
}

// Narrows the PCM's whole configuration space to an access and sample format of ours, `channels`
// at `rate` (exactly, or the nearest the PCM plays), the period nearest the one wanted and a buffer
// of about kPeriodsPerBuffer periods; ALSA's resampling on or off as asked.
Narrowed narrow(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, bool resample, uint32_t channels, unsigned rate,
                bool exactRate, uint32_t fixedPeriod, Setup& setup)
{
    int error = snd_pcm_hw_params_any(pcm, params);
    if (error < 0)
        return {error, "no configuration"};
    snd_pcm_hw_params_set_rate_resample(pcm, params, resample ? 1 : 0);
    if ((error = chooseLayout(pcm, params, setup)) < 0)
        return {error, "sample format", true};
    if ((error = snd_pcm_hw_params_set_channels(pcm, params, channels)) < 0)
        return {error, "channels"};
    setup.rate = rate;
    if (!exactRate)
    {
        // The common rate nearest the wanted one that the device plays; else alsa-lib's nearest.
        const auto distance = [rate](unsigned other) { return other > rate ? other - rate : rate - other; };
        bool found = false;
        for (const unsigned candidate : kCommonRates)
            if (snd_pcm_hw_params_test_rate(pcm, params, candidate, 0) == 0 &&
                (!found || distance(candidate) < distance(setup.rate)))
            {
                setup.rate = candidate;
                found = true;
            }
        exactRate = found;
    }
    error = exactRate ? snd_pcm_hw_params_set_rate(pcm, params, setup.rate, 0)
                      : snd_pcm_hw_params_set_rate_near(pcm, params, &setup.rate, nullptr);
    if (error < 0)
        return {error, "rate"};
    setup.period = periodFor(setup.rate, fixedPeriod);
    if ((error = snd_pcm_hw_params_set_period_size_near(pcm, params, &setup.period, nullptr)) < 0)
        return {error, "period"};
    setup.buffer = setup.period * kPeriodsPerBuffer;
    if ((error = snd_pcm_hw_params_set_buffer_size_near(pcm, params, &setup.buffer)) < 0)
        return {error, "buffer"};
    return {};
}

// narrow() with ALSA's resampling off where the PCM lets it be, else on.
Narrowed narrowNative(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, uint32_t channels, unsigned rate,
                      bool exactRate, uint32_t fixedPeriod, Setup& setup)
{
    const Narrowed native = narrow(pcm, params, false, channels, rate, exactRate, fixedPeriod, setup);
    return native.error < 0 ? narrow(pcm, params, true, channels, rate, exactRate, fixedPeriod, setup)
                            : native;
}

// `text` as an ALSA configuration string, quoted.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

AlsaOutput::AlsaOutput() : AlsaOutput(Options{}) {}

AlsaOutput::AlsaOutput(Options options) : options_(std::move(options))
{
    quietAlsa();
    period_.store(options_.framesPerPeriod);
}

AlsaOutput::AlsaOutput(std::optional<Format> format, uint32_t framesPerPeriod)
    : AlsaOutput(Options{format, framesPerPeriod, "default", {}, {}})
{
}

AlsaOutput::~AlsaOutput()
{
    stop();
}

int AlsaOutput::open(Opened& opened, bool plugged) const
{
    constexpr int mode = SND_PCM_NONBLOCK;
    if (options_.openForTests)
        return plugged ? -EINVAL : options_.openForTests(&opened.pcm, mode);
    if (options_.configuration.empty() && !plugged)
        return snd_pcm_open(&opened.pcm, options_.pcm.c_str(), SND_PCM_STREAM_PLAYBACK, mode);
    // The system's configuration with the given text read over it, and the plug PCM defined there.
    std::string text = options_.configuration;
    if (plugged)
        text +=
            std::string("\npcm.") + kPluggedName + " { type plug slave.pcm " + quoted(options_.pcm) + " }\n";
    snd_config_t* system = nullptr;
    int error = snd_config_update_ref(&system);
    if (error < 0)
        return error;
    snd_config_t* configuration = nullptr;
    error = snd_config_copy(&configuration, system);
    snd_config_unref(system);
    if (error < 0)
        return error;
    snd_input_t* input = nullptr;
    error = snd_input_buffer_open(&input, text.data(), static_cast<ssize_t>(text.size()));
    if (error >= 0)
    {
        error = snd_config_load(configuration, input);
        snd_input_close(input);
    }
    if (error >= 0)
        error = snd_pcm_open_lconf(&opened.pcm, plugged ? kPluggedName : options_.pcm.c_str(),
                                   SND_PCM_STREAM_PLAYBACK, mode, configuration);
    if (error < 0)
    {
        snd_config_delete(configuration);
        opened.pcm = nullptr;
        return error;
    }
    opened.configuration = configuration;
    return 0;
}

void AlsaOutput::close(Opened& opened)
{
    if (opened.pcm)
        snd_pcm_close(opened.pcm);
    if (opened.configuration)
        snd_config_delete(opened.configuration);
    opened = Opened{};
}

std::optional<AlsaOutput::Found> AlsaOutput::ask() const
{
    const auto& given = options_.format;
    for (const bool plugged : {false, true})
    {
        Opened opened;
        if (open(opened, plugged) < 0)
            return std::nullopt;
        const HwParams params = makeHwParams();
        Setup setup;
        const Narrowed narrowed = narrowNative(opened.pcm, params.get(), given ? given->channels : 2,
                                               given ? static_cast<unsigned>(given->sampleRate) : 48000,
                                               false, options_.framesPerPeriod, setup);
        close(opened);
        if (narrowed.error >= 0)
        {
            plugged_.store(plugged);
            return Found{static_cast<double>(setup.rate), static_cast<uint32_t>(setup.period)};
        }
        if (!narrowed.refused)
            break;
    }
    return std::nullopt;
}

AlsaOutput::Format AlsaOutput::formatFor(const std::optional<Found>& found) const
{
    if (options_.format)
        return *options_.format;
    return Format{found ? found->rate : kRateWithoutDevice, 2};
}

AlsaOutput::Format AlsaOutput::format() const
{
    std::lock_guard lock(formatMutex_);
    if (!format_)
    {
        const auto found = ask();
        format_ = formatFor(found);
        if (found)
            period_.store(found->period);
    }
    return *format_;
}

AlsaOutput::Format AlsaOutput::refreshFormat()
{
    if (thread_.joinable())
        return format();
    std::lock_guard lock(formatMutex_);
    const auto found = ask();
    format_ = formatFor(found);
    if (found)
        period_.store(found->period);
    return *format_;
}

bool AlsaOutput::start(Source& source, std::string& error)
{
    if (thread_.joinable())
        return true;
    const Format wanted = format();
    lost_.store(false);
    frames_.store(0);
    underruns_.store(0);
    stopping_.store(false);
    const auto fail = [&](const char* step, int code)
    {
        error = std::string(step) + ": " + snd_strerror(code);
        stop();
        return false;
    };

    const HwParams params = makeHwParams();
    Setup setup;
    Narrowed narrowed;
    for (const bool plugged : {false, true})
    {
        if (open(opened_, plugged) < 0)
        {
            if (!plugged)
            {
                error = kUnavailableText;
                return false;
            }
            return fail(narrowed.step, narrowed.error); // what the PCM itself refused
        }
        narrowed =
            narrowNative(opened_.pcm, params.get(), wanted.channels, static_cast<unsigned>(wanted.sampleRate),
                         true, options_.framesPerPeriod, setup);
        if (narrowed.error >= 0)
        {
            plugged_.store(plugged);
            break;
        }
        if (!narrowed.refused || plugged || options_.openForTests)
            return fail(narrowed.step, narrowed.error);
        close(opened_);
    }
    int status = 0;
    if ((status = snd_pcm_hw_params(opened_.pcm, params.get())) < 0)
        return fail("hardware parameters", status);
    if ((status = snd_pcm_get_params(opened_.pcm, &setup.buffer, &setup.period)) < 0)
        return fail("hardware parameters", status);

    // Woken by room for a period; started once the buffer holds all the whole periods it can.
    snd_pcm_sw_params_t* software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    if ((status = snd_pcm_sw_params_current(opened_.pcm, software)) < 0 ||
        (status = snd_pcm_sw_params_set_avail_min(opened_.pcm, software, setup.period)) < 0 ||
        (status = snd_pcm_sw_params_set_start_threshold(opened_.pcm, software,
                                                        setup.buffer / setup.period * setup.period)) < 0 ||
        (status = snd_pcm_sw_params(opened_.pcm, software)) < 0)
        return fail("software parameters", status);

    const int pcmPolls = snd_pcm_poll_descriptors_count(opened_.pcm);
    if (pcmPolls < 0)
        return fail("poll descriptors", pcmPolls);
    pcmPollCount_ = static_cast<uint32_t>(pcmPolls);
    pollFds_.assign(pcmPollCount_ + 1, pollfd{});
    if ((status = snd_pcm_poll_descriptors(opened_.pcm, pollFds_.data(), pcmPollCount_)) < 0)
        return fail("poll descriptors", status);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0)
        return fail("wake-up descriptor", -errno);
    pollFds_.back() = pollfd{wake_, POLLIN, 0};

    source_ = &source;
    channels_ = wanted.channels;
    framesPerCall_ = static_cast<uint32_t>(setup.period);
    period_.store(framesPerCall_);
    buffer_.store(static_cast<uint32_t>(setup.buffer));
    rate_ = static_cast<double>(setup.rate);
    writer_ = setup.writer;
    bytesPerSample_ = writer_.bytesPerSample();
    planes_.assign(channels_, std::vector<float>(framesPerCall_, 0.0f));
    planePointers_.clear();
    for (auto& plane : planes_)
        planePointers_.push_back(plane.data());
    converted_.assign(static_cast<std::size_t>(framesPerCall_) * channels_ * bytesPerSample_, 0);
    writePointers_.assign(channels_, nullptr);
    try
    {
        thread_ = std::thread([this] { run(); });
    }
    catch (const std::system_error& failure)
    {
        return fail("render thread", -failure.code().value());
    }
    return true;
}

void AlsaOutput::stop()
{
    if (thread_.joinable())
    {
        stopping_.store(true, std::memory_order_release);
        signalEventFd(wake_);
        thread_.join();
    }
    if (opened_.pcm)
        snd_pcm_drop(opened_.pcm);
    close(opened_);
    if (wake_ >= 0)
        ::close(wake_);
    wake_ = -1;
    source_ = nullptr;
}

// The render thread: one period rendered whenever the PCM has room for it and the schedule lets it
// be (see the top of AlsaOutput.h), written (in parts when the PCM takes less), until a stop or a
// loss.
void AlsaOutput::run() noexcept
{
    using Clock = std::chrono::steady_clock;
    requestRealtimePriority();
    snd_pcm_t* const pcm = opened_.pcm;
    const int64_t period = framesPerCall_;
    const int64_t buffer = buffer_.load();
    // The schedule: `anchorFrames` frames are due at `anchor`, the rest at the rate after it.
    Clock::time_point anchor = Clock::now();
    int64_t anchorFrames = 0;
    int64_t rendered = 0;
    bool waitedForRoom = false;
    uint32_t pending = 0; // frames of the rendered period not written yet
    uint32_t offset = 0;
    while (!stopping_.load(std::memory_order_acquire))
    {
        if (pending == 0)
        {
            const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
            if (room < 0)
            {
                if (!mend(room))
                    break;
                continue;
            }
            if (room < period)
            {
                // The PCM holds more than a buffer less a period: room comes by its own clock.
                waitedForRoom = true;
                if (!waitForRoom())
                    break;
                continue;
            }
            // The next period may end one buffer ahead of the schedule, no further.
            const int64_t dueFrames = rendered + period - buffer;
            const Clock::time_point now = Clock::now();
            if (waitedForRoom)
            {
                // The PCM granted room by its own clock: this period is due now.
                waitedForRoom = false;
                if (dueFrames > anchorFrames + std::chrono::duration<double>(now - anchor).count() * rate_)
                {
                    anchor = now;
                    anchorFrames = dueFrames;
                }
            }
            const auto due =
                anchor + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(dueFrames - anchorFrames) / rate_));
            if (now < due)
            {
                if (!sleepFor(due - now))
                    break;
                continue;
            }
            renderPeriod();
            rendered += period;
            pending = framesPerCall_;
            offset = 0;
        }
        snd_pcm_sframes_t written = 0;
        if (writer_.interleaved())
            written = snd_pcm_writei(
                pcm, converted_.data() + static_cast<std::size_t>(offset) * channels_ * bytesPerSample_,
                pending);
        else
        {
            for (uint32_t channel = 0; channel < channels_; ++channel)
                writePointers_[channel] =
                    converted_.data() +
                    (static_cast<std::size_t>(channel) * framesPerCall_ + offset) * bytesPerSample_;
            written = snd_pcm_writen(pcm, writePointers_.data(), pending);
        }
        if (written == -EAGAIN)
        {
            // Not the PCM's clock speaking: its room said it would take the period.
            if (!waitForRoom())
                break;
            continue;
        }
        if (written < 0)
        {
            if (!mend(written))
                break;
            continue;
        }
        offset += static_cast<uint32_t>(written);
        pending -= static_cast<uint32_t>(written);
    }
}

// Waits (with a timeout) until the PCM reports an event or the stop wakes the thread; then looks at
// the PCM's state. False once the output is lost.
bool AlsaOutput::waitForRoom() noexcept
{
    snd_pcm_t* const pcm = opened_.pcm;
    for (auto& descriptor : pollFds_)
        descriptor.revents = 0;
    const int ready = ::poll(pollFds_.data(), pollFds_.size(), kPollTimeoutMs);
    if (ready < 0)
    {
        if (errno == EINTR)
            return true;
        lost_.store(true);
        return false;
    }
    if (pollFds_.back().revents != 0)
        return true; // the stop's
    unsigned short events = 0;
    if (ready > 0)
        if (const int error = snd_pcm_poll_descriptors_revents(pcm, pollFds_.data(), pcmPollCount_, &events);
            error < 0)
            return mend(error);
    switch (snd_pcm_state(pcm))
    {
    case SND_PCM_STATE_XRUN:
        return mend(-EPIPE);
    case SND_PCM_STATE_SUSPENDED:
        return mend(-ESTRPIPE);
    case SND_PCM_STATE_PREPARED:
    case SND_PCM_STATE_RUNNING:
        if ((events & (POLLERR | POLLNVAL | POLLHUP)) == 0)
            return true;
        break;
    default: // disconnected, or no longer set up
        break;
    }
    lost_.store(true);
    return false;
}

// Sleeps until the schedule's next period is due (at most the poll timeout; the stop cuts it
// short), on the wake-up descriptor alone. False once the output is lost.
bool AlsaOutput::sleepFor(std::chrono::nanoseconds duration) noexcept
{
    duration = std::min<std::chrono::nanoseconds>(duration, std::chrono::milliseconds(kPollTimeoutMs));
    const timespec timeout{static_cast<time_t>(duration.count() / 1000000000),
                           static_cast<long>(duration.count() % 1000000000)};
    pollfd& wake = pollFds_.back();
    wake.revents = 0;
    if (::ppoll(&wake, 1, &timeout, nullptr) < 0 && errno != EINTR)
    {
        lost_.store(true);
        return false;
    }
    return true;
}

// Recovers from an error the PCM reported: an underrun (prepared again, counted), a suspend
// (resumed, or prepared again). False, and the output lost, for anything else.
bool AlsaOutput::mend(long error) noexcept
{
    snd_pcm_t* const pcm = opened_.pcm;
    switch (error)
    {
    case -EINTR:
    case -EAGAIN:
        return true;
    case -EPIPE:
        underruns_.fetch_add(1, std::memory_order_relaxed);
        if (snd_pcm_prepare(pcm) >= 0)
            return true;
        break;
    case -ESTRPIPE:
    {
        const int resumed = snd_pcm_resume(pcm);
        if (resumed == -EAGAIN)
        {
            // Still suspended: asked again after a short wait (a stop cuts it short).
            ::poll(&pollFds_.back(), 1, kResumeWaitMs);
            return true;
        }
        if (resumed >= 0 || snd_pcm_prepare(pcm) >= 0)
            return true;
        break;
    }
    default:
        break;
    }
    lost_.store(true);
    return false;
}

void AlsaOutput::renderPeriod() noexcept
{
    source_->render(framesPerCall_, planePointers_.data(), channels_);
    frames_.fetch_add(framesPerCall_, std::memory_order_relaxed);
    writer_.write(planePointers_.data(), channels_, framesPerCall_, converted_.data());
}

} // namespace platform::output
