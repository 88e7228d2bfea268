// The limiter wrapper's diagnostics dump: its lines, their order and their labels.

#include "unit/AUPeakLimiter.h"

#include "RecordingEffectUnit.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

const std::string kHeader =
    "\nAUPeakLimiter::nodeDiagnostics(): ---------------------------------------------\n";

const std::vector<std::string> kUnitLabels{
    " -- unit all parameter values: ",
    " -- unit name: ",
    " -- unit short name: ",
    " -- unit can process inplace: ",
    " -- unit channel capabilities: ",
    " -- unit channel map: ",
    " -- unit component: ",
    " -- unit component description: ",
    " -- unit component name: ",
    " -- unit component version: ",
    " -- unit context name: ",
    " -- unit current preset: ",
    " -- unit .factory presets: ",
    " -- unit input busses: ",
    " -- unit input bus count: ",
    " -- unit input bus type: ",
    " -- unit music device: ",
    " -- unit rendering offline: ",
    " -- unit latency: ",
    " -- unit manufacturer name: ",
    " -- unit max. frames to render: ",
    " -- unit midi buffer size: ",
    " -- unit midi output event block: ",
    " -- unit midi output names:",
    " -- unit musical context block: ",
    " -- unit output busses: ",
    " -- unit output bus count: ",
    " -- unit output bus type: ",
    " -- unit parameters for overview: ",
    " -- unit parameter tree: ",
    " -- unit provides user interface: ",
    " -- unit render quality: ",
    " -- unit resources allocated: ",
    " -- unit should bypass effect: ",
    " -- unit supported view configurations: ",
    " -- unit suppoerts MPE: ",
    " -- unit supports user presets: ",
    " -- unit tail time: ",
    " -- unit transport state block: ",
    " -- unit user presets: ",
    " -- unit midi cable count: ",
};

const std::vector<std::string> kBusLabels{
    " type: ",
    " representation latency: ",
    " format: ",
    " format channel count: ",
    " format common format: ",
    " format channel layout: ",
    " format interleaved: ",
    " format standard: ",
    " format samplerate: ",
    " format settings: ",
    " index: ",
    " enabled: ",
    " max. channel count: ",
    " name: ",
    " should allocate buffer: ",
};

std::vector<std::string> busLabels(int index)
{
    std::vector<std::string> labels;
    for (const std::string& label : kBusLabels)
        labels.push_back(" --- bus " + std::to_string(index) + label);
    return labels;
}

// The unit report's labels with the bus blocks where they belong.
std::vector<std::string> unitLabels(int inputs, int outputs)
{
    std::vector<std::string> labels;
    for (size_t line = 0; line < kUnitLabels.size(); ++line)
    {
        labels.push_back(kUnitLabels[line]);
        for (int i = 0; line == 15 && i < inputs; ++i)
            for (const std::string& label : busLabels(i))
                labels.push_back(label);
        for (int i = 0; line == 27 && i < outputs; ++i)
            for (const std::string& label : busLabels(i))
                labels.push_back(label);
    }
    return labels;
}

// Splits printed text into the lines each queued item printed ("\n" ends every item; the header's
// own newlines make it one item of three lines).
std::vector<std::string> items(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size())
    {
        if (text.compare(start, kHeader.size() + 1, kHeader + "\n") == 0)
        {
            result.push_back(kHeader);
            start += kHeader.size() + 1;
            continue;
        }
        const size_t end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

void expectLabels(const std::vector<std::string>& lines, const std::vector<std::string>& labels)
{
    ASSERT_EQ(lines.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(lines[i].rfind(labels[i], 0), 0u) << "line " << i << ": " << lines[i];
}

class Diagnostics : public ::testing::Test
{
protected:
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
};

TEST_F(Diagnostics, RunPrintsProgressDirectlyAndQueuesTheNodeReportInOrder)
{
    AUPeakLimiter limiter;
    console.clear();
    limiter.run();
    EXPECT_EQ(console.text(), "CREATING AVAUDIO ENGINE ..\nATTACHING EFFECT ..\nDETACHING EFFECT ..\n");
    const auto engine = limiter.engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->attachedNodes().empty()) << "detached again";

    console.clear();
    EXPECT_EQ(clock.drain(), 84u) << "9 node lines, 2 per node bus, 41 unit lines, 15 per unit bus";
    const std::vector<std::string> lines = items(console.text());

    std::vector<std::string> labels{kHeader, " - node name: ", " - node unit: "};
    for (const std::string& label : unitLabels(1, 1))
        labels.push_back(label);
    for (const char* label :
         {" - node last render time: ", " - node latency: ", " - node number of inputs: 1",
          " - node input bus 0 format: ", " - node input bus 0 name: ", " - node number of outputs: 1",
          " - node output bus 0 format: ", " - node output bus 0 name: ",
          " - node output presentation latency: "})
        labels.push_back(label);
    labels.push_back(kHeader);
    expectLabels(lines, labels);

    // A second run makes a new engine and prints the header twice again.
    limiter.run();
    EXPECT_NE(limiter.engine(), engine);
    console.clear();
    clock.drain();
    const std::vector<std::string> second = items(console.text());
    EXPECT_EQ(std::count(second.begin(), second.end(), kHeader), 2);
}

TEST_F(Diagnostics, AUnitWithoutBussesOrShortNamePrintsCountsAndNone)
{
    yoxtest::RecordingEffectUnit::registerOnce();
    AUPeakLimiter limiter(platform::AVAudioUnitEffect::make(yoxtest::RecordingEffectUnit::kDescription));
    console.clear();
    limiter.unitDiagnostics(*limiter.auAudioUnit());
    clock.drain();
    const std::vector<std::string> lines = items(console.text());
    expectLabels(lines, unitLabels(0, 0));
    EXPECT_EQ(lines[2], " -- unit short name: none");
    EXPECT_EQ(lines[14], " -- unit input bus count: 0");
    EXPECT_EQ(lines[15], " -- unit input bus type: input");
    EXPECT_EQ(lines[23].rfind(" -- unit midi output names:[", 0), 0u) << "no space after the colon";
}

TEST_F(Diagnostics, WithoutAHandleRunOnlySaysSo)
{
    yoxtest::RecordingEffectUnit::registerOnce();
    AUPeakLimiter limiter(platform::AVAudioUnitEffect::make(yoxtest::RecordingEffectUnit::kDescription,
                                                            platform::AVAudioUnitEffect::WithoutHandle{}));
    console.clear();
    limiter.run();
    EXPECT_EQ(console.text(), "ERROR: Unit (peak limiter) not initialized.\n");
    EXPECT_EQ(limiter.engine(), nullptr);
    EXPECT_EQ(clock.drain(), 0u);
}

} // namespace
