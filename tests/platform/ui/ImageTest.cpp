/*
 * Checks how Image::fromData turns PNG and JPEG bytes into RGBA pixels, using byte builders from
 * the yoxtest support code to make whole, cut, oversized and altered files. The first tests
 * compare decoded pixels with the source picture. The next check that truncated, foreign and
 * over-limit input gives a null image. The last ones call helpers inside EXPECT_EXIT child
 * processes, so that a peak-memory reading or an address-space limit covers only the decoding of a
 * few tiny files whose headers claim huge sizes.
 */
#include "platform/ui/Image.h"
#include "tests/support/ImageBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using platform::ui::Image;
using yoxtest::RgbaPicture;

namespace
{

// A null result is how fromData refuses input, so each test checks truth or falsity of this
// pointer.
std::shared_ptr<const Image> decode(const std::vector<uint8_t>& bytes)
{
    return Image::fromData(bytes);
}

TEST(Image, DecodesPngPixelsExactlyIncludingAlpha)
{
    const RgbaPicture picture = RgbaPicture::gradient(7, 5);
    const auto image = decode(yoxtest::encodePng(picture));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 7u);
    ASSERT_EQ(image->height(), 5u);
    // 7 pixels × 4 bytes = 28, so the rows carry no padding.
    EXPECT_EQ(image->stride(), 28u);
    // Reading 7 × 5 × 4 = 140 bytes as one block is only right because the stride equals the row
    // width checked above.
    EXPECT_EQ(std::vector<uint8_t>(image->pixels(), image->pixels() + 7 * 5 * 4), picture.pixels);
}

TEST(Image, ExpandsGreyPngToOpaqueRgba)
{
    const RgbaPicture picture = RgbaPicture::gradient(4, 2);
    const auto image = decode(yoxtest::encodeGreyPng(picture));
    ASSERT_TRUE(image);
    const uint8_t* p = image->pixel(3, 1);
    // The single grey sample is copied into all three colour channels, and alpha becomes 255
    // because a grey PNG carries no alpha.
    EXPECT_EQ(p[0], 48);
    EXPECT_EQ(p[1], 48);
    EXPECT_EQ(p[2], 48);
    EXPECT_EQ(p[3], 255);
}

TEST(Image, DecodesJpegToOpaqueRgbaCloseToTheSource)
{
    const RgbaPicture picture = RgbaPicture::gradient(16, 16);
    // Quality 100 still loses detail, hence the tolerance of 12 per channel below rather than
    // exact equality.
    const auto image = decode(yoxtest::encodeJpeg(picture, 100));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 16u);
    ASSERT_EQ(image->height(), 16u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {8u, 3u}, {15u, 15u}})
    {
        const uint8_t* p = image->pixel(x, y);
        // The source is row-major, 16 pixels wide, 4 bytes per pixel.
        const uint8_t* q = &picture.pixels[(y * 16 + x) * 4];
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(p[c], q[c], 12) << x << "," << y << " channel " << c;
        }
        EXPECT_EQ(p[3], 255);
    }
}

TEST(Image, AnythingButAWholePngOrJpegIsNoImage)
{
    const std::vector<uint8_t> png = yoxtest::encodePng(RgbaPicture::gradient(8, 8));
    const std::vector<uint8_t> jpeg = yoxtest::encodeJpeg(RgbaPicture::gradient(8, 8));
    // Cut inside the picture's data: the decoder would make up the rest.
    const std::vector<uint8_t> big = yoxtest::encodeJpeg(RgbaPicture::gradient(64, 64));
    const std::vector<uint8_t> progressive = yoxtest::encodeJpeg(RgbaPicture::gradient(64, 64), 95, true);
    // Both uncut files must decode, so the cut cases below fail because of the cut and not because
    // the encoder's output is unreadable.
    ASSERT_TRUE(decode(big));
    ASSERT_TRUE(decode(progressive));
    const std::string text = "<html>Not Found</html>";
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"png cut in half", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"jpeg signature only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 3)},
        {"jpeg header cut", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40)},
        {"jpeg data cut", std::vector<uint8_t>(big.begin(), big.end() - 100)},
        {"progressive jpeg cut", std::vector<uint8_t>(progressive.begin(), progressive.end() - 100)},
        {"png bytes after one junk byte",
         [&]
         {
             // A single zero byte in front moves the signature off offset 0, and the decoder must
             // refuse the file rather than search for the signature further in.
             std::vector<uint8_t> b{0};
             b.insert(b.end(), png.begin(), png.end());
             return b;
         }()},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(decode(c.bytes)) << c.name;
    }
}

