// The demonstration loops as the build ships them (<build>/Resources/1..80.m4a): each stores, in
// its container, the length the synthesiser gave it, to the frame (what `ffprobe -show_entries
// stream=duration_ts` shows), so the reader cuts it there and every pass joins the next without a
// frame lost or added. Read from the containers' headers with libavformat, nothing decoded.

#include "DemoLoopSynth.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <filesystem>
#include <string>

namespace
{

TEST(ShippedLoops, EveryLoopStoresItsGeneratedLength)
{
    av_log_set_level(AV_LOG_ERROR);
    for (int number = 1; number <= demoloops::kLoopCount; ++number)
    {
        SCOPED_TRACE(number);
        const auto path = std::filesystem::path(YOX_RESOURCES) / (std::to_string(number) + ".m4a");
        AVFormatContext* format = nullptr;
        ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0) << path;
        ASSERT_EQ(format->nb_streams, 1u);
        const AVStream* stream = format->streams[0];
        EXPECT_EQ(stream->codecpar->sample_rate, demoloops::kSampleRate);
        EXPECT_EQ(stream->time_base.num, 1);
        EXPECT_EQ(stream->time_base.den, demoloops::kSampleRate);
        EXPECT_EQ(stream->duration, demoloops::demoLoopFrames(number));
        avformat_close_input(&format);
    }
}

} // namespace
