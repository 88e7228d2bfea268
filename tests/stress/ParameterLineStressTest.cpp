// The kernel's parameter lines of render-thread events: posted to the unit's render log without
// the heap, printed by the next drain in the order the events came, none lost while the log has
// room; a burst larger than the log prints the log's worth, in order, and loses only the rest.

#include "StressFixture.h"

#include "platform/audio/RenderLog.h"

#include <cstdio>
#include <vector>

namespace
{

using namespace platform;

std::vector<std::string> parameterLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line.rfind("unit received parameter : ", 0) == 0)
            lines.push_back(line);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string lineFor(AUParameterAddress address, float value)
{
    char line[128];
    std::snprintf(line, sizeof line, "unit received parameter : address:%llu, value:%f",
                  static_cast<unsigned long long>(address), static_cast<double>(value));
    return line;
}

// The ring keeps one slot free to tell full from empty.
constexpr size_t kRoom = RenderLog::kCapacity - 1;

class ParameterLines : public yoxtest::StressFixture
{
};

TEST_F(ParameterLines, RenderThreadLinesArePrintedInOrderAndOnlyAFullQueueDrops)
{
    ASSERT_TRUE(host.configure(48000.0, 4096));
    drain();
    for (const size_t count : {size_t{1}, size_t{100}, kRoom, kRoom + 1, size_t{3000}})
    {
        std::vector<AURenderEvent> events;
        std::vector<std::string> expected;
        for (size_t i = 0; i < count; ++i)
        {
            AURenderEvent event{};
            event.parameter = AUParameterEvent{};
            event.parameter.eventSampleTime =
                static_cast<AUEventSampleTime>(host.sampleTime) + static_cast<int64_t>(i % 4096);
            event.parameter.eventType = AURenderEventParameter;
            event.parameter.parameterAddress = i % 6;
            event.parameter.value = static_cast<float>(i % 1000) / 1000.0f;
            events.push_back(event);
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const AURenderEvent& a, const AURenderEvent& b)
                         { return a.head.eventSampleTime < b.head.eventSampleTime; });
        for (size_t i = 0; i < events.size(); ++i)
        {
            events[i].head.next = i + 1 < events.size() ? &events[i + 1] : nullptr;
            if (expected.size() < kRoom)
                expected.push_back(lineFor(events[i].parameter.parameterAddress, events[i].parameter.value));
        }
        host.out.prepare(4096);
        console.clear();
        ASSERT_EQ(host.renderPrepared(4096, &events.front()), noErr);
        unit->drainRenderLog();
        clock.drain();
        const auto printed = parameterLines(console.text());
        EXPECT_EQ(printed, expected) << count << " events, " << printed.size() << " printed";
        console.clear();
        EXPECT_EQ(host.allocations, 0u);
    }
}

} // namespace
