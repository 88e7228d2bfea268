#include "AUEnginePlayer.h"

#include "platform/engine/AVAudioSession.h"
#include "platform/engine/SystemOutputDevice.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/MainQueue.h"

#include <array>
#include <filesystem>
#include <random>
#include <string>

using namespace platform;

namespace
{

// The MIDI output block: captures nothing, never reads past the caller's bytes, never waits.
OSStatus printMidiEvent(AUEventSampleTime sampleTime, uint8_t, NSInteger length, const uint8_t* bytes)
{
    std::array<uint8_t, 3> data{};
    const NSInteger present = bytes && length > 0 ? std::min<NSInteger>(length, 3) : 0;
    for (NSInteger i = 0; i < present; ++i)
        data[static_cast<std::size_t>(i)] = bytes[i];
    dispatchMainAsync(
        [sampleTime, length, data, present]
        {
            if (length != 3)
                printLine("AUEnginePlayer::WARNING: The MIDI data length is not as expected.");
            std::string line =
                "AUEnginePlayer: MIDI event from audio unit at: " + std::to_string(sampleTime) + ", data: ";
            for (NSInteger i = 0; i < present; ++i)
                line += (i ? ", " : "") + std::to_string(data[static_cast<std::size_t>(i)]);
            printLine(line);
        });
    return 0;
}

std::function<int()> uniformDraw()
{
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine] { return std::uniform_int_distribution<int>(1, 80)(*engine); };
}

} // namespace

std::shared_ptr<AUEnginePlayer> AUEnginePlayer::make(Options options)
{
    const auto player = std::shared_ptr<AUEnginePlayer>(new AUEnginePlayer(std::move(options)));
    // The engine's completion thread only hands the news on, through the main queue: the stop runs
    // on the state queue. Neither thread ever holds the player (its end, on whichever thread let it
    // go last, stops the engine and ends the state queue, so joins both); the state queue runs out
    // what it holds before the player's members go, so its work may use the player itself.
    player->engine_->setOutputLostHandler(
        [weak = std::weak_ptr<AUEnginePlayer>(player)]
        {
            dispatchMainAsync(
                [weak]
                {
                    if (const auto self = weak.lock())
                        self->stateChangeQueue_.async([player = self.get()]
                                                      { player->stopAfterOutputLost(); });
                });
        });
    return player;
}

AUEnginePlayer::AUEnginePlayer(Options options)
    : midiOutBlock_(&printMidiEvent), options_(std::move(options)), engine_(AVAudioEngine::make()),
      player_(AVAudioPlayerNode::make())
{
    if (!options_.device)
        options_.device = std::make_shared<SystemOutputDevice>();
    if (!options_.drawFileNumber)
        options_.drawFileNumber = uniformDraw();
    engine_->setOutputDevice(options_.device);
    engine_->attachNode(player_);
}

AUEnginePlayer::~AUEnginePlayer()
{
    engine_->stop();
    player_->stop();
}

std::shared_ptr<AUEnginePlayerDelegate> AUEnginePlayer::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void AUEnginePlayer::setDelegate(std::weak_ptr<AUEnginePlayerDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AVAudioUnit> AUEnginePlayer::activeAVAudioUnit() const
{
    std::lock_guard lock(mutex_);
    return activeAVAudioUnit_;
}

std::shared_ptr<const AVAudioFile> AUEnginePlayer::file() const
{
    std::lock_guard lock(mutex_);
    return file_;
}

std::optional<Url> AUEnginePlayer::fileURL() const
{
    std::lock_guard lock(mutex_);
    return fileURL_;
}

void AUEnginePlayer::postToMain(std::function<void(AUEnginePlayer&)> work)
{
    dispatchMainAsync(
        [weak = weak_from_this(), work = std::move(work)]
        {
            if (const auto self = weak.lock())
                work(*self);
        });
}

void AUEnginePlayer::drainStateQueue()
{
    stateChangeQueue_.sync([] {});
}

// --- choosing and loading a file ----------------------------------------------------------------

void AUEnginePlayer::randomizeFile()
{
    const std::string name = std::to_string(options_.drawFileNumber()) + ".m4a";
    const Bundle bundle = options_.bundle ? *options_.bundle : Bundle::main();
    std::optional<Url> found;
    if (const auto resources = bundle.resourceURL())
    {
        const Url candidate = resources->appendingPathComponent(name);
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate.path(), error))
            found = candidate;
    }
    {
        std::lock_guard lock(mutex_);
        fileURL_ = found;
    }
    if (!found)
    {
        printLine("AUEnginePlayer::ERROR: The audio file '" + name +
                  "' was not found inside the resource folder for the app.");
        return;
    }
    load(found);
    printLine(found->path());
    engine_->prepare();
}

