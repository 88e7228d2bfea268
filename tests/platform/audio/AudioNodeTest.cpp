/*
 * Checks AVAudioTime's text and how an AVAudioUnit node answers from the AUAudioUnit it wraps. Bus
 * counts, formats and names come from the unit's bus arrays, and latency comes from the unit's
 * override. A node over a null unit answers with zeros and absent values. The last test covers a
 * node that outlives the engine it was attached to: it is left with no engine and can be attached
 * to a second one.
 */
#include "platform/audio/AUAudioUnit.h"
#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioTime.h"
#include "platform/audio/AVAudioUnit.h"

#include <gtest/gtest.h>

using namespace platform;

namespace
{

// A unit with a named input bus, an unnamed output bus and a latency of its own.
class NodeTestUnit : public AUAudioUnit
{
public:
    // new is used because the constructor is private, which make_shared cannot call.
    static std::shared_ptr<NodeTestUnit> create()
    {
        auto unit = std::shared_ptr<NodeTestUnit>(new NodeTestUnit());
        unit->initBase({fourcc("aufx"), fourcc("node"), fourcc("Yoxt"), 0, 0}, 0, nullptr);
        return unit;
    }
    std::shared_ptr<AUAudioUnitBusArray> inputBusses() const override { return inputs_; }
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() const override { return outputs_; }
    double latency() const override { return 0.03; }

private:
    // Member initialisers run before the constructor body, so inputs_ already holds its one bus
    // when that bus is named here.
    NodeTestUnit() { inputs_->busses()[0]->setName("Side In"); }
    std::shared_ptr<AUAudioUnitBusArray> inputs_ = AUAudioUnitBusArray::make(
        AUAudioUnitBusType::input, {AUAudioUnitBus::make(AVAudioFormat(44100.0, 2))});
    std::shared_ptr<AUAudioUnitBusArray> outputs_ = AUAudioUnitBusArray::make(
        AUAudioUnitBusType::output, {AUAudioUnitBus::make(AVAudioFormat(44100.0, 2))});
};

} // namespace

TEST(AVAudioTime, DescribesWhichOfItsTimesAreValid)
{
    const AVAudioTime host(0);
    EXPECT_TRUE(host.isHostTimeValid());
    EXPECT_FALSE(host.isSampleTimeValid());
    // A time built from a host time alone has no sample time. The description writes "none" for
    // whichever of the two times is invalid.
    EXPECT_EQ(host.description(), "<AVAudioTime: host time 0, sample time none>");
    const AVAudioTime sample(512, 44100.0);
    EXPECT_FALSE(sample.isHostTimeValid());
    EXPECT_EQ(sample.sampleTime(), 512);
    EXPECT_EQ(sample.sampleRate(), 44100.0);
    EXPECT_EQ(sample.description(), "<AVAudioTime: host time none, sample time 512 at 44100 Hz>");
}

TEST(AVAudioUnit, AnswersTheNodesQuestionsWithItsUnitsBussesAndLatency)
{
    const auto unit = NodeTestUnit::create();
    const auto node = std::make_shared<AVAudioUnit>(unit);
    EXPECT_EQ(node->auAudioUnit(), unit);
    EXPECT_EQ(node->audioUnit(), nullptr) << "the unit offers no parameter handle";
    EXPECT_FALSE(node->lastRenderTime()) << "never rendered";
    EXPECT_EQ(node->latency(), 0.03);
    EXPECT_EQ(node->outputPresentationLatency(), 0.0);
    EXPECT_EQ(node->numberOfInputs(), 1u);
    EXPECT_EQ(node->numberOfOutputs(), 1u);
    EXPECT_EQ(node->inputFormatForBus(0), AVAudioFormat(44100.0, 2));
    // An input bus index past the unit's single input gives an empty optional. Output bus 0 has no
    // name because only the input bus was named, and index 5 does not exist.
    EXPECT_FALSE(node->inputFormatForBus(1));
    EXPECT_EQ(node->nameForInputBus(0), "Side In");
    EXPECT_FALSE(node->nameForOutputBus(0));
    EXPECT_FALSE(node->nameForOutputBus(5));
    EXPECT_EQ(node->audioComponentDescription().componentSubType, fourcc("node"));
    EXPECT_FALSE(node->name()) << "made without the registry";
    EXPECT_NE(node->description().find("'aufx' 'node' 'Yoxt'"), std::string::npos) << node->description();

    // A node over a null unit reports zero busses, zero latency and no formats.
    const AVAudioUnit empty(nullptr);
    EXPECT_EQ(empty.numberOfInputs(), 0u);
    EXPECT_EQ(empty.latency(), 0.0);
    EXPECT_FALSE(empty.outputFormatForBus(0));
}

TEST(AVAudioEngine, ANodeOutlivesItsEngineAndCanBeAttachedAgain)
{
    const auto node = std::make_shared<AVAudioUnit>(NodeTestUnit::create());
    {
        const auto first = AVAudioEngine::make();
        ASSERT_TRUE(first->attachNode(node));
    }
    // Destroying the first engine leaves the node with a null engine link, and the node then
    // attaches to the second engine.
    EXPECT_EQ(node->engine(), nullptr);
    const auto second = AVAudioEngine::make();
    EXPECT_TRUE(second->attachNode(node));
    EXPECT_EQ(node->engine(), second);
}
