/*
 * Checks the AUAudioUnit base through TestUnit, a minimal subclass whose factory returns null when
 * initBase refuses and whose allocation hook can be made to fail. initBase succeeds once per
 * object. allocateRenderResources calls the subclass hook and records whether it succeeded.
 * renderBlock builds the subclass's internal render block once per successful allocation. Other
 * tests cover stored properties and host callbacks, the status codes of AudioUnitSetParameter and
 * AudioUnitGetParameter through OneParameter, bus arrays, and format descriptions.
 */
#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AUAudioUnitBusArray.h"
#include "platform/audio/AudioUnitParameterHandle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace platform;

namespace
{

// The type, subtype and manufacturer codes are all nonzero, which initBase requires; flags and
// mask are 0.
constexpr AudioComponentDescription kEffect{fourcc("aufx"), fourcc("tst1"), fourcc("Yoxt"), 0, 0};

// The smallest subclass: a factory that drops the object when the base refuses it, an allocation
// that can be told to fail, and a render callback that counts how often it was built.
class TestUnit : public AUAudioUnit
{
public:
    static std::shared_ptr<TestUnit> create(const AudioComponentDescription& description,
                                            AudioComponentInstantiationOptions options = 0,
                                            AudioUnitError* error = nullptr)
    {
        // Only the factory can build a TestUnit. When initBase refuses, the sole owner is dropped
        // here, so the caller gets null rather than a half-made unit.
        auto unit = std::shared_ptr<TestUnit>(new TestUnit());
        if (!unit->initBase(description, options, error))
            return nullptr;
        return unit;
    }

    // Runs initBase again on an object that is already initialised, a call the base must refuse.
    bool initAgain(AudioUnitError* error) { return initBase(kEffect, 0, error); }

    // failAllocation steers the allocation hook, and the counters show how often each hook ran.
    bool failAllocation = false;
    int allocations = 0;
    int deallocations = 0;
    int renderBlocksBuilt = 0;

protected:
    bool internalAllocateRenderResources(AudioUnitError* error) override
    {
        ++allocations;
        // The error is written only if the caller passed a pointer, but the failure is reported
        // through the return value either way.
        if (failAllocation && error)
            *error = AudioUnitError{kAudioUnitErr_FormatNotSupported, "formats differ"};
        return !failAllocation;
    }
    void internalDeallocateRenderResources() override { ++deallocations; }
    AUInternalRenderBlock internalRenderBlock() override
    {
        // Each callback captures its build number and returns it as its status, so a render call
        // shows which build is in use.
        const int built = ++renderBlocksBuilt;
        return [built](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount, NSInteger,
                       AudioBufferList*, const AURenderEvent*, const AURenderPullInputBlock&)
        { return built; };
    }

private:
    TestUnit() = default;
};

// Calls the block with empty arguments: no flags, zero frames, bus 0, no events and an absent pull
// block. TestUnit's callback ignores all of them and returns its build number.
AUAudioUnitStatus callRender(const AUInternalRenderBlock& block)
{
    AudioTimeStamp time;
    AudioBufferList list;
    return block(nullptr, &time, 0, 0, &list, nullptr, AURenderPullInputBlock());
}

// A parameter interface of one global parameter, id 0, that refuses non-finite values.
class OneParameter : public AudioUnitParameterHandle
{
public:
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue v, uint32_t) override
    {
        // A non-global scope or an element other than 0 gives a nonzero status, which is returned
        // before the id or value is examined. This order decides which error a call that is wrong
        // in several ways gets.
        if (const OSStatus status = checkGlobalElementZero(scope, element))
            return status;
        if (id != 0)
            return kAudioUnitErr_InvalidParameter;
        // Non-finite values are refused before the store, so value keeps its last accepted
        // setting.
        if (!std::isfinite(v))
            return kAudio_ParamError;
        value = v;
        return noErr;
    }
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* out) const override
    {
        if (const OSStatus status = checkGlobalElementZero(scope, element))
            return status;
        if (id != 0)
            return kAudioUnitErr_InvalidParameter;
        *out = value;
        return noErr;
    }
    // Starting at 0.5 lets the first successful set, to 0.25, be told apart from the start value.
    AudioUnitParameterValue value = 0.5f;
};

} // namespace