void AUEnginePlayer::load(std::optional<Url> url)
{
    if (!url)
        return;
    loopCount_.store(0);
    printLine("AUEnginePlayer: Audio file at '" + url->path() +
              "' was selected for loading into the player.");
    {
        std::lock_guard lock(mutex_);
        fileURL_ = url;
    }
    // Read once, converted to the rate the graph runs at (the output device's).
    const auto opened = openAtGraphRate(*url);
    if (!opened)
        return;
    {
        std::lock_guard lock(mutex_);
        file_ = opened;
    }
    if (const auto listener = delegate())
        listener->onFileSelect(url->path());

    stateChangeQueue_.sync(
        [&]
        {
            const auto mixer = engine_->mainMixerNode();
            const auto unit = activeAVAudioUnit();
            const bool playing = isPlaying_.load();
            if (playing)
                player_->stop();
            // The passes of the old file, dropped or played, are no longer this file's to count.
            ++generation_;
            engine_->disconnectNodeInput(mixer);
            if (unit)
            {
                printLine("AUEnginePlayer: Player was (temporarily) disconnecting from the main mixer.");
                engine_->disconnectNodeInput(unit);
                printLine("AUEnginePlayer: Audio unit was (temporarily) disconnecting from the player.");
                engine_->connect(player_, unit, std::nullopt);
                printLine(std::to_string(opened->processingFormat().channelCount()));
                printLine("AUEnginePlayer: Audio unit re-connecting to the player.");
                engine_->connect(unit, mixer, std::nullopt);
                printLine("AUEnginePlayer: Audio unit re-connectingto the main mixer.");
            }
            else
            {
                engine_->connect(player_, mixer, opened->processingFormat());
                printLine("AUEnginePlayer: The player was connected to the mainMixerNode.");
            }
            if (playing)
            {
                scheduleEffectLoop(generation_.load(), kGroupsQueued);
                player_->play();
            }
        });
}

double AUEnginePlayer::graphRate()
{
    // The output node's format is the device's as last asked (made at it on first use).
    const auto format = engine_->outputNode()->outputFormatForBus(0);
    return format ? format->sampleRate() : engine_->sampleRate();
}

std::shared_ptr<const AVAudioFile> AUEnginePlayer::openAtGraphRate(const Url& url)
{
    AudioFileError error;
    auto opened = AVAudioFile::open(url, &error, graphRate());
    if (!opened)
        printLine("AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL 'Optional(" +
                  url.absoluteString() + ")'. error: " + error.description + ".");
    return opened;
}

std::shared_ptr<const AVAudioFile> AUEnginePlayer::fileAtGraphRate()
{
    const auto opened = file();
    if (!opened || opened->processingFormat().sampleRate() == graphRate())
        return opened;
    // Read for a rate the output no longer runs at: its samples would play at the wrong speed.
    auto again = openAtGraphRate(opened->url());
    std::lock_guard lock(mutex_);
    if (file_ == opened) // a file loaded meanwhile stays
        file_ = again;
    return file_;
}

// --- the plug-in ----------------------------------------------------------------------------------

void AUEnginePlayer::resetAudioLoop()
{
    if (const auto opened = file())
        engine_->connect(player_, engine_->mainMixerNode(), opened->processingFormat());
    else
        printLine("AUEnginePlayer: ERROR: There is a problem with the audio file processing format.");
}

