#include "platform/ui/Image.h"
#include "tests/support/ImageBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using platform::ui::Image;
using yoxtest::RgbaPicture;

namespace
{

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
    EXPECT_EQ(image->stride(), 28u);
    EXPECT_EQ(std::vector<uint8_t>(image->pixels(), image->pixels() + 7 * 5 * 4), picture.pixels);
}

TEST(Image, ExpandsGreyPngToOpaqueRgba)
{
    const RgbaPicture picture = RgbaPicture::gradient(4, 2);
    const auto image = decode(yoxtest::encodeGreyPng(picture));
    ASSERT_TRUE(image);
    const uint8_t* p = image->pixel(3, 1);
    EXPECT_EQ(p[0], 48);
    EXPECT_EQ(p[1], 48);
    EXPECT_EQ(p[2], 48);
    EXPECT_EQ(p[3], 255);
}

TEST(Image, DecodesJpegToOpaqueRgbaCloseToTheSource)
{
    const RgbaPicture picture = RgbaPicture::gradient(16, 16);
    const auto image = decode(yoxtest::encodeJpeg(picture, 100));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 16u);
    ASSERT_EQ(image->height(), 16u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {8u, 3u}, {15u, 15u}})
    {
        const uint8_t* p = image->pixel(x, y);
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
        {"png bytes after one junk byte",
         [&]
         {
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

} // namespace