TEST(Image, RefusesPicturesWiderOrTallerThanTheLimit)
{
    const uint32_t limit = Image::kMaxDimension;
    struct Case
    {
        uint32_t width;
        uint32_t height;
        bool decodes;
    };
    // A picture exactly at the side limit decodes, and one pixel more in either direction is
    // refused.
    const Case cases[] = {{limit, 1, true}, {limit + 1, 1, false}, {1, limit + 1, false}};
    for (const Case& c : cases)
    {
        const RgbaPicture picture{c.width, c.height,
                                  std::vector<uint8_t>(std::size_t{c.width} * c.height * 4, 200)};
        EXPECT_EQ(static_cast<bool>(decode(yoxtest::encodePng(picture))), c.decodes)
            << "png " << c.width << "x" << c.height;
        EXPECT_EQ(static_cast<bool>(decode(yoxtest::encodeJpeg(picture, 50))), c.decodes)
            << "jpeg " << c.width << "x" << c.height;
    }
}

TEST(Image, AJpegOfTooManyScansIsNoImage)
{
    const std::vector<uint8_t> progressive = yoxtest::encodeJpeg(RgbaPicture::gradient(32, 32), 95, true);
    ASSERT_TRUE(decode(progressive));
    // The last scan again and again: each is read as a (pointless) refinement of the picture.
    EXPECT_TRUE(decode(yoxtest::withRepeatedLastScan(progressive, 20)));
    // Adding kMaxJpegScans copies to a file that already has scans of its own takes the total past
    // the limit, while 20 extra copies must stay under it.
    EXPECT_FALSE(decode(yoxtest::withRepeatedLastScan(progressive, Image::kMaxJpegScans)));
}

// The most memory the process has held so far, in bytes.
std::size_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kibibytes, hence the factor of 1024.
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

bool allRefused(const std::vector<std::vector<uint8_t>>& files)
{
    // && short-circuits, so decoding stops at the first file that yields an image, and the result
    // is true only if every file is refused.
    bool refused = true;
    for (const auto& bytes : files)
        refused = refused && !decode(bytes);
    return refused;
}

// Run in a child process, so that the peak memory measured is that of the decoding alone.
int refusedWithoutTakingMemory(const std::vector<std::vector<uint8_t>>& files)
{
    const std::size_t before = peakResidentBytes();
    const bool refused = allRefused(files);
    // The peak is a high-water mark, so in a fresh child the growth from before to after is the
    // decoding's alone; both a decoded image and growth of 64 MiB or more give exit code 1.
    return refused && peakResidentBytes() - before < (std::size_t{64} << 20) ? 0 : 1;
}

// Run in a child process: its address space is limited to 64 MiB more than it uses now.
[[maybe_unused]] int refusedWithLittleMemoryLeft(const std::vector<std::vector<uint8_t>>& files)
{
    long pages = 0;
    // The first field of /proc/self/statm is the program's total size in pages.
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t room =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
    const rlimit limit{room, room};
    // Code 2 marks a setup failure, separate from a decode that was not refused (1);
    // ExitedWithCode(0) fails on either.
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        return 2;
    return allRefused(files) ? 0 : 1;
}

TEST(Image, PicturesOfTooManyPixelsAreRefusedFromTheHeaderBeforeAnyAllocation)
{
    const std::vector<uint8_t> png = yoxtest::encodePng(RgbaPicture::gradient(8, 8));
    const std::vector<uint8_t> jpeg = yoxtest::encodeJpeg(RgbaPicture::gradient(8, 8));
    const std::vector<uint8_t> progressive = yoxtest::encodeJpeg(RgbaPicture::gradient(8, 8), 95, true);
    const uint32_t side = Image::kMaxDimension;
    // Tiny files, each within the side limit, claiming more pixels than the cap.
    const std::vector<std::vector<uint8_t>> claims = {
        yoxtest::withPngSize(png, side, side),
        yoxtest::withPngSize(png, 8193, 8192),
        yoxtest::withJpegSize(jpeg, side, side),
        yoxtest::withJpegSize(progressive, side, side),
    };
    // With files this small, any large memory growth can only come from trusting the size in the
    // header.
    ASSERT_LT(claims[0].size(), 200u);
    // std::_Exit ends the child at once, without destructors or atexit handlers, and hands the
    // helper's result back as the exit code.
    EXPECT_EXIT(std::_Exit(refusedWithoutTakingMemory(claims)), ::testing::ExitedWithCode(0), "");
}

TEST(Image, AnAllocationThatFailsGivesNoImage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The address-space limit that the child relies on would be meaningless under these
    // allocators.
    GTEST_SKIP() << "the sanitizers' allocators do not run under an address-space limit";
#else
    // Files of a few hundred bytes claiming 64 megapixels (256 MiB), more than the child process
    // has room for.
    const std::vector<std::vector<uint8_t>> claims = {
        yoxtest::withPngSize(yoxtest::encodePng(RgbaPicture::gradient(8, 8)), 8192, 8192),
        yoxtest::withJpegSize(yoxtest::encodeJpeg(RgbaPicture::gradient(8, 8)), 8192, 8192),
    };
    // Under the limit, allocating 256 MiB must fail, and the decoder has to turn that failure into
    // a null image for the child to exit with 0.
    EXPECT_EXIT(std::_Exit(refusedWithLittleMemoryLeft(claims)), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