void AUEnginePlayer::connect(std::shared_ptr<AVAudioUnit> avAudioUnit, std::function<void()> completion)
{
    printLine(avAudioUnit
                  ? "AUEnginePlayer: A new audio unit will be connected."
                  : "AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.");
    stateChangeQueue_.sync(
        [&]
        {
            bool loopResetDue = true;
            const auto mixer = engine_->mainMixerNode();
            if (const auto old = activeAVAudioUnit())
            {
                engine_->disconnectNodeInput(old);
                engine_->disconnectNodeInput(mixer);
                resetAudioLoop();
                loopResetDue = false;
                engine_->detachNode(old);
                printLine("AUEnginePlayer: Audio unit was disconnecting and detaching.");
            }
            {
                std::lock_guard lock(mutex_);
                activeAVAudioUnit_ = avAudioUnit;
            }
            const auto output = engine_->outputNode();
            engine_->connect(mixer, output, output->outputFormatForBus(0));
            const bool playing = isPlaying_.load();
            if (playing)
                player_->pause();
            if (!avAudioUnit)
            {
                if (loopResetDue)
                    resetAudioLoop();
            }
            else
            {
                const auto unit = avAudioUnit->auAudioUnit();
                if (unit && !unit->MIDIOutputNames().empty())
                {
                    printLine(
                        "AUEnginePlayer: The audio unit reports MIDI output names. Assigning a handling "
                        "block.");
                    unit->setMIDIOutputEventBlock(midiOutBlock_);
                }
                engine_->attachNode(avAudioUnit);
                printLine("AUEnginePlayer: Audio unit was attached.");
                engine_->disconnectNodeInput(mixer);
                if (const auto opened = file())
                {
                    engine_->connect(player_, avAudioUnit, opened->processingFormat());
                    printLine("AUEnginePlayer: Audio Unit was connected to the player.");
                    engine_->connect(avAudioUnit, mixer, opened->processingFormat());
                    printLine("AUEnginePlayer: Audio Unit was connected to the main mixer.");
                }
                else
                    printLine(
                        "AUEnginePlayer::ERROR: There was a problem with the file processing format or the "
                        "file is "
                        "nil (yet).");
            }
            if (playing)
                player_->play();
        });
    if (completion)
        completion();
    if (!avAudioUnit)
        printLine("AUEnginePlayer: The audio unit was set to 'nil'.");
}

void AUEnginePlayer::disconnect()
{
    connect(nullptr, [] { printLine("AUEnginePlayer: Performed audio unit disconnection."); });
}

void AUEnginePlayer::finalize()
{
    stop();
    disconnect();
}

// --- session, start and stop ------------------------------------------------------------------------

void AUEnginePlayer::setSessionActive(bool active)
{
    auto& session = AVAudioSession::sharedInstance();
    AudioSessionError error;
    if (!session.setCategory(AVAudioSessionCategory::playback, AVAudioSessionMode::defaultMode, 0, &error) ||
        !session.setActive(active, &error))
    {
        printLine(std::string("AUEnginePlayer::ERROR: Could not set audio session active ") +
                  (active ? "true" : "false") + ". system error: " + error.description + ".");
        return;
    }
    printLine("AUEnginePlayer: Audio session was set active.");
}

void AUEnginePlayer::start()
{
    // The device is asked again on every start (a sound server may have started, stopped or changed
    // its rate since): the loop drawn next is read at the rate the graph runs at now.
    stateChangeQueue_.sync(
        [&]
        {
            if (!isPlaying_.load())
                engine_->refreshOutputFormat();
        });
    randomizeFile();
    bool started = false;
    stateChangeQueue_.sync(
        [&]
        {
            if (!isPlaying_.load())
                started = startPlayingInternal();
        });
    if (started)
        postToMain(
            [](AUEnginePlayer& self)
            {
                printLine("AUEnginePlayer: Audio engine starting.");
                if (const auto listener = self.delegate())
                    listener->onPlayerStateChanged(true);
            });
}

