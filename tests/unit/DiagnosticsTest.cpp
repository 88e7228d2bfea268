// The limiter wrapper's diagnostics dump: its lines, their order, labels and values.

#include "unit/AUPeakLimiter.h"

#include "RecordingEffectUnit.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/GoldenFile.h"
#include "tests/support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// The header is one printed item that starts and ends with a newline. items() only treats it as a
// header when one more "\n" follows, which is the newline that ends every item, and it then pushes
// kHeader itself, so the header count below can compare items against kHeader directly.
const std::string kHeader =
    "\nAUPeakLimiter::nodeDiagnostics(): ---------------------------------------------\n";

// Splits printed text into the lines each queued item printed ("\n" ends every item; the header's
// own newlines make it one item of three lines).
std::vector<std::string> items(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size())
    {
        // std::string::compare clamps the length at the end of text. It returns 0 only when the
        // header and its terminating newline both begin at start. For text
        // "\nAUPeakLimiter...---\n\n -- x\n" the first step yields kHeader and the second yields "
        // -- x".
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

// The whole dump, pointers masked, against its golden file in tests/unit/golden/ (rewritten by
// scripts/update-golden when the dump is meant to change).
void expectGolden(const std::string& text, const std::string& name)
{
    // goldenFileDifference returns an empty string when the masked text matches the file. Any
    // other result is the difference, and the failure message shows it.
    EXPECT_EQ(yoxtest::goldenFileDifference(yoxtest::withoutAddresses(text),
                                            std::filesystem::path(YOX_GOLDEN_DIR) / name),
              "");
}

// drain() runs the queued printing and returns how many queued items it ran. The captured console
// holds everything printed since the last clear().
class Diagnostics : public ::testing::Test
{
protected:
    yoxtest::ManualClockScope clock;
    yoxtest::ConsoleCapture console;
};

TEST_F(Diagnostics, RunPrintsProgressDirectlyAndQueuesTheNodeReportInOrder)
{
    AUPeakLimiter limiter;
    // Clearing drops whatever constructing the limiter printed, so the next check sees only the
    // three lines run() prints at once.
    console.clear();
    limiter.run();
    EXPECT_EQ(console.text(), "CREATING AVAUDIO ENGINE ..\nATTACHING EFFECT ..\nDETACHING EFFECT ..\n");
    const auto engine = limiter.engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->attachedNodes().empty()) << "detached again";

    // The node report is queued rather than printed, so the console stays at the three progress
    // lines until drain(). Clearing here leaves only the queued report for the golden file.
    console.clear();
    EXPECT_EQ(clock.drain(), 84u) << "9 node lines, 2 per node bus, 41 unit lines, 15 per unit bus";
    expectGolden(console.text(), "diagnostics-run.txt");

    // A second run makes a new engine and prints the header twice again.
    limiter.run();
    EXPECT_NE(limiter.engine(), engine);
    console.clear();
    // Only the printed text of the second report matters here, so the drained count is not checked
    // again.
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
    expectGolden(console.text(), "diagnostics-unit-without-busses.txt");
    const std::vector<std::string> lines = items(console.text());
    // Requiring more than 23 items keeps every index used below in range. lines[0] is the header
    // item.
    ASSERT_GT(lines.size(), 23u);
    EXPECT_EQ(lines[2], " -- unit short name: none");
    EXPECT_EQ(lines[14], " -- unit input bus count: 0");
    EXPECT_EQ(lines[15], " -- unit input bus type: input");
    // rfind(prefix, 0) == 0 is a starts-with check. The rest of the line is left to the golden
    // file.
    EXPECT_EQ(lines[23].rfind(" -- unit midi output names:[", 0), 0u) << "no space after the colon";
}

TEST_F(Diagnostics, NamesFromOutsideArePrintedWithTheirControlCharactersEscaped)
{
    yoxtest::RecordingEffectUnit::registerOnce();
    AUPeakLimiter limiter(platform::AVAudioUnitEffect::make(yoxtest::RecordingEffectUnit::kDescription));
    // The name carries a raw newline and an escape sequence. The expected line shows them written
    // out as \n and \x1B, so neither byte reaches the console as is.
    limiter.auAudioUnit()->setContextName("two\nlines\x1b[2J");
    console.clear();
    limiter.unitDiagnostics(*limiter.auAudioUnit());
    clock.drain();
    const std::vector<std::string> lines = items(console.text());
    EXPECT_NE(std::find(lines.begin(), lines.end(), " -- unit context name: two\\nlines\\x1B[2J"),
              lines.end())
        << console.text();
}

TEST_F(Diagnostics, WithoutAHandleRunOnlySaysSo)
{
    yoxtest::RecordingEffectUnit::registerOnce();
    AUPeakLimiter limiter(platform::AVAudioUnitEffect::make(yoxtest::RecordingEffectUnit::kDescription,
                                                            platform::AVAudioUnitEffect::WithoutHandle{}));
    console.clear();
    limiter.run();
    // Without a handle, run() prints just this error line, makes no engine and queues nothing,
    // which is why drain() reports 0.
    EXPECT_EQ(console.text(), "ERROR: Unit (peak limiter) not initialized.\n");
    EXPECT_EQ(limiter.engine(), nullptr);
    EXPECT_EQ(clock.drain(), 0u);
}

} // namespace