TEST(AUAudioUnit, InitialisationNeedsAConcreteComponentAndHappensOnce)
{
    struct Case
    {
        AudioComponentDescription description;
        bool made;
    };
    // Zeroing any one of the three identifying codes makes initBase fail, and the factory then
    // returns null. Only the full description is accepted.
    const Case cases[] = {
        {kEffect, true},
        {{0, fourcc("tst1"), fourcc("Yoxt"), 0, 0}, false},
        {{fourcc("aufx"), 0, fourcc("Yoxt"), 0, 0}, false},
        {{fourcc("aufx"), fourcc("tst1"), 0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        AudioUnitError error;
        const auto unit = TestUnit::create(c.description, 0, &error);
        EXPECT_EQ(unit != nullptr, c.made) << c.description.description();
        // The error is constructed fresh each round. Success leaves the code at noErr with an
        // empty message, and failure gives FailedInitialization with a message.
        EXPECT_EQ(error.code, c.made ? noErr : kAudioUnitErr_FailedInitialization);
        EXPECT_EQ(error.message.empty(), c.made);
    }

    const auto unit = TestUnit::create(kEffect, kAudioComponentInstantiation_LoadInProcess);
    EXPECT_EQ(unit->componentDescription(), kEffect);
    EXPECT_EQ(unit->instantiationOptions(), kAudioComponentInstantiation_LoadInProcess);
    AudioUnitError error;
    // A second initBase on a live unit fails instead of replacing the description it already has.
    EXPECT_FALSE(unit->initAgain(&error));
    EXPECT_EQ(error.code, kAudioUnitErr_FailedInitialization);
}

TEST(AUAudioUnit, AnswersTheDefaultsOfAPlainEffect)
{
    const auto unit = TestUnit::create(kEffect);
    // A new unit reports 4096 as its maximum frame count.
    EXPECT_EQ(unit->maximumFramesToRender(), 4096u);
    EXPECT_FALSE(unit->shouldBypassEffect());
    EXPECT_FALSE(unit->renderResourcesAllocated());
    EXPECT_EQ(unit->latency(), 0.0);
    EXPECT_EQ(unit->tailTime(), 0.0);
    ASSERT_NE(unit->inputBusses(), nullptr);
    // With no override, the base supplies empty bus arrays of the right type rather than null.
    EXPECT_EQ(unit->inputBusses()->count(), 0u);
    EXPECT_EQ(unit->inputBusses()->busType(), AUAudioUnitBusType::input);
    EXPECT_EQ(unit->outputBusses()->busType(), AUAudioUnitBusType::output);
    EXPECT_EQ(unit->parameterTree(), nullptr);
    EXPECT_EQ(unit->parameterHandle(), nullptr);
    EXPECT_EQ(unit->currentPreset(), nullptr);
    EXPECT_FALSE(unit->factoryPresets());
    EXPECT_TRUE(unit->userPresets().empty());
    EXPECT_FALSE(unit->supportsUserPresets());
    EXPECT_FALSE(unit->fullState());
    AudioUnitError error;
    // With no presets supported, asking for a preset's state fails with InvalidParameter.
    EXPECT_FALSE(unit->presetStateFor(AUAudioUnitPreset(0, "x"), &error));
    EXPECT_EQ(error.code, kAudioUnitErr_InvalidParameter);
    EXPECT_FALSE(unit->channelCapabilities());
    EXPECT_FALSE(unit->channelMap());
    EXPECT_FALSE(unit->canProcessInPlace());
    // The answer follows the component type: 'aumf' gives true and 'aufx' gives false.
    EXPECT_FALSE(unit->isMusicDeviceOrEffect()) << "'aufx' is a plain effect";
    EXPECT_TRUE(
        TestUnit::create({fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 0, 0})->isMusicDeviceOrEffect());
    EXPECT_TRUE(unit->MIDIOutputNames().empty());
    EXPECT_EQ(unit->virtualMIDICableCount(), 0);
    EXPECT_FALSE(unit->supportsMPE());
    EXPECT_FALSE(unit->providesUserInterface());
    EXPECT_TRUE(unit->parametersForOverviewWithCount(1).empty());
    // With no override, every offered view configuration is accepted, giving indexes 0 and 1 for
    // the two sizes.
    EXPECT_EQ(unit->supportedViewConfigurations({{400, 300, false}, {800, 600, true}}), (NSIndexSet{0, 1}));
    EXPECT_EQ(indexSetDescription({}), "NSIndexSet(count: 0, indexes:)");
    EXPECT_FALSE(unit->componentName());
    EXPECT_FALSE(unit->audioUnitName());
    EXPECT_FALSE(unit->audioUnitShortName());
    EXPECT_FALSE(unit->manufacturerName());
    EXPECT_EQ(unit->component(), nullptr);
    // The description ends with the three codes followed by "none" where no component name has
    // been set.
    EXPECT_EQ(unit->description().find("'aufx' 'tst1' 'Yoxt', none>") != std::string::npos, true)
        << unit->description();
}

TEST(AUAudioUnit, KeepsWhatIsAssignedAndTheMaximumFrameCountUnclamped)
{
    const auto unit = TestUnit::create(kEffect);
    // setMaximumFramesToRender stores its argument without clamping, so even 0 is kept.
    unit->setMaximumFramesToRender(8192);
    EXPECT_EQ(unit->maximumFramesToRender(), 8192u);
    unit->setMaximumFramesToRender(0);
    EXPECT_EQ(unit->maximumFramesToRender(), 0u);
    unit->setShouldBypassEffect(true);
    EXPECT_TRUE(unit->shouldBypassEffect());
    unit->setContextName("running in distribution host");
    EXPECT_EQ(unit->contextName(), "running in distribution host");
    unit->setChannelMap(std::vector<NSInteger>{1, 0});
    EXPECT_EQ(unit->channelMap(), (std::vector<NSInteger>{1, 0}));
    unit->setRenderQuality(64);
    unit->setRenderingOffline(true);
    unit->setMIDIOutputBufferSizeHint(512);
    EXPECT_EQ(unit->renderQuality(), 64);
    EXPECT_TRUE(unit->isRenderingOffline());
    EXPECT_EQ(unit->MIDIOutputBufferSizeHint(), 512);
    const auto tree = AUParameterTree::createTree({});
    unit->setParameterTree(tree);
    EXPECT_EQ(unit->parameterTree(), tree);
    const auto preset = AUAudioUnitPreset::make(1, "Gentle");
    unit->setCurrentPreset(preset);
    EXPECT_EQ(unit->currentPreset(), preset);

    // setComponentInfo takes the component pointer, full name, manufacturer name and version. The
    // audio unit name is the part of the full name after the colon and space, and the version is
    // stored as given.
    unit->setComponentInfo({&kEffect, "Yox: Test Unit", "Yox", 0x10203});
    EXPECT_EQ(unit->component(), &kEffect);
    EXPECT_EQ(unit->componentName(), "Yox: Test Unit");
    EXPECT_EQ(unit->audioUnitName(), "Test Unit");
    EXPECT_EQ(unit->manufacturerName(), "Yox");
    EXPECT_EQ(unit->componentVersion(), 0x10203u);
}

TEST(AUAudioUnit, HostCallbacksAreStoredAndClearedByAssigningNone)
{
    const auto unit = TestUnit::create(kEffect);
    EXPECT_FALSE(unit->musicalContextBlock());
    EXPECT_FALSE(unit->transportStateBlock());
    EXPECT_FALSE(unit->scheduleMIDIEventBlock());
    EXPECT_FALSE(unit->MIDIOutputEventBlock());

    const AUHostMusicalContextBlock musical =
        [](double* tempo, double*, NSInteger*, double*, NSInteger*, double*)
    {
        *tempo = 120.0;
        return true;
    };
    const AUHostTransportStateBlock transport = [](AUHostTransportStateFlags*, double*, double*, double*)
    { return false; };
    const AUScheduleMIDIEventBlock schedule = [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {};
    const AUMIDIOutputEventBlock midiOut = [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*)
    { return OSStatus{7}; };
    unit->setMusicalContextBlock(musical);
    unit->setTransportStateBlock(transport);
    unit->setScheduleMIDIEventBlock(schedule);
    unit->setMIDIOutputEventBlock(midiOut);
    // The getters return Blocks that share the assigned callable rather than new wrappers, so
    // sharesCallableWith can test identity.
    EXPECT_TRUE(unit->musicalContextBlock().sharesCallableWith(musical));
    EXPECT_TRUE(unit->transportStateBlock().sharesCallableWith(transport));
    EXPECT_TRUE(unit->scheduleMIDIEventBlock().sharesCallableWith(schedule));
    // Calling through the getters reaches the stored lambdas: the MIDI output block returns 7, and
    // the musical context block writes a tempo of 120.
    EXPECT_EQ(unit->MIDIOutputEventBlock()(0, 0, 0, nullptr), 7);
    double tempo = 0.0;
    EXPECT_TRUE(unit->musicalContextBlock()(&tempo, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(tempo, 120.0);

    // Assigning nullptr clears each callback, after which every getter tests false.
    unit->setMusicalContextBlock(nullptr);
    unit->setTransportStateBlock(nullptr);
    unit->setScheduleMIDIEventBlock(nullptr);
    unit->setMIDIOutputEventBlock(nullptr);
    EXPECT_FALSE(unit->musicalContextBlock());
    EXPECT_FALSE(unit->transportStateBlock());
    EXPECT_FALSE(unit->scheduleMIDIEventBlock());
    EXPECT_FALSE(unit->MIDIOutputEventBlock());
}

TEST(AUAudioUnit, AllocationGoesThroughTheSubclassAndTracksTheAllocatedState)
{
    const auto unit = TestUnit::create(kEffect);
    // When the hook fails, the base passes the subclass's error through unchanged and leaves
    // renderResourcesAllocated false.
    unit->failAllocation = true;
    AudioUnitError error;
    EXPECT_FALSE(unit->allocateRenderResources(&error));
    EXPECT_EQ(error.code, kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(error.message, "formats differ");
    EXPECT_FALSE(unit->renderResourcesAllocated());

    unit->failAllocation = false;
    EXPECT_TRUE(unit->allocateRenderResources());
    EXPECT_TRUE(unit->renderResourcesAllocated());
    unit->deallocateRenderResources();
    EXPECT_FALSE(unit->renderResourcesAllocated());
    // Both allocation attempts, the failed one and the successful one, reached the hook, and the
    // one deallocation reached its hook once.
    EXPECT_EQ(unit->allocations, 2);
    EXPECT_EQ(unit->deallocations, 1);
}

TEST(AUAudioUnit, TheRenderCallbackIsBuiltOncePerAllocation)
{
    const auto unit = TestUnit::create(kEffect);
    ASSERT_TRUE(unit->allocateRenderResources());
    // Two renderBlock calls after one allocation return the same build, 1. A second allocation,
    // with no deallocation in between, builds a new callback, number 2.
    EXPECT_EQ(callRender(unit->renderBlock()), 1);
    EXPECT_EQ(callRender(unit->renderBlock()), 1);
    EXPECT_EQ(unit->renderBlocksBuilt, 1);
    ASSERT_TRUE(unit->allocateRenderResources());
    EXPECT_EQ(callRender(unit->renderBlock()), 2);
    EXPECT_EQ(unit->renderBlocksBuilt, 2);
}

TEST(AudioUnitSetParameter, AnswersEachWrongAddressWithItsStatus)
{
    // The address of a handle object serves as the AudioUnit value passed to the free functions.
    OneParameter unit;
    struct Case
    {
        AudioUnit handle;
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        AudioUnitParameterValue value;
        OSStatus status;
        AudioUnitParameterValue after;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first case stores 0.25, and each later case is refused and must leave 0.25 in place. A
    // null handle fails with ParamError before any handle is reached.
    const Case cases[] = {
        {&unit, 0, kAudioUnitScope_Global, 0, 0.25f, noErr, 0.25f},
        {&unit, 1, kAudioUnitScope_Global, 0, 0.75f, kAudioUnitErr_InvalidParameter, 0.25f},
        {&unit, 0, kAudioUnitScope_Input, 0, 0.75f, kAudioUnitErr_InvalidScope, 0.25f},
        {&unit, 0, kAudioUnitScope_Output, 0, 0.75f, kAudioUnitErr_InvalidScope, 0.25f},
        {&unit, 0, kAudioUnitScope_Global, 1, 0.75f, kAudioUnitErr_InvalidElement, 0.25f},
        {&unit, 0, kAudioUnitScope_Global, 0, nan, kAudio_ParamError, 0.25f},
        {nullptr, 0, kAudioUnitScope_Global, 0, 0.75f, kAudio_ParamError, 0.25f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(AudioUnitSetParameter(c.handle, c.id, c.scope, c.element, c.value, 0), c.status)
            << "id " << c.id << " scope " << c.scope << " element " << c.element;
        EXPECT_EQ(unit.value, c.after);
    }
    EXPECT_EQ(kAudioUnitErr_InvalidParameter, -10878);
    EXPECT_EQ(kAudioUnitErr_InvalidScope, -10866);
    EXPECT_EQ(kAudioUnitErr_InvalidElement, -10877);

    AudioUnitParameterValue read = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(&unit, 0, kAudioUnitScope_Global, 0, &read), noErr);
    EXPECT_EQ(read, 0.25f);
    // OneParameter::getParameter writes through out directly, so the free function's ParamError
    // for a null pointer must come before the handle is called.
    EXPECT_EQ(AudioUnitGetParameter(&unit, 0, kAudioUnitScope_Global, 0, nullptr), kAudio_ParamError);
    EXPECT_EQ(AudioUnitGetParameter(nullptr, 0, kAudioUnitScope_Global, 0, &read), kAudio_ParamError);
}

TEST(AUAudioUnitBusArray, NumbersItsBussesAndGivesThemItsType)
{
    const auto first = AUAudioUnitBus::make(AVAudioFormat(44100.0, 2));
    const auto second = AUAudioUnitBus::make(AVAudioFormat(44100.0, 1));
    // A bus that belongs to no array reports the output type.
    EXPECT_EQ(first->busType(), AUAudioUnitBusType::output) << "a bus in no array";
    // The null entry is dropped, so three entries give a count of 2. second takes index 1 and the
    // array's input type.
    const auto inputs = AUAudioUnitBusArray::make(AUAudioUnitBusType::input, {first, nullptr, second});
    ASSERT_EQ(inputs->count(), 2u);
    EXPECT_EQ((*inputs)[1], second);
    // Subscripting past the end gives null.
    EXPECT_EQ(inputs->objectAtIndexedSubscript(2), nullptr);
    EXPECT_EQ(second->index(), 1);
    EXPECT_EQ(second->busType(), AUAudioUnitBusType::input);
    EXPECT_FALSE(inputs->isCountChangeable());
    EXPECT_EQ(inputs->description(), "AUAudioUnitBusArray(type: input, count: 2)");

    // replaceBusses renumbers the busses: second, now alone, becomes index 0.
    inputs->replaceBusses({second});
    EXPECT_EQ(second->index(), 0);
    EXPECT_EQ(busTypeText(AUAudioUnitBusType::output), "output");
}

TEST(AUAudioUnitBus, KeepsItsNameAndPresentationLatencyAndDescribesItself)
{
    // The description of a fresh bus shows index 0 and the output type, the values a bus in no
    // array reports.
    const auto bus = AUAudioUnitBus::make(AVAudioFormat(44100.0, 2));
    EXPECT_FALSE(bus->name());
    EXPECT_EQ(bus->contextPresentationLatency(), 0.0);
    EXPECT_EQ(bus->description(),
              "AUAudioUnitBus(index: 0, type: output, format: <AVAudioFormat: 2 ch, 44100 Hz, Float32, "
              "deinterleaved>, name: none)");
    bus->setName("Main Out");
    bus->setContextPresentationLatency(0.005);
    EXPECT_EQ(bus->name(), "Main Out");
    EXPECT_EQ(bus->contextPresentationLatency(), 0.005);
}

TEST(AVAudioFormat, DescribesItselfAsAStandardFloatFormatWithItsSettings)
{
    const AVAudioFormat format(48000.0, 2);
    EXPECT_EQ(format.commonFormat(), AVAudioCommonFormat::pcmFormatFloat32);
    EXPECT_EQ(commonFormatText(format.commonFormat()), "pcmFormatFloat32");
    EXPECT_TRUE(format.isStandard());
    EXPECT_FALSE(format.channelLayout());
    // settings maps the format to keyed values. The rate is a real number and the channel count an
    // integer. The bit depth is 32, the float and non-interleaved flags are booleans, and the
    // format ID is 'lpcm'.
    const PlistValue::Dictionary settings = format.settings();
    EXPECT_EQ(*settings.at("AVSampleRateKey").real(), 48000.0);
    EXPECT_EQ(*settings.at("AVNumberOfChannelsKey").integer(), 2);
    EXPECT_EQ(*settings.at("AVLinearPCMBitDepthKey").integer(), 32);
    EXPECT_TRUE(*settings.at("AVLinearPCMIsFloatKey").boolean());
    EXPECT_TRUE(*settings.at("AVLinearPCMIsNonInterleaved").boolean());
    EXPECT_EQ(*settings.at("AVFormatIDKey").integer(), fourcc("lpcm"));
    EXPECT_EQ(format.description(), "<AVAudioFormat: 2 ch, 48000 Hz, Float32, deinterleaved>");
}