bool AUEnginePlayer::startPlayingInternal()
{
    setSessionActive(true);
    // The device was asked at this start, so the groups cover the largest call it answered; a file
    // kept from before (no new one could be read) is read again there at the graph's rate, should
    // the device have left the rate it was read for.
    scheduleEffectLoop(++generation_, kGroupsQueued);
    const auto output = engine_->outputNode();
    engine_->connect(engine_->mainMixerNode(), output, output->outputFormatForBus(0));
    std::string error;
    if (!engine_->start(&error))
    {
        isPlaying_.store(false);
        printLine("AUEnginePlayer::ERROR: Could not start audio engine. error: " + error + ".");
        // Nothing plays: the passes scheduled above are dropped and the session let go.
        player_->stop();
        setSessionActive(false);
        return false;
    }
    player_->play();
    isPlaying_.store(true);
    return true;
}

void AUEnginePlayer::stop()
{
    bool stopped = false;
    stateChangeQueue_.sync(
        [&]
        {
            if (isPlaying_.load())
            {
                stopPlayingInternal();
                stopped = true;
            }
        });
    if (stopped)
        postStopped();
}

void AUEnginePlayer::postStopped()
{
    postToMain(
        [](AUEnginePlayer& self)
        {
            printLine("AUEnginePlayer: Audio engine stopping.");
            if (const auto listener = self.delegate())
                listener->onPlayerStateChanged(false);
        });
}

void AUEnginePlayer::stopPlayingInternal()
{
    player_->stop();
    engine_->stop();
    isPlaying_.store(false);
    setSessionActive(false);
}

void AUEnginePlayer::stopAfterOutputLost()
{
    // Only the run whose output went away stops (a new start since asks its device afresh).
    if (!isPlaying_.load() || !engine_->outputLost())
        return;
    stopPlayingInternal();
    postStopped();
}

bool AUEnginePlayer::toggle()
{
    if (!isPlaying_.load())
        start();
    else
        stop();
    return isPlaying_.load();
}

// --- the loop ---------------------------------------------------------------------------------------

int64_t AUEnginePlayer::shortestScheduledGroup() const
{
    const auto device = engine_->outputDevice();
    return std::max<int64_t>(kShortestScheduledPass, device ? int64_t{device->largestCall()} : 0);
}

void AUEnginePlayer::scheduleEffectLoop(uint64_t generation, int count)
{
    // Never a file read for another rate than the graph's (a no-op but at the first schedule of a
    // start or load: the rate changes only while stopped).
    const auto opened = fileAtGraphRate();
    if (!opened)
    {
        printLine("AUEnginePlayer::ERROR: `file` parameter must not be nil.");
        return;
    }
    // A loop shorter than the device's largest call: as many passes in one group as reach it.
    const int64_t length = std::max<int64_t>(opened->length(), 1);
    const auto passes = static_cast<uint32_t>((shortestScheduledGroup() + length - 1) / length);
    // The completion runs on the engine's completion thread or inside the node's stop. It never
    // holds the player (so the player never ends on those threads): while the player lives, those
    // threads are within its life (its end stops the engine and the node first, and the state
    // queue runs out before the other members go); once its end has begun, it does nothing.
    for (int scheduled = 0; scheduled < count; ++scheduled)
        player_->scheduleFile(
            opened, std::nullopt,
            [this, alive = weak_from_this(), generation, passes]
            {
                if (!alive.expired())
                    stateChangeQueue_.async([this, generation, passes]
                                            { passCompleted(generation, passes); });
            },
            passes);
}

void AUEnginePlayer::passCompleted(uint64_t generation, uint32_t passes)
{
    // A pass of an earlier start or file (its completion came late, or its stop ran it) schedules
    // and counts nothing. Otherwise the pass queued behind this one is playing now, and one more is
    // queued behind it.
    if (!isPlaying_.load() || generation != generation_.load())
        return;
    postToMain([generation, passes](AUEnginePlayer& self) { self.countLoop(generation, passes); });
    scheduleEffectLoop(generation, 1);
}

void AUEnginePlayer::countLoop(uint64_t generation, uint32_t passes)
{
    // A file loaded since this pass was posted has its own count.
    if (generation != generation_.load())
        return;
    if (const auto listener = delegate())
        listener->onLoop(loopCount_.load());
    const int64_t count = loopCount_ += passes;
    if (const auto url = fileURL())
        printLine("AUEnginePlayer: Current audio file '" + url->path() +
                  "' looped: " + std::to_string(count) + ".");
}
